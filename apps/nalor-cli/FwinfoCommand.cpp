// nalor-cli fwinfo: the controller's three firmware information words.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliDrive.h"
#include "common/CommandLine.h"
#include "transport/Identification.h"
#include "transport/MemoryCommands.h"
#include "transport/Opcodes.h"
#include "transport/Rom5Commands.h"

namespace nalor::cli {
namespace {

void PrintHelp() {
    std::printf("Usage: nalor-cli fwinfo (--sim PROFILE | --device PATH) [--trace]\n"
                "Opens the drive and reads its ROM version word and the two further firmware\n"
                "words, first in the plain framing and, when the drive does not answer as ROM A,\n"
                "again in the ROM-5 framing. Prints\n"
                "  romVersion=0x%%08X fwInfo1=0x%%08X fwInfo2=0x%%08X\n"
                "When a read fails, prints the words read before it and names the failed read on\n"
                "stderr.\n\n"
                "%s"
                "  --help            this text\n"
                "  --version         the program's version\n\n"
                "Exit status: 0 read, 1 the drive cannot be opened or a read failed,\n"
                "2 bad arguments.\n",
                DriveOptionsHelp());
}

// One firmware word to read: name is what gets printed, mode is passed to the read call, and value
// is filled in by that call.
struct InfoWord {
    const char* name;
    uint8_t mode;
    uint32_t value = 0;
};

// Reads the words in order in one framing, stopping at the first failure. The number of words
// read; rc is the failed read's result.
size_t ReadWords(CliDrive& drive, bool rom5, std::vector<InfoWord>& words, int& rc) {
    // The handle is taken from the slot after the drive has been opened and is reused for every
    // word in this pass.
    const DeviceHandle handle = drive.slot().deviceHandle;
    for (size_t i = 0; i < words.size(); ++i) {
        InfoWord& w = words[i];
        rc = rom5 ? Rom5ReadFirmwareVersion(drive.transport(), handle, w.mode, w.value)
                  : PlainReadFirmwareVersion(drive.transport(), handle, w.mode, w.value);
        // i is also the number of words read so far, so the caller can print exactly the words
        // before the failed one.
        if (rc != 0) return i;
    }
    return words.size();
}

// A read's result: the OS error's text, or what the transport refused.
std::string FailureText(int rc) {
    // A positive rc is treated as an OS errno value; zero or a negative value is reported as the
    // transport's own refusal, with the number shown.
    if (rc > 0) return std::strerror(rc);
    return "the transfer could not be sent (" + std::to_string(rc) + ")";
}

int RunFwinfo(const std::vector<std::string>& args) {
    switch (apps::FindInfoRequest(args)) {
        case apps::InfoRequest::Help: PrintHelp(); return kExitOk;
        case apps::InfoRequest::Version: return PrintVersion("fwinfo");
        case apps::InfoRequest::None: break;
    }
    DriveOptions options;
    std::string error;
    for (size_t i = 0; i < args.size(); ++i) {
        // TakeDriveOption may consume the option's value and advance i. When it answers neither
        // Yes nor No, the error it filled in is reported as a usage error.
        const OptionTaken taken = TakeDriveOption(args, i, options, error);
        if (taken == OptionTaken::Yes) continue;
        if (taken == OptionTaken::No) error = "unexpected argument '" + args[i] + "'";
        return UsageError("fwinfo", error);
    }

    CliDrive drive;
    // A setup failure is a usage error (exit 2), while a drive that cannot be opened is exit 1,
    // matching the help text.
    if (!drive.setUp(options, error)) return UsageError("fwinfo", error);
    if (!drive.open()) {
        std::fprintf(stderr, "fwinfo: cannot open the drive '%s'\n", drive.slot().devicePath);
        return kExitFail;
    }
    std::vector<InfoWord> words = {{"romVersion", kInfoRomVersion}, {"fwInfo1", kInfoFirmware1},
                                   {"fwInfo2", kInfoRamVersion}};
    int rc = 0;
    bool rom5 = false;
    size_t read = ReadWords(drive, rom5, words, rc);
    std::string plainFailure;
    // The ROM-5 pass runs when the plain pass read nothing or its first word is not kRomA. In the
    // second case the plain words are dropped, because the ROM-5 pass overwrites them and read is
    // reset. The plain failure text is kept only when the plain pass read no word at all.
    if (read == 0 || words[0].value != kRomA) {
        if (read == 0) plainFailure = "in the plain framing (" + FailureText(rc) + ") and ";
        rom5 = true;
        read = ReadWords(drive, rom5, words, rc);
    }
    std::string line;
    for (size_t i = 0; i < read; ++i) {
        char text[40];
        // Each entry is at most 22 characters (a space, a ten-letter name, '=0x' and eight hex
        // digits), so the 40-byte buffer holds it.
        std::snprintf(text, sizeof text, "%s%s=0x%08X", i ? " " : "", words[i].name, words[i].value);
        line += text;
    }
    if (read > 0) std::printf("%s\n", line.c_str());
    // Example: the ROM-5 pass reads romVersion and then fails on fwInfo1. stdout gets
    // "romVersion=0x...", stderr names fwInfo1, its mode and the ROM-5 framing, and the exit
    // status is 1.
    if (read < words.size()) {
        std::fprintf(stderr, "fwinfo: reading %s (mode %u) failed %s%s (%s)%s\n", words[read].name,
                     unsigned(words[read].mode), read == 0 ? plainFailure.c_str() : "",
                     rom5 ? "in the ROM-5 framing" : "in the plain framing", FailureText(rc).c_str(),
                     read == 0 ? "; no word was read" : "; the words above were read");
        return kExitFail;
    }
    return kExitOk;
}

const RegisterCommand reg{"fwinfo", "read the controller's ROM version and firmware words", &RunFwinfo};

}  // namespace
}  // namespace nalor::cli
