#pragma once
// One drive for a single-drive operation (an engineering tool, a one-drive format, an
// identification): the backend it is reached through, the transport around it and its slot.
// The drive is opened and closed by the session; the slot keeps what the operations learn.
#include <memory>
#include <string>

#include "llf/PortSlot.h"
#include "platform/Clock.h"
#include "platform/ScsiBackend.h"
#include "platform/Trace.h"
#include "transport/Transport.h"

namespace nalor {

class DriveSession {
public:
    // trace and clock must outlive the session.
    DriveSession(std::unique_ptr<ScsiBackend> backend, TraceSink& trace, Clock& clock);
    ~DriveSession();  // closes the drive
    DriveSession(const DriveSession&) = delete;
    DriveSession& operator=(const DriveSession&) = delete;

    // The device the session opens. False (error set) when the path does not fit the slot.
    bool setDevicePath(const std::string& path, std::string& error);
    // Opens the device into slot().deviceHandle. False when it cannot; the OS error report
    // has gone to the trace.
    bool open();
    void close();

    Transport& transport() { return transport_; }
    PortSlot& slot() { return slot_; }
    Clock& clock() { return clock_; }
    ScsiBackend& backend() { return *backend_; }

private:
    std::unique_ptr<ScsiBackend> backend_;
    Clock& clock_;
    ControllerState controller_;
    Transport transport_;
    PortSlot slot_ = MakeInitialSlot(0);
};

}  // namespace nalor
