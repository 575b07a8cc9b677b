#pragma once
// One drive for a command: a simulated one (--sim PROFILE, plugged at "sim0") or a device node
// (--device PATH) in a drive session, with the trace on stderr when --trace is given.
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "tools/DriveSession.h"

namespace nalor::sim {
class SimDrive;
}

namespace nalor::cli {

inline constexpr const char* kSimDevicePath = "sim0";

struct DriveOptions {
    std::string simProfile;  // --sim PROFILE
    std::string devicePath;  // --device PATH
    bool trace = false;      // --trace
};

enum class OptionTaken { No, Yes, Bad };

// Takes args[i] (and its value) when it is --sim, --device or --trace, advancing i past the value.
// Bad: the value is missing or given twice; error says which.
OptionTaken TakeDriveOption(const std::vector<std::string>& args, size_t& i, DriveOptions& options,
                            std::string& error);

// The help lines of the three options.
const char* DriveOptionsHelp();

// Trace off, on stderr, or kept until the caller decides to show it.
class CliTrace final : public TraceSink {
public:
    enum class Mode { Off, Stderr, Keep };
    void setMode(Mode mode);
    bool enabled() const override { return mode_ != Mode::Off; }
    void write(const char* file, int line, std::string_view text) override;
    // The kept text, emptied.
    std::string takeKept();

private:
    Mode mode_ = Mode::Off;
    std::string kept_;
};

class CliDrive {
public:
    CliDrive();
    ~CliDrive();
    CliDrive(const CliDrive&) = delete;
    CliDrive& operator=(const CliDrive&) = delete;

    // Builds the backend and the slot. False with a one-line reason naming the option for a bad
    // profile, a path too long, or neither/both of --sim and --device.
    bool setUp(const DriveOptions& options, std::string& error);
    // Opens the device into slot().deviceHandle. When it cannot, the OS error report goes to
    // stderr (also without --trace) and the result is false.
    bool open();
    void close();

    Transport& transport() { return session_->transport(); }
    PortSlot& slot() { return session_->slot(); }
    CliTrace& trace() { return trace_; }
    Clock& clock() { return clock_; }
    // The simulated drive behind --sim, or null for a device.
    const std::shared_ptr<sim::SimDrive>& simDrive() const { return simDrive_; }

private:
    bool traceOn_ = false;
    std::shared_ptr<sim::SimDrive> simDrive_;
    CliTrace trace_;
    RealClock clock_;
    std::unique_ptr<DriveSession> session_;
};

}  // namespace nalor::cli
