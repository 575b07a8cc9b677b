// The engineering tools' steps on a drive that a whole LLF run (nalor-cli llf) formatted: the
// S block, ODBTs, groups, erase counts and bad-block maps they find are those the run left,
// and each tools fault key has the effect it names.
#include <unistd.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SimLlfFirmwareHost.h"
#include "sim/SimDriveState.h"
#include "sim/SimLlfFirmwareTool.h"

namespace nalor::sim::test {
namespace {

namespace fs = std::filesystem;

// The run's flash: no random defects, three marked blocks.
const std::string kDrive = "rom-a,bad-rate=0,bad-block=0:1:20,bad-block=1:2:4200,bad-block=0:0:7";
constexpr uint32_t kBlocksPerChip = 8304;
constexpr uint32_t kGroups = 2076;
constexpr uint32_t kBanks = 16;  // 2 BEs x 4 CEs x 2 dies

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs nalor-cli llf in a station folder of its own; the path of the drive's state file.
fs::path FormatDrive(const std::string& name, const std::string& profile, const std::string& testMode) {
    const char* root = std::getenv("NALOR_TEST_TMP");
    // ctest runs each test in a process of its own, several at once: one folder per process.
    const fs::path station = fs::path(root ? root : "/tmp") / (name + "-" + std::to_string(getpid()));
    fs::remove_all(station);
    fs::create_directories(station);
    const fs::path examples = fs::path(NALOR_SOURCE_DIR) / "examples";
    for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt", "ConfigFile", "LLF", "Param"})
        fs::copy(examples / item, station / item, fs::copy_options::recursive);
    const fs::path cfg = station / "ConfigFile" / "QZ7150_Normal.cfg";
    std::string text = ReadText(cfg);
    const size_t at = text.find("TEST_MODE=");
    text.replace(at, text.find('\n', at) - at, "TEST_MODE=" + testMode);
    std::ofstream(cfg, std::ios::binary | std::ios::trunc) << text;
    const std::string command = "cd '" + station.string() + "' && '" + (fs::path(NALOR_BINARY_DIR) / "nalor-cli").string() +
                                "' llf --sim " + profile + " --state state --config ConfigFile/QZ7150_Normal.cfg 2>&1";
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        const int raw = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out;
    }
    EXPECT_NE(out.find("RESULT PASS 0x00"), std::string::npos) << out;
    return station / "state" / "port1.state";
}

class ToolHost : public LlfHost {
public:
    ToolHost(const std::string& profile, const fs::path& state) : LlfHost(profile) {
        std::string error;
        if (!state.empty()) {
            EXPECT_TRUE(LoadSimDriveState(host.drive(), state.string(), error)) << error;
        }
    }
    // Step 0x15 with the tools' window: the ODBT block, or 0 for none.
    uint32_t searchOdbt(int be, int x) {
        const uint32_t r = step(At(0x15, be, x), 256u << 16 | kBlocksPerChip) & 0xFFFF;
        return r == kBlocksPerChip - 256 ? 0 : r;
    }
    // The table a read left at address, as 16-bit entries (word 0 the count).
    std::vector<uint16_t> table(uint32_t address) {
        const std::vector<uint8_t> bytes = readReversed(address, 1024);
        std::vector<uint16_t> words(512);
        for (size_t i = 0; i < words.size(); ++i) words[i] = GetBe16(&bytes[2 * i]);
        return std::vector<uint16_t>(words.begin() + 1, words.begin() + 1 + std::min<uint16_t>(words[0], 511));
    }
    std::vector<uint16_t> factoryBad(int be, int x) {
        std::vector<uint16_t> out;
        inspect([&](SimLlfFirmware& f) {
            const int ce = f.nand().ceIndex(be, x);
            for (uint32_t b = 0; b < f.nand().blocksPerCe(); ++b)
                if (f.nand().isBad(ce, b)) out.push_back(uint16_t(b));
        });
        return out;
    }
    // Page read: result, status word and the first bytes of the data.
    uint32_t readPage(int be, int x, uint32_t block, uint32_t page, uint32_t sectors, std::vector<uint8_t>& data,
                      uint32_t& status) {
        const uint32_t r = step(At(0x36, be, x), sectors << 24 | page << 16 | block);
        status = host.readWord(kSimPageStatus);
        data = read(kSimPageData, sectors * 512);
        return r;
    }
    // Steps 0x4C and 0x4D: the descriptor's address, or 0 when not ready.
    uint32_t runtimeTables() {
        step(0x4C);
        const uint32_t ready = step(0x4D);
        return ready == 0 ? word(1) : 0;
    }
};

class SimToolFirmware : public ::testing::Test {
protected:
    static void SetUpTestSuite() { state_ = FormatDrive("tool-firmware", kDrive, "0x0"); }
    static fs::path state_;
};
fs::path SimToolFirmware::state_;

TEST_F(SimToolFirmware, SBlockSearchAndGroupReadsFindWhatTheRunWrote) {
    ToolHost tool(kDrive, state_);
    std::array<uint8_t, 1024> sBlock{};
    SimSystemStore system;
    tool.inspect([&](SimLlfFirmware& f) {
        ASSERT_TRUE(f.readSBlock(sBlock));
        system = f.systemArea();
    });
    const uint32_t location = tool.step(0x41, 0x01000000);
    EXPECT_EQ(location & 0xFFFF, system.sBlocks[0]);
    const std::vector<uint8_t> found = tool.readReversed(kSimTransferArea, 1024);
    EXPECT_TRUE(std::equal(found.begin(), found.end(), sBlock.begin()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&found[404]), 19), "NALOR SIM SSD 128GB");
    EXPECT_EQ(tool.step(0x25 | 8u << 8), 250069680u - 1);

    // The parameter group's first page is the S block's parameter block.
    const uint32_t para = GetBe16(&found[224]);
    EXPECT_EQ(tool.step(0x42), 0u);
    EXPECT_EQ(tool.step(0x38, 4u << 16 | para), 4u);
    const std::vector<uint8_t> header = tool.readReversed(kSimTransferArea, 1024);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), sBlock.begin()));
    EXPECT_EQ(tool.step(0x38, 4u << 16 | 4000), 0u);  // not a group

    // Early-bad map: exactly the groups of the marked blocks read 0.
    const uint32_t sectors = (kBanks * kGroups / 2 + 511) / 512;
    ASSERT_EQ(tool.step(0x02000038, sectors << 16 | para), sectors);
    const std::vector<uint8_t> map = tool.readReversed(kSimTransferArea, sectors * 512);
    std::vector<std::pair<uint32_t, uint32_t>> bad;  // bank, group
    for (uint32_t n = 0; n < kBanks * kGroups; ++n) {
        const uint8_t nibble = uint8_t(map[n / 2] >> (n % 2 ? 4 : 0)) & 0xF;
        if (nibble == 0) bad.emplace_back(n / kGroups, n % kGroups);
        else ASSERT_EQ(nibble, 0xF) << n;
    }
    // BE 0 x 0 block 7 and x 1 block 20: bank 0, groups 3 and 10; BE 1 x 2 block 4200: CE 1, die 1.
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{0, 3}, {0, 10}, {2 * (1 * 2 + 1) + 1, (4200 - 4152) / 2}};
    EXPECT_EQ(bad, expected);

    // Flash IDs and geometry answer outside a run too.
    EXPECT_EQ(tool.step(0x0D), 0u);
    tool.step(0x0E);
    EXPECT_EQ(tool.readReversed(kSimIdTable, 8)[0], 0x5A);
}

TEST_F(SimToolFirmware, OdbtSearchAndReadGiveTheRunsDefects) {
    ToolHost tool(kDrive, state_);
    for (int be = 0; be < 2; ++be) {
        for (int x = 0; x < 8; ++x) {
            const uint32_t block = tool.searchOdbt(be, x);
            ASSERT_NE(block, 0u);
            EXPECT_EQ(tool.step(LlfHost::At(0x17, be, x), block), 0u);  // status 0, loop 0
            std::vector<uint16_t> expected = tool.factoryBad(be, x);
            expected.insert(std::upper_bound(expected.begin(), expected.end(), block), uint16_t(block));
            EXPECT_EQ(tool.word(2), uint32_t(expected.size()) << 16);  // page 0, count + 1
            EXPECT_EQ(tool.table(kSimOdbtImage), expected) << be << ":" << x;
            // Its page 0 reads as an ODBT table, with the same bytes.
            std::vector<uint8_t> data;
            uint32_t status = 0;
            EXPECT_NE(tool.readPage(be, x, block, 0, 2, data, status) & 0xFFFF, 0u);
            EXPECT_EQ(status, kSimAreaOdbt);
            EXPECT_EQ(data, tool.read(kSimOdbtImage, 1024));
        }
    }
    // The run's own search window still answers in the run's form.
    const uint32_t block = tool.step(LlfHost::At(0x15, 0, 0), 64u << 16 | kBlocksPerChip) & 0xFFFF;
    EXPECT_EQ(tool.step(LlfHost::At(0x17, 0, 0), block), 0u);
    EXPECT_NE(tool.word(2) & 0xFFFF, 0u);  // the drive's tag
}

TEST_F(SimToolFirmware, EraseCountsAndLaterBadMapCountTheRunsErases) {
    ToolHost tool(kDrive + ",later-bad=1:3:100", state_);
    const uint32_t descriptor = tool.runtimeTables();
    ASSERT_NE(descriptor, 0u);
    const std::vector<uint8_t> d = tool.read(descriptor, 512);
    const uint32_t stride = (2 * kGroups + 7) & ~7u;
    ASSERT_EQ(GetLe32(&d[4]), stride * kBanks);
    ASSERT_EQ(GetLe32(&d[20]), (kBanks * kGroups + 7) / 8);
    const std::vector<uint8_t> counts = tool.read(GetLe32(&d[0]), GetLe32(&d[4]));
    std::vector<uint8_t> later = tool.readReversed(GetLe32(&d[16]), (GetLe32(&d[20]) + 511) / 512 * 512);

    const auto mostErases = [](const SimNand& nand, uint32_t bank, uint32_t g) {
        const int be = int(bank % 2), die = int(bank / 2 % 2), ce = int(bank / 4);
        uint32_t most = 0;
        for (int channel = 0; channel < 2; ++channel) {
            for (uint32_t plane = 0; plane < 2; ++plane)
                most = std::max(most, nand.eraseCount(nand.ceIndex(be, 2 * ce + channel),
                                                       uint32_t(die) * 4152 + 2 * g + plane));
        }
        return most;
    };
    size_t once = 0;
    tool.inspect([&](SimLlfFirmware& f) {
        for (uint32_t bank = 0; bank < kBanks; ++bank) {
            for (uint32_t g = 0; g < kGroups; ++g) {
                const uint32_t most = mostErases(f.nand(), bank, g);
                ASSERT_EQ(GetLe16(&counts[bank * stride + 2 * g]), most) << bank << "/" << g;
                once += most == 1;
            }
        }
    });
    EXPECT_GT(once, size_t(kBanks * kGroups * 9 / 10));  // the run erased nearly every group once
    // Later bad: only BE 1, x 3 (CE 1) block 100: bank 2 x (1 x 2 + 0) + 1 = 5, group 50.
    for (uint32_t n = 0; n < kBanks * kGroups; ++n) {
        ASSERT_EQ((later[n / 8] >> (n % 8)) & 1, n == 5 * kGroups + 50 ? 1 : 0) << n;
    }

    // The tables follow the flash: two erases of block 300 of BE 0, x 1 (bank 0, group 150)
    // after the first read show in the next one.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(tool.step(LlfHost::At(0x11, 0, 1), 1u << 16 | 300), 0u);
    ASSERT_EQ(tool.runtimeTables(), descriptor);
    const std::vector<uint8_t> after = tool.read(GetLe32(&d[0]), GetLe32(&d[4]));
    tool.inspect([&](SimLlfFirmware& f) {
        EXPECT_GE(mostErases(f.nand(), 0, 150), 3u);
        EXPECT_EQ(GetLe16(&after[2 * 150]), mostErases(f.nand(), 0, 150));
    });
}

TEST_F(SimToolFirmware, PagesWriteReadAndFailAsTheProfileSays) {
    ToolHost tool(kDrive + ",read-fail=0:1:300:1", state_);
    std::vector<uint8_t> data;
    uint32_t status = 0;
    ASSERT_EQ(tool.step(LlfHost::At(0x11, 0, 1), 1u << 16 | 300), 0u);
    EXPECT_EQ(tool.host.readWord(kSimRegFlashStatus), kSimFlashPass);
    EXPECT_NE(tool.readPage(0, 1, 300, 0, 4, data, status) & 0xFFFF, 0u);  // erased
    EXPECT_EQ(status, kSimAreaErased);
    EXPECT_EQ(data, std::vector<uint8_t>(4 * 512, 0xFF));

    std::vector<uint8_t> pattern(4 * 512);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = i % 2 ? 0xAA : 0x55;
    for (size_t s = 0; s < 4; ++s) {
        Sector sector{};
        std::copy_n(pattern.begin() + std::ptrdiff_t(s * 512), 512, sector.begin());
        ASSERT_EQ(tool.host.writeMemory(kSimPageData + uint32_t(s * 512), sector, 1), 0);
    }
    for (uint32_t page = 0; page < 3; ++page) EXPECT_EQ(tool.step(LlfHost::At(0x37, 0, 1), 4u << 24 | page << 16 | 300), 1u);
    EXPECT_EQ(tool.step(LlfHost::At(0x37, 0, 1), 4u << 24 | 0u << 16 | 300), 0u);  // programmed already
    EXPECT_EQ(tool.host.readWord(kSimRegFlashStatus), kSimFlashFail);
    EXPECT_EQ(tool.step(LlfHost::At(0x37, 0, 1), 4u << 24 | 20), 0u);  // marked block
    EXPECT_NE(tool.readPage(0, 1, 300, 0, 4, data, status) & 0xFFFF, 0u);
    EXPECT_EQ(status, kSimAreaData);
    EXPECT_EQ(data, pattern);
    EXPECT_EQ(tool.host.readWord(kSimRegEccStatus), 0u);
    // The injected page fails, its neighbours read.
    EXPECT_EQ(tool.readPage(0, 1, 300, 1, 4, data, status) & 0xFFFF, 0u);
    EXPECT_EQ(tool.host.readWord(kSimRegEccStatus), kSimEccUncorrectable);
    EXPECT_NE(tool.host.readWord(kSimRegCorrectedBits), 0u);
    EXPECT_NE(tool.readPage(0, 1, 300, 2, 4, data, status) & 0xFFFF, 0u);

    // Registers and BE information.
    EXPECT_EQ(tool.host.readWord(kSimRegSectorShift) >> 24 & 7, 2u);  // 4 sectors per page
    EXPECT_EQ(tool.read(kSimBeInfo0 + 0x10, 5), std::vector<uint8_t>({0x5A, 0x3C, 0x98, 0x92, 0x76}));
}

// Save, erase, build and compare as the ODBT tools do it: the rebuilt ODBT in the top block is
// what the next search (the run's as well) finds.
TEST_F(SimToolFirmware, BuildingAnOdbtFromATableMakesItTheChipsOdbt) {
    ToolHost tool(kDrive, state_);
    const uint32_t old = tool.searchOdbt(0, 1);
    ASSERT_EQ(tool.step(LlfHost::At(0x17, 0, 1), old), 0u);
    std::vector<uint8_t> file = tool.readReversed(kSimOdbtImage, 1024);  // the ODBT file's bytes
    // The tools strip the own block before saving.
    std::vector<uint16_t> saved = tool.table(kSimOdbtImage);
    saved.erase(std::find(saved.begin(), saved.end(), uint16_t(old)));
    PutBe16(&file[0], uint16_t(saved.size()));
    for (size_t i = 0; i < saved.size(); ++i) PutBe16(&file[2 + 2 * i], saved[i]);
    PutBe16(&file[2 + 2 * saved.size()], 0xFFFF);

    ASSERT_EQ(tool.step(LlfHost::At(0x11, 0, 1), 1u << 16 | old), 0u);
    EXPECT_EQ(tool.searchOdbt(0, 1), 0u);
    for (size_t s = 0; s < 2; ++s) {
        Sector sector{};
        std::copy_n(file.begin() + std::ptrdiff_t(s * 512), 512, sector.begin());
        ASSERT_EQ(tool.host.writeMemory(kSimPageData + uint32_t(s * 512), sector, 1), 0);
    }
    const uint32_t top = kBlocksPerChip - 1;
    EXPECT_EQ(tool.step(0x00040034, kSimPageData), 0u);
    EXPECT_EQ(tool.step(0x35, kSimPageData), 0u);
    ASSERT_EQ(tool.step(LlfHost::At(0x11, 0, 1), 1u << 16 | top), 0u);
    ASSERT_EQ(tool.step(LlfHost::At(0x37, 0, 1), 2u << 24 | top), 1u);
    ASSERT_EQ(tool.searchOdbt(0, 1), top);
    EXPECT_EQ(tool.step(LlfHost::At(0x17, 0, 1), top), 0u);
    std::vector<uint16_t> expected = saved;
    expected.push_back(uint16_t(top));
    EXPECT_EQ(tool.table(kSimOdbtImage), expected);
    EXPECT_EQ(tool.step(LlfHost::At(0x15, 0, 1), 64u << 16 | kBlocksPerChip) & 0xFFFF, top);
    EXPECT_EQ(tool.step(0x34, 0x80F00000), 1u);  // zeros are no table
}

TEST_F(SimToolFirmware, FaultKeysHaveTheirEffect) {
    {
        ToolHost fresh("rom-a", "");  // never formatted
        EXPECT_EQ(fresh.step(0x41, 0x01000000) & 0xFFFF, kSimNoSBlock);
        ToolHost lost(kDrive + ",sblock-search=none", state_);
        EXPECT_EQ(lost.step(0x41, 0x01000000) & 0xFFFF, kSimNoSBlock);
    }
    {
        ToolHost tool(kDrive + ",odbt-missing=1:4,odbt-no-self=0:1,new-defect=0:0:77,new-defect=0:0:9000", state_);
        EXPECT_EQ(tool.searchOdbt(1, 4), 0u);
        EXPECT_NE(tool.searchOdbt(1, 5), 0u);
        const uint32_t own = tool.searchOdbt(0, 1);
        EXPECT_EQ(tool.step(LlfHost::At(0x17, 0, 1), own), 0u);
        EXPECT_EQ(tool.table(kSimOdbtImage), std::vector<uint16_t>{20});

        const uint32_t block = tool.searchOdbt(0, 0);
        EXPECT_EQ(tool.step(LlfHost::At(0x17, 0, 0), block), 1u << 16);  // found at loop 1
        EXPECT_EQ(tool.word(2), 1u | 3u << 16);  // page 1 holds 7, 77 and the block; 9000 lies beyond the CE
        std::vector<uint8_t> page0, page1;
        uint32_t s0 = 0, s1 = 0;
        tool.readPage(0, 0, block, 0, 2, page0, s0);
        std::vector<uint16_t> t0 = tool.table(kSimPageData);
        tool.readPage(0, 0, block, 1, 2, page1, s1);
        std::vector<uint16_t> t1 = tool.table(kSimPageData);
        EXPECT_EQ(s0, kSimAreaOdbt);
        EXPECT_EQ(s1, kSimAreaOdbt);
        EXPECT_EQ(t0, (std::vector<uint16_t>{7, uint16_t(block)}));
        EXPECT_EQ(t1, (std::vector<uint16_t>{7, 77, uint16_t(block)}));
    }
    {
        ToolHost tool(kDrive + ",odbt-retry=2,runtime-busy=2", state_);
        const uint32_t block = tool.searchOdbt(0, 0);
        EXPECT_EQ(tool.step(LlfHost::At(0x17, 0, 0), block), 40u);
        EXPECT_EQ(tool.step(LlfHost::At(0x17, 0, 0), block), 40u);
        EXPECT_EQ(tool.step(LlfHost::At(0x17, 0, 0), block), 0u);
        EXPECT_EQ(tool.runtimeTables(), 0u);
        EXPECT_EQ(tool.runtimeTables(), 0u);
        EXPECT_EQ(tool.runtimeTables(), kSimRuntimeDescriptor);
    }
    {
        ToolHost tool(kDrive + ",runtime-busy=always,hang-step=0x36", state_);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(tool.runtimeTables(), 0u);
        EXPECT_EQ(tool.send(0x36, 2u << 24), 0);
        EXPECT_EQ(tool.word(0), 0x36u);  // never accepted
    }
    for (const char* bad : {"rom-a,read-fail=0:1:300", "rom-a,new-defect=9:0:1", "rom-a,runtime-busy=sometimes",
                            "rom-a,sblock-search=maybe", "rom-a,sft-result=1"}) {
        SimProfile profile;
        std::string error;
        EXPECT_FALSE(ParseSimProfile(bad, profile, error)) << bad;
        EXPECT_NE(error.find("bad value"), std::string::npos) << error;
    }
}

TEST(SimToolFirmwareSteps, ScansPublishTheirDefectListAndOnfiFlashItsParameterPage) {
    ToolHost tool("rom-a,bad-rate=0,bad-block=0:2:5,bad-block=0:2:300,flash-id=2C44444BA9", "");
    tool.step(0x12);
    for (uint32_t start : {0u, 256u}) EXPECT_EQ(tool.step(LlfHost::At(0x18, 0, 2) | 1u << 24, 256u << 16 | start) & 0xFFFF, 0u);
    tool.step(0x13);
    EXPECT_EQ(tool.table(kSimDefectList), (std::vector<uint16_t>{5, 300}));
    EXPECT_EQ(tool.step(0x1A), 0u);
    // The test scan erases its blocks; the marked one is the defect.
    tool.step(LlfHost::At(0x4B, 0, 2), 10u << 16);
    EXPECT_EQ(tool.table(kSimDefectList), std::vector<uint16_t>{5});
    tool.inspect([](SimLlfFirmware& f) {
        const int ce = f.nand().ceIndex(0, 2);
        for (uint32_t b = 0; b < 11; ++b) EXPECT_EQ(f.nand().eraseCount(ce, b), b == 5 || b == 10 ? 0u : 1u) << b;
    });

    EXPECT_EQ(tool.step(0x32 | 0xECu << 8, 256), 0u);
    const std::vector<uint8_t> page = tool.readReversed(kSimIdTable, 512);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 4), "ONFI");
    EXPECT_EQ(std::string(page.begin() + 32, page.begin() + 44), "MICRON      ");
    EXPECT_EQ(std::string(page.begin() + 44, page.begin() + 57), "SIM-NAND-128G");
    ToolHost plain("rom-a", "");
    plain.step(0x32 | 0xECu << 8, 256);
    EXPECT_EQ(plain.readReversed(kSimIdTable, 4), std::vector<uint8_t>(4, 0));
}

TEST(SimToolFirmwareSelfTest, ASelfTestFormatLeavesItsResultInPageSeven) {
    const fs::path state = FormatDrive("tool-firmware-sft", "rom-a,bad-rate=0,sft-result=0x21:8", "0x1");
    ToolHost tool("rom-a,bad-rate=0", state);  // the result was written when the run passed
    const uint32_t location = tool.step(0x41, 0x01000000) & 0xFFFF;
    ASSERT_NE(location, kSimNoSBlock);
    EXPECT_EQ(tool.readReversed(kSimTransferArea, 1024)[504] & 1, 1);
    std::vector<uint8_t> record;
    uint32_t status = 0;
    ASSERT_NE(tool.readPage(0, 0, location, kSimSelfTestPage, 2, record, status), 0u);
    EXPECT_EQ(status, kSimAreaSBlock);
    EXPECT_EQ(GetLe32(&record[0]), 0x21u);
    EXPECT_EQ(GetLe32(&record[4]), 8u);
    const uint32_t loops = GetLe32(&record[8]);
    EXPECT_GE(loops, 1u);
    EXPECT_EQ(GetLe32(&record[12]), loops * 61000);
    // A page the S block does not use is erased.
    EXPECT_NE(tool.readPage(0, 0, location, 20, 1, record, status), 0u);
    EXPECT_EQ(status, kSimAreaErased);
}

}  // namespace
}  // namespace nalor::sim::test
