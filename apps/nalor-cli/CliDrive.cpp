/*
 * Parses the drive options that commands share, builds a DriveSession on either a simulated or a
 * Linux SCSI backend, and routes the session's trace. setUp must succeed before open, transport or
 * slot are used, because the session exists only afterwards. Without --trace, open keeps the trace
 * in memory while it opens the device and prints it to stderr only if the open fails.
 */
#include "CliDrive.h"

#include <cstdio>

#include "platform/LinuxScsiBackend.h"
#include "sim/SimScsiBackend.h"

namespace nalor::cli {

OptionTaken TakeDriveOption(const std::vector<std::string>& args, size_t& i, DriveOptions& options,
                            std::string& error) {
    const std::string& a = args[i];
    if (a == "--trace") {
        options.trace = true;
        return OptionTaken::Yes;
    }
    // Any other argument is left to the command. i moves only when a value is consumed.
    if (a != "--sim" && a != "--device") return OptionTaken::No;
    if (i + 1 >= args.size()) {
        error = a == "--sim" ? "--sim needs a profile, e.g. rom-a" : "--device needs a path, e.g. /dev/sg2";
        return OptionTaken::Bad;
    }
    std::string& target = a == "--sim" ? options.simProfile : options.devicePath;
    // Checked before the value is read, so --sim A --sim B fails here as given twice, while --sim
    // A --device B passes and is refused in setUp.
    if (!target.empty()) {
        error = a + " given twice";
        return OptionTaken::Bad;
    }
    target = args[++i];
    if (target.empty()) {
        error = a + " needs a non-empty value";
        return OptionTaken::Bad;
    }
    return OptionTaken::Yes;
}

const char* DriveOptionsHelp() {
    return "  --sim PROFILE     a simulated drive: rom-a, rom-b, or a profile such as\n"
           "                    rom-b,plain-mode0=garbage,bridge=gl3310\n"
           "  --device PATH     a drive's SCSI generic node, e.g. /dev/sg2\n"
           "  --trace           write the station's trace lines to stderr\n";
}

void CliTrace::setMode(Mode mode) {
    mode_ = mode;
    // Switching to Off or Stderr drops any kept text; switching to Keep leaves it in place.
    if (mode != Mode::Keep) kept_.clear();
}

void CliTrace::write(const char* file, int line, std::string_view text) {
    if (mode_ == Mode::Stderr) {
        std::fprintf(stderr, "%s:%d: %.*s", TraceFileName(file), line, int(text.size()), text.data());
        // Adds a newline only when the text lacks one, so every write ends its own line on stderr.
        if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    } else if (mode_ == Mode::Keep) {
        kept_.append(text);
    }
}

std::string CliTrace::takeKept() {
    std::string text;
    text.swap(kept_);
    return text;
}

CliDrive::CliDrive() = default;

CliDrive::~CliDrive() { close(); }

bool CliDrive::setUp(const DriveOptions& options, std::string& error) {
    // Both empty or both set is refused, so exactly one source is used.
    if (options.simProfile.empty() == options.devicePath.empty()) {
        error = "give one of --sim PROFILE or --device PATH";
        return false;
    }
    std::string path = options.devicePath;
    std::unique_ptr<ScsiBackend> backend;
    if (!options.simProfile.empty()) {
        sim::SimProfile profile;
        if (!sim::ParseSimProfile(options.simProfile, profile, error)) {
            error = "--sim '" + options.simProfile + "': " + error;
            return false;
        }
        auto simBackend = std::make_unique<sim::SimScsiBackend>();
        // simDrive_ shares ownership of the drive plugged into the backend, so simDrive() can hand
        // it out.
        simDrive_ = sim::MakeSimDrive(profile);
        simBackend->plug(kSimDevicePath, simDrive_);
        backend = std::move(simBackend);
        path = kSimDevicePath;
    } else {
        backend = std::make_unique<LinuxScsiBackend>();
    }
    traceOn_ = options.trace;
    trace_.setMode(traceOn_ ? CliTrace::Mode::Stderr : CliTrace::Mode::Off);
    session_ = std::make_unique<DriveSession>(std::move(backend), trace_, clock_);
    if (session_->setDevicePath(path, error)) return true;
    error = "--device: " + error;
    return false;
}

bool CliDrive::open() {
    // Without --trace, the open's trace lines are kept, shown only when the open fails, then
    // cleared by the return to Off.
    if (!traceOn_) trace_.setMode(CliTrace::Mode::Keep);
    const bool opened = session_->open();
    if (!traceOn_) {
        if (!opened) std::fputs(trace_.takeKept().c_str(), stderr);
        trace_.setMode(CliTrace::Mode::Off);
    }
    return opened;
}

void CliDrive::close() {
    // Does nothing before setUp has built a session, which lets the destructor call it
    // unconditionally.
    if (session_) session_->close();
}

}  // namespace nalor::cli
