// nalor-codegen: writes LLF code file images with valid headers for simulated lines and tests.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/CommandLine.h"
#include "config/CodeFileImage.h"

namespace {

// Bad arguments get their status from ReportUsageError through UsageError, so only these two
// statuses are defined here.
constexpr int kExitOk = 0;
constexpr int kExitFail = 1;

constexpr const char* kProgram = "nalor-codegen";
// Far above any code file a controller loads; keeps a typo from asking for gigabytes.
constexpr size_t kMaxImageSize = size_t(64) << 20;

void PrintUsage() {
    std::printf("Usage: nalor-codegen samples DIR\n"
                "       nalor-codegen image --size N [--version-a V] [--version-b V] [--seed S] OUT\n"
                "       nalor-codegen --version\n"
                "\n"
                "samples  writes the sample code files QZ7150_LLF_A.bin (ROM A), QZ7150_LLF_B.bin\n"
                "         (ROM B) and QZ7150_LLF_AB.bin (both ROMs, 524288 bytes) into DIR.\n"
                "image    writes one code file of N bytes. A file of 524288 bytes carries a header\n"
                "         for each ROM, a file below 230001 bytes one for ROM B, any other one for\n"
                "         ROM A. Versions are RAM code version words (bits 0-15 version, 16-23 day,\n"
                "         24-27 month, 28-31 year - 2010). Numbers are decimal or 0x hexadecimal.\n"
                "\n"
                "Exit status: 0 written, 1 a file cannot be written, 2 bad arguments.\n");
}

int UsageError(const std::string& what) { return nalor::apps::ReportUsageError(kProgram, what); }

// The file is closed even after a short write. A failed fclose also counts as failure, since
// buffered data may be lost at that point.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return (std::fclose(f) == 0) && ok;
}

// A request the image builder refuses is reported as a usage error naming the size, so it exits
// with 2; only a failed write exits with 1. errno then describes whichever file call failed.
int WriteImage(const nalor::CodeFileRequest& request, const std::string& path) {
    std::vector<uint8_t> image;
    if (!nalor::BuildCodeFileImage(request, image))
        return UsageError("--size: " + std::to_string(request.size) + " bytes cannot hold the code file header");
    if (!WriteFile(path, image)) {
        std::fprintf(stderr, "nalor-codegen: cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
        return kExitFail;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), image.size());
    return kExitOk;
}

// Takes exactly one existing folder. A trailing '/' is added so each sample's name can be
// appended. Samples are written in the order SampleCodeFiles lists them, and the first failure
// stops the rest, leaving those already written in place.
int RunSamples(const std::vector<std::string>& args) {
    if (args.empty()) return UsageError("samples needs a folder DIR");
    if (args.size() > 1) return UsageError("unexpected argument '" + args[1] + "'");
    std::string dir = args[0];
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return UsageError("samples: '" + dir + "' is not a folder");
    if (dir.back() != '/') dir += '/';
    for (const auto& sample : nalor::SampleCodeFiles()) {
        if (int rc = WriteImage(sample.request, dir + sample.name); rc != kExitOk) return rc;
    }
    return kExitOk;
}

// Each numeric option takes the next argument through ParseNumber32, and a repeated option
// overwrites the earlier value. The first argument not starting with '-' is the output file; a
// second such argument, or an empty one, is unexpected.
int RunImage(const std::vector<std::string>& args) {
    nalor::CodeFileRequest request;
    std::string out;
    bool sizeGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--size" || a == "--version-a" || a == "--version-b" || a == "--seed") {
            if (i + 1 >= args.size()) return UsageError(a + " needs a number");
            uint32_t v = 0;
            if (!nalor::apps::ParseNumber32(args[++i], v))
                return UsageError(a + " takes a decimal or 0x hexadecimal number, not '" + args[i] + "'");
            if (a == "--size") {
                request.size = v;
                sizeGiven = true;
            } else if (a == "--version-a") {
                request.versionRomA = v;
            } else if (a == "--version-b") {
                request.versionRomB = v;
            } else {
                request.seed = v;
            }
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return UsageError("unexpected argument '" + a + "'");
        }
    }
    // The checks run in this order: --size given, then 1 to 64 MiB (67108864 bytes), then OUT. So
    // '--size 0' is refused before a missing OUT is noticed.
    if (!sizeGiven) return UsageError("image needs --size N");
    if (request.size == 0 || request.size > kMaxImageSize)
        return UsageError("--size takes 1 to " + std::to_string(kMaxImageSize) + " bytes, not " + std::to_string(request.size));
    if (out.empty()) return UsageError("image needs an output file OUT");
    return WriteImage(request, out);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help and version requests are handled before the command word is taken.
    switch (nalor::apps::FindInfoRequest(args)) {
        case nalor::apps::InfoRequest::Help: PrintUsage(); return kExitOk;
        case nalor::apps::InfoRequest::Version: return nalor::apps::ReportVersion(kProgram);
        case nalor::apps::InfoRequest::None: break;
    }
    if (args.empty()) return UsageError("give a command: samples or image");
    std::string command = args[0];
    // The command word is removed so each runner sees only its own arguments.
    args.erase(args.begin());
    if (command == "samples") return RunSamples(args);
    if (command == "image") return RunImage(args);
    return UsageError("unknown command '" + command + "' (commands: samples, image)");
}
