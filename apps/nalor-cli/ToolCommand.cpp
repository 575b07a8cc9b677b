// nalor-cli tool ACTION: the engineering tools on one drive, with the message-list lines on
// standard output and message boxes on standard error.
#include "ToolCommand.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliDrive.h"
#include "common/CommandLine.h"
#include "config/ConfigFile.h"
#include "config/LoadWarnings.h"
#include "config/StationSettings.h"
#include "llf/StationContext.h"
#include "platform/FixedText.h"
#include "sim/SimDriveState.h"

namespace nalor::cli {

// This is a function-local static, so objects registering from other files find it constructed
// whatever the static initialization order. PrintHelp and ActionNames list the entries in vector
// order.
std::vector<ToolActionInfo>& ToolActions() {
    static std::vector<ToolActionInfo> actions;
    return actions;
}

namespace {

// The %s takes the drive options' help text and the %d takes kPortCount. Each action then adds its
// summary line, and its option lines only when options is not empty.
void PrintHelp() {
    std::printf("Usage: nalor-cli tool ACTION (--sim PROFILE [--state DIR] | --device PATH) --config FILE.cfg\n"
                "                      [--port N] [--out FILE] [--yes] [ACTION OPTIONS]\n"
                "Runs one engineering tool on the drive with the configuration in the station folder\n"
                "(the current directory: ODBT files are read and written there, and relative paths of\n"
                "the configuration are taken from it). The tool's message lines go to standard output\n"
                "as they come, its message boxes to standard error as \"tool: <title>: <text>\".\n\n"
                "%s"
                "  --state DIR       the simulated drive's flash in DIR/port<N>.state (as 'llf --state'\n"
                "                    left it); the tool's changes are saved back\n"
                "  --config FILE     the production configuration (.cfg)\n"
                "  --port N          the station port, 1 to %d (default 1)\n"
                "  --out FILE        where a save writes (\".txt\" or \".bin\" is added to a name\n"
                "                    without extension); the save actions need it\n"
                "  --yes             answer Yes to the tool's questions; without it a question is\n"
                "                    answered No and the command fails (an erase never runs by accident)\n"
                "  --help            this text\n"
                "  --version         the program's version\n\n"
                "Actions:\n",
                DriveOptionsHelp(), kPortCount);
    for (const ToolActionInfo& action : ToolActions()) {
        std::printf("  %-18s%s\n", action.name, action.summary);
        if (action.options[0] != '\0') std::printf("%s", action.options);
    }
    std::printf("\nExit status: 0 the tool succeeded, 1 it reported a failure, the drive cannot be opened or\n"
                "a question was refused, 2 bad arguments or a configuration that cannot be loaded.\n");
}

// Joins the names with ", " for the usage errors. The result is empty when nothing is registered.
std::string ActionNames() {
    std::string names;
    for (const ToolActionInfo& action : ToolActions()) names += (names.empty() ? "" : ", ") + std::string(action.name);
    return names;
}

// An exact-name linear search that returns null for an unknown name. ParseToolOptions turns that
// null into a usage error.
const ToolActionInfo* FindAction(const std::string& name) {
    for (const ToolActionInfo& action : ToolActions())
        if (name == action.name) return &action;
    return nullptr;
}

// The text of a box on one line.
std::string OneLine(const std::string& text) {
    // A run of line breaks becomes one space only when text follows and neither side already has a
    // space. For example, "Erase\r\nall" gives "Erase all" and "A\n\nB" gives "A B". A break at
    // the start adds nothing, and trailing spaces are trimmed.
    std::string line;
    bool lineBreak = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            lineBreak = true;
            continue;
        }
        if (lineBreak && c != ' ' && !line.empty() && line.back() != ' ') line += ' ';
        lineBreak = false;
        line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Answers the tool's questions from --yes and remembers a refusal, so RunTool can fail a run that
// the tool itself reported as a success.
class CliToolUi final : public UiPort {
public:
    explicit CliToolUi(bool yes) : yes_(yes) {}
    MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon,
                             MessageButtons buttons) override {
        // stdout is flushed first, so that on a shared terminal the box comes after the message
        // lines already written.
        std::fflush(stdout);
        std::fprintf(stderr, "tool: %s: %s\n", caption.c_str(), OneLine(text).c_str());
        if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
        // With --yes, YesNo gets Yes and any other set of buttons gets Ok.
        if (yes_) return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
        refused_ = true;
        std::fprintf(stderr, "tool: answered %s; add --yes to answer %s\n",
                     buttons == MessageButtons::YesNo ? "No" : "Cancel",
                     buttons == MessageButtons::YesNo ? "Yes" : "OK");
        return UnansweredAnswer(buttons);
    }
    // Nothing can be typed here: the prompt is printed and no text is returned. This does not
    // count as a refusal.
    std::optional<std::string> askText(const std::string& caption, const std::string& prompt) override {
        std::fprintf(stderr, "tool: %s: %s (no answer on the command line)\n", caption.c_str(), prompt.c_str());
        return std::nullopt;
    }
    bool refused() const { return refused_; }

private:
    bool yes_;
    bool refused_ = false;
};

// Each line carries its own line end and is written unchanged. The flush makes the lines appear as
// they come.
class StdoutLines final : public ToolLines {
public:
    // Some lists end on a line without its own line end (the bad block sums); the shell's
    // prompt should not follow on it.
    ~StdoutLines() override {
        if (open_) std::fputc('\n', stdout);
    }
    void add(const std::string& line) override {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        // An empty line adds nothing to the current line, so open_ stays as it was.
        if (!line.empty()) open_ = line.back() != '\n';
    }
    void clear() override {}

private:
    bool open_ = false;
};

// Draws one status line on stderr and redraws it in place with a carriage return and
// erase-to-end-of-line. Nothing is drawn when stderr is not a terminal.
class TerminalProgress final : public ToolProgress {
public:
    TerminalProgress() : terminal_(isatty(STDERR_FILENO) == 1) {}
    ~TerminalProgress() override {
        // Ends the line that was drawn in place, so later stderr output starts on a line of its
        // own.
        if (shown_) std::fputc('\n', stderr);
    }
    void setRange(uint32_t maximum) override { maximum_ = maximum; }
    void setPosition(uint32_t position) override {
        position_ = position;
        show();
    }
    void setPositionText(const std::string& text) override {
        text_ = text;
        show();
    }
    void setElapsedText(const std::string& text) override {
        elapsed_ = text;
        show();
    }

private:
    void show() {
        if (!terminal_) return;
        // The product is taken in 64 bits, so position times 100 cannot overflow. A zero range
        // shows 0%. For example, 3000000000 of 4000000000 gives 75.
        const unsigned percent = maximum_ == 0 ? 0 : unsigned(uint64_t(position_) * 100 / maximum_);
        std::fprintf(stderr, "\r%3u%%  %s  %s\033[K", percent, text_.c_str(), elapsed_.c_str());
        shown_ = true;
    }
    bool terminal_;
    bool shown_ = false;
    uint32_t maximum_ = 0, position_ = 0;
    std::string text_, elapsed_;
};

// Every save, whatever its kind and suggested name, gets the --out path. Without --out, no path is
// chosen.
class OutSaves final : public ToolSaveChooser {
public:
    explicit OutSaves(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> chooseSavePath(SaveKind, const std::string&) override {
        if (path_.empty()) return std::nullopt;
        return path_;
    }

private:
    std::string path_;
};

// Presents the one drive as the only present port. The port here is zero-based (RunTool passes
// port - 1), and slot ignores its argument.
class OneDrive final : public ToolDrives {
public:
    OneDrive(CliDrive& drive, int port) : drive_(drive), port_(port) {}
    int selectedPort() const override { return port_; }
    bool portPresent(int port) const override { return port == port_; }
    PortSlot& slot(int) override { return drive_.slot(); }
    Transport& transport() override { return drive_.transport(); }

private:
    CliDrive& drive_;
    int port_;
};

// portText keeps --port unparsed, so TakeValue can catch a repeat. port is the parsed value, from
// 1 to kPortCount.
struct ToolOptions {
    DriveOptions drive;
    std::string action, configPath, portText, stateDir, outPath;
    int port = 1;
    bool yes = false;
    std::vector<std::string> extra;
};

// Takes the value by advancing i past it. A missing or empty value, or a second use of the option,
// sets error instead. A repeat is noticed only because target starts empty, which is why empty
// values are refused first.
bool TakeValue(const std::vector<std::string>& args, size_t& i, std::string& target, std::string& error) {
    if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = args[i] + " needs a value";
        return false;
    }
    if (!target.empty()) {
        error = args[i] + " given twice";
        return false;
    }
    target = args[++i];
    return true;
}

// The loop stops at the first error. Drive options are tried before the bare-word check. The first
// word without a dash becomes the action, and every other unknown word goes to extra for the
// action to judge.
bool ParseToolOptions(const std::vector<std::string>& args, ToolOptions& o, std::string& error) {
    for (size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& a = args[i];
        if (a == "--yes") o.yes = true;
        else if (a == "--config") TakeValue(args, i, o.configPath, error);
        else if (a == "--port") TakeValue(args, i, o.portText, error);
        else if (a == "--state") TakeValue(args, i, o.stateDir, error);
        else if (a == "--out") TakeValue(args, i, o.outPath, error);
        else if (TakeDriveOption(args, i, o.drive, error) != OptionTaken::No) continue;
        else if (o.action.empty() && !a.starts_with("-")) o.action = a;
        else o.extra.push_back(a);
    }
    if (!error.empty()) return false;
    // With no --port the port is 1. ParseDecimal keeps it within 1 to kPortCount.
    long port = 1;
    if (!o.portText.empty() && !apps::ParseDecimal(o.portText, 1, kPortCount, port)) {
        error = "--port takes a station port from 1 to " + std::to_string(kPortCount) + ", not '" + o.portText + "'";
        return false;
    }
    o.port = int(port);
    // The checks run in order, so only the first problem is reported. --state is accepted only
    // with a simulated drive.
    if (o.action.empty()) error = "give an ACTION: " + ActionNames();
    else if (FindAction(o.action) == nullptr) error = "unknown action '" + o.action + "'; the actions: " + ActionNames();
    else if (o.configPath.empty()) error = "--config FILE is required";
    else if (!o.stateDir.empty() && o.drive.simProfile.empty()) error = "--state needs --sim";
    return error.empty();
}

// Falls back to "." when the working directory cannot be read, so the settings path is then
// relative.
std::string CurrentFolder() {
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    return ec ? std::string(".") : folder;
}

// The steps run in order: help or version, options, drive setup, the config file check, station
// settings and their warnings, the configuration load, the simulated state, an open probe, the
// action, and last the state save. Warnings are printed but never stop the run.
int RunTool(const std::vector<std::string>& args) {
    switch (apps::FindInfoRequest(args)) {
    case apps::InfoRequest::Help: PrintHelp(); return kExitOk;
    case apps::InfoRequest::Version: return PrintVersion("tool");
    case apps::InfoRequest::None: break;
    }
    ToolOptions o;
    std::string error;
    if (!ParseToolOptions(args, o, error)) return UsageError("tool", error);

    CliDrive drive;
    if (!drive.setUp(o.drive, error)) return UsageError("tool", error);
    if (std::string reason = NotAConfigFileReason(o.configPath); !reason.empty())
        return UsageError("tool", "--config: '" + o.configPath + "' " + reason);

    StationContext station;
    station.stationFolder = CurrentFolder();
    const std::string settingsFile = station.stationFolder + "/" + kSettingsFileName;
    station.settings = ReadStationSettings(settingsFile);
    std::vector<std::string> warnings = StationSettingsWarnings(settingsFile);
    for (std::string& w : ConfigFileWarnings(station.settings, o.configPath, station.stationFolder))
        warnings.push_back(std::move(w));
    for (const std::string& w : warnings) std::fprintf(stderr, "tool: warning: %s\n", w.c_str());

    ProductionConfig config;
    // Only a result of 1 counts as loaded; any other value is a usage error.
    if (LoadConfig(drive.trace(), station.settings, o.configPath, config) != 1)
        return UsageError("tool", "--config: cannot load the configuration '" + o.configPath + "'");

    const std::string statePath =
        o.stateDir.empty() ? std::string() : o.stateDir + "/port" + std::to_string(o.port) + ".state";
    // A state file that does not exist yet is not an error: the simulated drive keeps the state
    // setUp gave it, and the file is written after the action.
    if (!statePath.empty() && std::filesystem::exists(statePath) &&
        !sim::LoadSimDriveState(*drive.simDrive(), statePath, error)) {
        std::fprintf(stderr, "tool: state file %s: %s\n", statePath.c_str(), error.c_str());
        return kExitUsage;
    }
    // The tools open the drive themselves and end silently when they cannot: say so here.
    if (!drive.open()) {
        std::fprintf(stderr, "tool: cannot open the drive '%s'\n", drive.slot().devicePath);
        return kExitFail;
    }
    // The probe's handle is closed again, so the action starts from a closed drive and opens it
    // itself.
    drive.close();

    // OneDrive takes the zero-based port, so --port 3 becomes 2.
    OneDrive drives(drive, o.port - 1);
    CliToolUi ui(o.yes);
    StdoutLines lines;
    OutSaves saves(o.outPath);
    int status = kExitFail;
    {
        TerminalProgress progress;
        ToolEnvironment env{drives, config, station, ui, lines, progress, saves, drive.clock()};
        ToolPageState page;
        ToolRun run{env, page, o.outPath, o.yes};
        // FindAction cannot return null here, because ParseToolOptions already refused unknown
        // names.
        status = FindAction(o.action)->run(run, o.extra);
    }
    drive.close();

    if (!statePath.empty()) {
        std::error_code ec;
        // The error code is ignored: if the folder cannot be made, the save below fails and
        // reports it.
        std::filesystem::create_directories(o.stateDir, ec);
        // A failed save is only reported. The exit status stays the tool's.
        if (!sim::SaveSimDriveState(*drive.simDrive(), statePath, error))
            std::fprintf(stderr, "tool: state file %s not saved: %s\n", statePath.c_str(), error.c_str());
    }
    // A refused question fails the command even when the tool reported success.
    if (status == kExitOk && ui.refused()) status = kExitFail;
    return status;
}

// Adds the tool command to the command table when static objects are initialized.
const RegisterCommand reg{"tool", "run an engineering tool (flash info, SSD info, ODBT tools, saves) on a drive",
                          &RunTool};

}  // namespace
}  // namespace nalor::cli
