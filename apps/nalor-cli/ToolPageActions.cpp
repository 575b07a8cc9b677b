// nalor-cli tool: the "Bad Block Info", "Erase Count" and "Flash Data" pages. The table actions
// save their list to --out; the page actions address one page (or block) with --be --ce --ch
// --block --page, read it to --out or as a hex dump, write it from a pattern or a file, erase
// its block. A write or erase of the drive's S block or ODBT block asks first.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "ToolCommand.h"
#include "tools/BasicInfoTools.h"
#include "tools/FlashAnalysisTools.h"
#include "tools/FlashPageSession.h"

namespace nalor::cli {
namespace {

// These are the accepted --bch spellings. The position of the match is stored as bchIndex, not the
// number, so '40' becomes 3; reordering this array changes which index each spelling stores.
constexpr const char* kBchNames[] = {"16", "24", "28", "40", "43", "65", "70"};

// The table is a function-local static, so it is built on first use. Its keys are exactly the
// spellings in the --pattern error message and in the page-write help, so all three must change
// together.
const std::map<std::string, PagePattern>& PatternNames() {
    static const std::map<std::string, PagePattern> names{
        {"inc", PagePattern::Ascending},   {"dec", PagePattern::Descending},    {"00", PagePattern::Zeros},
        {"ff", PagePattern::Ones},         {"55aa", PagePattern::FiftyFiveAa}, {"5aa5", PagePattern::FiveAA5}};
    return names;
}

// given records each option name already seen, which is how duplicates are caught. pattern stays
// empty and inPath stays "" unless --pattern or --in was parsed.
struct PageOptions {
    FlashPageAddress address;
    std::optional<PagePattern> pattern;
    std::string inPath;
    bool hexdump = false;
    std::set<std::string> given;
};

// Accepts plain decimal digits only: no sign, no spaces, no 0x. At most six digits are allowed, so
// value stays below 1,000,000 before the max check; '' and '1234567' both fail. The lower bound is
// left to the caller.
bool ParseDecimal(const std::string& text, long max, long& value) {
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= max;
}

// The numeric options with their largest values: the edit boxes' digits, narrowed to what the
// step words carry (page and sector fields of 8 bits, block of 16).
struct NumericOption {
    const char* name;
    long min, max;
    // This is a pointer to the FlashPageAddress member that receives the value, so one loop in
    // ParsePageOptions stores every numeric option.
    int FlashPageAddress::*field;
};
// --range and --loop start at 1; every other option starts at 0.
constexpr NumericOption kNumeric[] = {
    {"--be", 0, 3, &FlashPageAddress::be},           {"--ce", 0, 15, &FlashPageAddress::ce},
    {"--ch", 0, 1, &FlashPageAddress::ch},           {"--block", 0, 65535, &FlashPageAddress::block},
    {"--page", 0, 255, &FlashPageAddress::page},     {"--range", 1, 256, &FlashPageAddress::range},
    {"--loop", 1, 99999, &FlashPageAddress::loop},
};

// Every option any page action knows. An option in this set but not in the action's allowed set
// gets the 'not an option of' message instead of 'unknown argument'.
const std::set<std::string> kPageOptionNames{"--be",  "--ce",  "--ch",         "--block",   "--page", "--range",
                                             "--loop", "--bch", "--randomizer", "--pattern", "--in",   "--hexdump"};

// Parses args into options; every option must be one of allowed. Returns kExitOk or the usage
// error's status.
int ParsePageOptions(const char* action, const std::vector<std::string>& args, const std::set<std::string>& allowed,
                     PageOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only an argument of the form --NAME=VALUE is split: '--block=12' becomes name '--block'
        // with value '12'. An argument without the leading dashes keeps its '=' and then fails as
        // unknown.
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (!allowed.count(name)) {
            if (kPageOptionNames.count(name)) return UsageError("tool", name + " is not an option of " + action);
            return UsageError("tool", "unknown argument " + args[i]);
        }
        // The duplicate check runs after the split, so '--page 3 --page=4' is refused as well.
        if (!options.given.insert(name).second) return UsageError("tool", name + " given twice");
        // --randomizer and --hexdump are the only flags. They consume no next argument and refuse
        // an '=value'.
        const bool flag = name == "--randomizer" || name == "--hexdump";
        if (flag) {
            if (inlineValue) return UsageError("tool", name + " takes no value");
            (name == "--randomizer" ? options.address.randomizer : options.hexdump) = true;
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return UsageError("tool", name + " needs a value");
        }
        if (name == "--bch") {
            int index = -1;
            for (int k = 0; k < int(std::size(kBchNames)); ++k) {
                if (value == kBchNames[k]) index = k;
            }
            if (index < 0) return UsageError("tool", "--bch must be one of 16, 24, 28, 40, 43, 65, 70, not '" + value + "'");
            options.address.bchIndex = index;
            continue;
        }
        if (name == "--pattern") {
            const auto found = PatternNames().find(value);
            if (found == PatternNames().end())
                return UsageError("tool", "--pattern must be one of inc, dec, 00, ff, 55aa, 5aa5, not '" + value + "'");
            options.pattern = found->second;
            continue;
        }
        if (name == "--in") {
            if (value.empty()) return UsageError("tool", "--in needs a file name");
            options.inPath = value;
            continue;
        }
        // The kNumeric entry with the same name parses and stores the value. For example, '--ce
        // 16' fails because 16 is above 15, and '--range 0' passes ParseDecimal but fails the
        // minimum check.
        for (const NumericOption& option : kNumeric) {
            if (name != option.name) continue;
            long number = 0;
            if (!ParseDecimal(value, option.max, number) || number < option.min)
                return UsageError("tool", name + " must be a decimal number from " + std::to_string(option.min) + " to " +
                                              std::to_string(option.max) + ", not '" + value + "'");
            options.address.*option.field = int(number);
        }
    }
    // Checked once all options are in, whether or not --page or --range was given. With --page 250
    // --range 10 the total is 260 and is refused; with --page 250 --range 6 the last page read is
    // exactly 255.
    if (options.address.page + options.address.range > 256)
        return UsageError("tool", "--page plus --range goes beyond page 255");
    return kExitOk;
}

int Finish(bool succeeded) { return succeeded ? kExitOk : kExitFail; }

// Passes the lines on and keeps them for --out.
class KeptLines final : public ToolLines {
public:
    explicit KeptLines(ToolLines& shown) : shown_(shown) {}
    void add(const std::string& line) override {
        lines.push_back(line);
        shown_.add(line);
    }
    void clear() override {
        lines.clear();
        shown_.clear();
    }
    std::vector<std::string> lines;

private:
    ToolLines& shown_;
};

// Parses with an empty allowed set, so any argument is a usage error. The analysis runs on a copy
// of the environment whose line sink is the KeptLines, so everything it lists is also collected.
// The lines are saved only when the analysis succeeded and --out was given, and then the save's
// result decides the status.
template <bool (*Analyse)(ToolEnvironment&, ToolPageState&)>
int RunTable(ToolRun& run, const std::vector<std::string>& extraArgs, const char* action, const char* saveTitle) {
    PageOptions unused;
    if (const int status = ParsePageOptions(action, extraArgs, {}, unused); status != kExitOk) return status;
    KeptLines kept(run.env.lines);
    ToolEnvironment env{run.env.drives, run.env.config, run.env.station, run.env.ui,
                        kept,           run.env.progress, run.env.saves,  run.env.clock};
    const bool listed = Analyse(env, run.page);
    if (!listed || run.outPath.empty()) return Finish(listed);
    return Finish(SaveMessageLines(run.env, kept.lines, saveTitle));
}

int BadBlocks(ToolRun& run, const std::vector<std::string>& extraArgs) {
    return RunTable<AnalyseBadBlocks>(run, extraArgs, "bad-blocks", kSaveBadBlockTitle);
}

int EraseCounts(ToolRun& run, const std::vector<std::string>& extraArgs) {
    return RunTable<AnalyseEraseCounts>(run, extraArgs, "erase-counts", kSaveEraseCountTitle);
}

// Prints sixteen bytes per row: the offset in hex, the bytes, then the printable ASCII characters
// with '.' for all others. A short last row is padded with three spaces per missing byte so its
// text column lines up; for 20 bytes the second row starts at 00000010 and shows 4 bytes and 12
// pads. A length of 0 prints nothing.
void PrintHexDump(const uint8_t* data, size_t length) {
    for (size_t row = 0; row < length; row += 16) {
        std::printf("%08zX ", row);
        std::string text;
        for (size_t i = row; i < row + 16; ++i) {
            if (i < length) {
                std::printf(" %02X", data[i]);
                text += data[i] >= 0x20 && data[i] < 0x7F ? char(data[i]) : '.';
            } else {
                std::printf("   ");
            }
        }
        std::printf("  |%s|\n", text.c_str());
    }
    std::fflush(stdout);
}

// Truncates any existing file. An open, write or close failure leaves the stream failed, so the
// single check after close covers all three and names the path.
bool WriteFile(const std::string& path, const uint8_t* data, size_t length) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(length));
    out.close();
    if (out) return true;
    std::fprintf(stderr, "nalor-cli tool: cannot write %s\n", path.c_str());
    return false;
}

// These are the block address options shared by every page action; page-erase takes only these.
const std::set<std::string> kAddressOptions{"--be", "--ce", "--ch", "--block"};

// base is taken by value, so the shared set passed in stays unchanged.
std::set<std::string> With(std::set<std::string> base, std::initializer_list<const char*> more) {
    for (const char* name : more) base.insert(name);
    return base;
}

// The data is dumped and saved only when the session transferred at least one sector, and then
// only shownBytes of the buffer. The file is written even when the read did not pass, and the
// status still follows the pass flag. A failed file write returns 1 first.
int PageRead(ToolRun& run, const std::vector<std::string>& extraArgs) {
    PageOptions options;
    const auto allowed = With(kAddressOptions, {"--page", "--range", "--loop", "--bch", "--randomizer", "--hexdump"});
    if (const int status = ParsePageOptions("page-read", extraArgs, allowed, options); status != kExitOk) return status;
    FlashPageSession session;
    const bool pass = session.read(run.env, options.address);
    const size_t shown = session.transferSectors() > 0 ? session.shownBytes() : 0;
    if (options.hexdump) PrintHexDump(session.pageData().data(), shown);
    if (!run.outPath.empty() && session.transferSectors() > 0 &&
        !WriteFile(run.outPath, session.pageData().data(), shown))
        return kExitFail;
    return Finish(pass);
}

// Asks before a block that holds the drive's S block or ODBT is changed; true to go on.
bool ConfirmChange(ToolRun& run, FlashPageSession& session, const FlashPageAddress& address, const char* what) {
    std::string holder;
    // When the drive cannot say what the block holds, the change is refused rather than made
    // without asking.
    if (!session.systemBlockAt(run.env, address, holder)) {
        std::fprintf(stderr, "nalor-cli tool: the drive could not be asked what block %d holds\n", address.block);
        return false;
    }
    // An empty holder means the block holds neither system block, so no question is asked.
    if (holder.empty()) return true;
    // snprintf cuts the question to fit the 200 bytes if the holder text is long.
    char text[200];
    std::snprintf(text, sizeof text, "Block 0x%04X of BE %d CE %d CH %d holds the drive's %s.\n%s it anyway?",
                  unsigned(address.block), address.be, address.ce, address.ch, holder.c_str(), what);
    // Only a Yes answer lets the change go on. The block is printed in hex, so block 300 shows as
    // 0x012C.
    return run.env.ui.messageBox(text, "Flash Data", MessageIcon::Question, MessageButtons::YesNo) ==
           MessageAnswer::Yes;
}

int PageWrite(ToolRun& run, const std::vector<std::string>& extraArgs) {
    PageOptions options;
    const auto allowed = With(kAddressOptions, {"--page", "--range", "--bch", "--randomizer", "--pattern", "--in"});
    if (const int status = ParsePageOptions("page-write", extraArgs, allowed, options); status != kExitOk) return status;
    // This is true when both data sources or neither was given, so --pattern together with --in,
    // or no data at all, is a usage error.
    if (options.pattern.has_value() == !options.inPath.empty())
        return UsageError("tool", "page-write needs the data: either --pattern or --in FILE");
    FlashPageSession session;
    if (options.pattern) {
        session.fillPattern(*options.pattern);
    } else {
        std::ifstream in(options.inPath, std::ios::binary);
        if (!in) return UsageError("tool", "--in: cannot read " + options.inPath);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file larger than the page buffer is refused. A shorter file overwrites only the first
        // bytes of the buffer and leaves the rest as it was.
        if (bytes.size() > kPageBufferSize)
            return UsageError("tool", "--in: " + options.inPath + " holds more than " +
                                          std::to_string(kPageBufferSize) + " bytes");
        std::copy(bytes.begin(), bytes.end(), session.pageData().begin());
    }
    // The data is prepared before the question is asked, so a bad --in is reported without any
    // question about the block.
    if (!ConfirmChange(run, session, options.address, "Write")) return kExitFail;
    return Finish(session.write(run.env, options.address));
}

int PageErase(ToolRun& run, const std::vector<std::string>& extraArgs) {
    PageOptions options;
    if (const int status = ParsePageOptions("page-erase", extraArgs, kAddressOptions, options); status != kExitOk)
        return status;
    FlashPageSession session;
    // The erase runs only after ConfirmChange returns true; a No answer or a failed query exits 1.
    if (!ConfirmChange(run, session, options.address, "Erase")) return kExitFail;
    return Finish(session.erase(run.env, options.address));
}

// Accepts only --be and --hexdump. After a successful read, the dump and --out always cover 1024
// bytes of the buffer; after a failed read neither is produced.
int BeInfo(ToolRun& run, const std::vector<std::string>& extraArgs) {
    PageOptions options;
    if (const int status = ParsePageOptions("be-info", extraArgs, {"--be", "--hexdump"}, options); status != kExitOk)
        return status;
    FlashPageSession session;
    const bool read = session.beInfo(run.env, options.address);
    constexpr size_t kBeInfoBytes = 1024;
    if (read && options.hexdump) PrintHexDump(session.pageData().data(), kBeInfoBytes);
    if (read && !run.outPath.empty() && !WriteFile(run.outPath, session.pageData().data(), kBeInfoBytes))
        return kExitFail;
    return Finish(read);
}

// This help line is shared and used as it stands by page-erase.
constexpr const char* kAddressHelp =
    "      --be N --ce N --ch N --block N   the flash address (decimal; default 0)\n";

const RegisterToolAction kBadBlocks("bad-blocks", "early and later bad groups per BE, CE, channel and die", "",
                                    BadBlocks);
const RegisterToolAction kEraseCounts("erase-counts", "erase count of every group per BE, CE, channel and die", "",
                                      EraseCounts);
const RegisterToolAction kPageRead(
    "page-read", "read flash pages (the last one read goes to --out)",
    "      --be N --ce N --ch N --block N --page N   the first page (decimal; default 0)\n"
    "      --range N --loop N                        pages read, passes (default 1, 1)\n"
    "      --bch 16|24|28|40|43|65|70 --randomizer   ECC strength (default 24), randomizer on\n"
    "      --hexdump                                 print the page data as a hex dump\n",
    PageRead);
const RegisterToolAction kPageWrite(
    "page-write", "write flash pages from a pattern or a file (asks for S block / ODBT blocks; --yes)",
    "      --be N --ce N --ch N --block N --page N --range N --bch N --randomizer   as for page-read\n"
    "      --pattern inc|dec|00|ff|55aa|5aa5 | --in FILE   the data (a file of at most 64 KiB; the\n"
    "                                          transfer size of a page of it is written)\n",
    PageWrite);
const RegisterToolAction kPageErase("page-erase", "erase a flash block (asks for S block / ODBT blocks; --yes)",
                                    kAddressHelp, PageErase);
const RegisterToolAction kBeInfo("be-info", "read the BE information (1024 bytes) to --out",
                                 "      --be N      BE 0 or another BE\n      --hexdump   print it as a hex dump\n", BeInfo);

}  // namespace
}  // namespace nalor::cli
