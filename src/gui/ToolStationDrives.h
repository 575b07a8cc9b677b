#pragma once
// The drives the SSD Info dialog's pages reach: the dialog's port choice over the running
// station's port table and transport. The tools work on slot records of their own, one per
// port, whose device path is taken from the station's hub table; so the scan thread, which
// opens every idle drive's device in its slot on each pass, never shares a record with them.
#include <array>
#include <atomic>

#include "llf/PortSlot.h"
#include "tools/ToolContext.h"

namespace nalor {
class Station;
}

namespace nalor::gui {

class ToolStationDrives final : public ToolDrives {
public:
    explicit ToolStationDrives(Station& station);
    ~ToolStationDrives() override;  // closes any handle an operation left open

    void setSelectedPort(int port) { selected_ = port; }
    int selectedPort() const override { return selected_; }
    bool portPresent(int port) const override;
    // The tools' own record of the port; its device path follows the station's hub table
    // whenever no handle is open in it. A port out of range gives port 0's record.
    PortSlot& slot(int port) override;
    Transport& transport() override;

    // Keeps the station's workers off the port while an operation runs on it (the port's
    // workerBusy flag, as a started port has it). False when a port worker holds the drive now.
    bool claim(int port);
    void release(int port);
    // Closes every handle left open in the tools' records.
    void closeAll();

private:
    Station& station_;
    std::atomic<int> selected_{-1};
    std::array<PortSlot, kPortCount> slots_;
    std::array<bool, kPortCount> claimed_{};
};

}  // namespace nalor::gui
