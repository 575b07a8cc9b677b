#pragma once
// What an engineering tool works with: the drives a page can reach, the station's configuration
// and context, and where its output goes (message list lines, message boxes, progress, file
// names). The window's pages, nalor-cli tool and the tests each give their own implementations,
// so all three run the same operations.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "config/FlashGeometry.h"
#include "config/ProductionConfig.h"
#include "llf/PortSlot.h"
#include "llf/StationContext.h"
#include "platform/Clock.h"
#include "platform/UiPort.h"
#include "transport/Transport.h"

namespace nalor {

// A page's message list. Every line carries its own "\r\n" or "\n" and is added as it stands.
// Called on the thread the operation runs on; a window passes the lines to its own thread.
class ToolLines {
public:
    virtual ~ToolLines() = default;
    virtual void add(const std::string& line) = 0;
    virtual void clear() = 0;
};

// The ODBT tools' progress bar, position text ("BE%d, Chip%d, Block = 0x%04X(%d)") and elapsed
// time ("%02d:%02d:%02d.%03d"). The defaults ignore them.
class ToolProgress {
public:
    virtual ~ToolProgress() = default;
    virtual void setRange(uint32_t /*maximum*/) {}
    virtual void setPosition(uint32_t /*position*/) {}
    virtual void setPositionText(const std::string& /*text*/) {}
    virtual void setElapsedText(const std::string& /*text*/) {}
};

enum class SaveKind { Text, Binary };  // ".txt" or ".bin" by default

// Where a save goes: the window asks with a save dialog, the command line takes --out.
class ToolSaveChooser {
public:
    virtual ~ToolSaveChooser() = default;
    // A full path, or nullopt when the person cancelled (or no path was given).
    virtual std::optional<std::string> chooseSavePath(SaveKind kind, const std::string& title) = 0;
};

// The drives a page reaches: the dialog's port choice and the station's port slots.
class ToolDrives {
public:
    virtual ~ToolDrives() = default;
    // The dialog's selected port, 0 to 15; negative while none is selected.
    virtual int selectedPort() const = 0;
    // A drive is attached on the port (its port entry is present).
    virtual bool portPresent(int port) const = 0;
    // The port's live slot record; operations that work on a copy take it from here.
    virtual PortSlot& slot(int port) = 0;
    // The transport every drive of the station is reached through.
    virtual Transport& transport() = 0;
};

struct ToolEnvironment {
    ToolDrives& drives;
    // The loaded configuration (the code file check stores the code file's kind in it).
    ProductionConfig& config;
    // Settings, the station folder (the working folder: ODBT files, relative paths) and the
    // identified controller.
    StationContext& station;
    UiPort& ui;
    ToolLines& lines;
    ToolProgress& progress;
    ToolSaveChooser& saves;
    Clock& clock;
};

// What a page keeps between its actions.
struct ToolPageState {
    FlashGeometry geometry{};  // the flash geometry record, with the ODBT block table
    std::array<uint8_t, 1024> paramBlock{};
    uint32_t operationStart = 0;  // tick (ms) at which the running ODBT tool started
};

}  // namespace nalor
