#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigFile.h"
#include "config/ConfigTestTemp.h"
#include "transport/ResultCodes.h"
#include "config/SerialNumbers.h"
#include "config/SharedConfig.h"

namespace nalor {
namespace {

using testing::FreshTestFolder;

TEST(SerialParts, SplitAtTheLongestRunOfDigitsOfTheMode) {
    struct Case {
        const char* serial;
        bool hex;
        const char* text;
        const char* num;
    } cases[] = {
        {"SN0099", false, "SN", "0099"}, {"12345", false, "", "12345"},  {"SN-12", false, "SN-", "12"},
        {"SN12A", false, "SN12A", ""},   {"", false, "", ""},            {"CASE7", false, "CASE", "7"},
        {"CASE7", true, "CAS", "E7"},    {"DEAD", true, "", "DEAD"},     {"SNaf", true, "SN", "af"},
        {"BOX", true, "BOX", ""},        {"A1b2-0fF", true, "A1b2-", "0fF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerialTextPart(c.serial, c.hex), c.text) << c.serial << " hex=" << c.hex;
        EXPECT_EQ(SerialNumPart(c.serial, c.hex), c.num) << c.serial << " hex=" << c.hex;
    }
}

TEST(SerialNext, DecimalAndHexadecimalCarryCaseAndWrap) {
    struct Case {
        const char* serial;
        bool hex;
        const char* next;
    } cases[] = {
        {"SN0099", false, "SN0100"}, {"SN9999", false, "SN0000"}, {"SN99", false, "SN00"},
        {"12345", false, "12346"},   {"SN-12", false, "SN-13"},   {"SN12A", false, "SN12A"},
        {"ABC", false, "ABC"},       {"", false, ""},             {"SNab9", false, "SNab0"},
        {"SN0F", false, "SN0F"},     {"SN0F", true, "SN10"},      {"SN09", true, "SN0A"},
        {"SNaf", true, "SNb0"},      {"SNFF", true, "SN00"},      {"DEAD", true, "DEAE"},
        {"ABf", true, "AC0"},        {"9", true, "A"},            {"ab9", true, "abA"},
        {"Xe", true, "Xf"},          {"XE", true, "XF"},          {"fF", true, "00"},
        {"SN-0fF", true, "SN-100"},  {"SNZ", true, "SNZ"},        {"SN19", false, "SN20"},
    };
    for (const Case& c : cases) EXPECT_EQ(NextSerial(c.serial, c.hex), c.next) << c.serial << " hex=" << c.hex;
}

class SerialFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = FreshTestFolder();
        path_ = (dir_ / "line.cfg").string();
        std::strcpy(config_.ownPath, path_.c_str());
        std::strcpy(config_.model, "QZ SSD");
    }
    ProductionConfig reload() {
        ProductionConfig loaded;
        EXPECT_EQ(LoadConfig(trace_, path_, loaded), 1);
        return loaded;
    }
    std::filesystem::path dir_;
    std::string path_;
    ProductionConfig config_;
    NullTrace trace_;
};

TEST_F(SerialFile, IncreaseSavesTheWholeRecordToItsOwnFile) {
    std::strcpy(config_.serial, "SNaf");
    config_.showSerial = 1;
    ASSERT_TRUE(IncreaseSerial(trace_, config_));
    EXPECT_STREQ(config_.serial, "SNb0");
    ProductionConfig loaded = reload();
    EXPECT_STREQ(loaded.serial, "SNb0");
    EXPECT_STREQ(loaded.model, "QZ SSD");
}

TEST_F(SerialFile, IncreaseReportsAFailedSave) {
    CaptureTrace trace;
    const std::string missing = (dir_ / "no-such-folder" / "x.cfg").string();
    std::strcpy(config_.ownPath, missing.c_str());
    std::strcpy(config_.serial, "SN0099");
    EXPECT_FALSE(IncreaseSerial(trace, config_));
    EXPECT_STREQ(config_.serial, "SN0100");
    EXPECT_TRUE(trace.contains("Open CFG File: " + missing + " failed!!\n"));
}

TEST_F(SerialFile, TakeFollowsAskThenBaseThenEmpty) {
    // Ask each time: the typed serial, base left alone and nothing saved.
    config_.askSerial = 1;
    config_.incSerial = 1;
    std::strcpy(config_.serial, "SN0001");
    std::strcpy(config_.portSerial[4], "TYPED-7");
    {
        SharedConfig shared(config_);
        std::string serial;
        EXPECT_TRUE(TakeSerialForPort(shared, 4, trace_, serial));
        EXPECT_EQ(serial, "TYPED-7");
        EXPECT_EQ(shared.baseSerial(), "SN0001");
        EXPECT_FALSE(std::filesystem::exists(path_));
    }
    // Empty base serial: empty serial for every drive, never increased or saved.
    config_.askSerial = 0;
    config_.serial[0] = '\0';
    {
        SharedConfig shared(config_);
        std::string serial = "stale";
        EXPECT_TRUE(TakeSerialForPort(shared, 4, trace_, serial));
        EXPECT_EQ(serial, "");
        EXPECT_EQ(shared.baseSerial(), "");
        EXPECT_FALSE(std::filesystem::exists(path_));
    }
    // Base serial without auto increase: the same serial on every port.
    std::strcpy(config_.serial, "SN12A");
    config_.incSerial = 0;
    {
        SharedConfig shared(config_);
        std::string a, b;
        EXPECT_TRUE(TakeSerialForPort(shared, 0, trace_, a));
        EXPECT_TRUE(TakeSerialForPort(shared, 15, trace_, b));
        EXPECT_EQ(a, "SN12A");
        EXPECT_EQ(b, "SN12A");
        EXPECT_EQ(shared.portSerial(15), "SN12A");
        EXPECT_FALSE(std::filesystem::exists(path_));
    }
}

TEST_F(SerialFile, TakeWithIncreaseHandsOutTheBaseAndSavesTheNext) {
    config_.incSerial = 1;
    std::strcpy(config_.serial, "SN0099");
    SharedConfig shared(config_);
    std::string serial;
    EXPECT_TRUE(TakeSerialForPort(shared, 2, trace_, serial));
    EXPECT_EQ(serial, "SN0099");
    EXPECT_EQ(shared.portSerial(2), "SN0099");
    EXPECT_EQ(shared.baseSerial(), "SN0100");
    EXPECT_STREQ(reload().serial, "SN0100");
}

TEST_F(SerialFile, FailedSaveEndsWith50AndGivesTheSameSerialToTheNextDrive) {
    config_.incSerial = 1;
    std::strcpy(config_.serial, "SN0099");
    const std::string missing = (dir_ / "gone" / "line.cfg").string();
    std::strcpy(config_.ownPath, missing.c_str());
    SharedConfig shared(config_);
    std::string serial;
    EXPECT_FALSE(TakeSerialForPort(shared, 1, trace_, serial));
    EXPECT_EQ(serial, "SN0099");
    EXPECT_EQ(shared.baseSerial(), "SN0099");

    // Once the file can be written again, the serial the failed run never used goes out next.
    shared.update([&](ProductionConfig& c) { std::strcpy(c.ownPath, path_.c_str()); });
    EXPECT_TRUE(TakeSerialForPort(shared, 3, trace_, serial));
    EXPECT_EQ(serial, "SN0099");
    EXPECT_STREQ(reload().serial, "SN0100");
}

TEST_F(SerialFile, TakeRefusesAPortOutOfRange) {
    std::strcpy(config_.serial, "SN1");
    config_.incSerial = 1;
    SharedConfig shared(config_);
    for (int port : {-1, 16}) {
        std::string serial = "stale";
        EXPECT_FALSE(TakeSerialForPort(shared, port, trace_, serial));
        EXPECT_EQ(serial, "");
    }
    EXPECT_EQ(shared.baseSerial(), "SN1");
}

TEST_F(SerialFile, SixteenConcurrentTakesGetSixteenDistinctSerials) {
    config_.incSerial = 1;
    std::strcpy(config_.serial, "SN0990");
    SharedConfig shared(config_);
    std::vector<std::string> serials(16);
    std::vector<int> results(16, -1);
    std::latch start(16);
    {
        std::vector<std::jthread> workers;
        for (int port = 0; port < 16; ++port) {
            workers.emplace_back([&, port] {
                start.arrive_and_wait();
                results[port] = TakeSerialForPort(shared, port, trace_, serials[port]);
            });
        }
    }
    std::set<std::string> distinct(serials.begin(), serials.end());
    EXPECT_EQ(distinct.size(), 16u);
    EXPECT_EQ(*distinct.begin(), "SN0990");
    EXPECT_EQ(*distinct.rbegin(), "SN1005");
    for (int port = 0; port < 16; ++port) {
        EXPECT_EQ(results[port], 1);
        EXPECT_EQ(shared.portSerial(port), serials[port]);
    }
    EXPECT_EQ(shared.baseSerial(), "SN1006");
    EXPECT_STREQ(reload().serial, "SN1006");
}

TEST(SerialChecks, BaseSerialNeedsANumberPartUnlessEmpty) {
    struct Case {
        const char* serial;
        bool hex;
        bool accepted;
    } cases[] = {
        {"", false, true},    {"SN0099", false, true}, {"ABC", false, false},
        {"SN12A", false, false}, {"SN12A", true, true}, {"SNX", true, false},
    };
    for (const Case& c : cases) {
        RecordingUi ui;
        EXPECT_EQ(CheckBaseSerial(ui, c.serial, c.hex), c.accepted) << c.serial;
        auto messages = ui.messages();
        ASSERT_EQ(messages.size(), c.accepted ? 0u : 1u) << c.serial;
        if (!c.accepted) {
            EXPECT_EQ(messages[0].text, std::string("Serial Number = ") + c.serial + "\n No digits at the tail.");
            EXPECT_EQ(messages[0].caption, "ATA relative strings options");
            EXPECT_EQ(messages[0].icon, MessageIcon::Exclamation);
        }
    }
}

TEST(SerialChecks, EntryTakesOnlyTheAllowedCharactersUpToTwentyOfThem) {
    struct Case {
        std::string entry;
        const char* message;  // empty when accepted
    } cases[] = {
        {"AB-12_x.9", ""},
        {"AB 12", "Illgal Serial Number character = ' '"},
        {"", "Please input Serial Number!"},
        {"SN/1", "Illgal Serial Number character = '/'"},
        {"a+b#c", "Illgal Serial Number character = '+'"},
        {std::string(20, '7'), ""},
        {std::string(21, '7'), "MAX length = 20."},
    };
    for (const Case& c : cases) {
        SerialEntryCheck check = ValidateSerialEntry(c.entry);
        EXPECT_EQ(check.ok, *c.message == '\0') << c.entry;
        EXPECT_EQ(check.message, c.message) << c.entry;
    }
    RecordingUi ui;
    EXPECT_FALSE(CheckSerialEntry(ui, "AB 12"));
    EXPECT_TRUE(CheckSerialEntry(ui, "AB12"));
    auto messages = ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Input Serial Number");
    EXPECT_EQ(messages[0].icon, MessageIcon::Information);
}

}  // namespace
}  // namespace nalor
