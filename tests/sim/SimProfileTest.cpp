/*
 * Checks the text profile parser. It covers the rom-a and rom-b built-ins with their version word
 * and mailbox index, and each fault key landing in its field. It also checks the check-condition
 * sense defaults and overrides, and the error text for malformed input. A failed parse must leave
 * the profile it was given unchanged.
 */
#include "SimHost.h"

namespace nalor::sim::test {
namespace {

TEST(SimProfile, BuiltInsAndKeys) {
    SimProfile a = Profile("rom-a");
    EXPECT_EQ(a.kind, SimRomKind::A);
    EXPECT_EQ(a.romVersion, 0x161E0D3Cu);
    EXPECT_EQ(a.mailboxIndex, 0x33u);
    SimProfile b = Profile("rom-b");
    EXPECT_EQ(b.kind, SimRomKind::B);
    EXPECT_EQ(b.romVersion, 0x251910E6u);
    EXPECT_EQ(b.mailboxIndex, 0x38u);

    // Values may be decimal or 0x hex: check-opcode=235 and fail-opcode=0xE1 set bits in opcode
    // sets tested with test(), and fail-transfer becomes a one-entry list.
    SimProfile p = Profile(
        "rom-b,seed=7,rom=0x12345678,capacity=1000,latency-us=250,fail-transfer=12,vanish-ready=3,"
        "vanish-open=1,not-ready=4,busy-reads=2,fail-opcode=0xE1,check-opcode=235,fail-cdb=0x28,"
        "fail-rate=0.5,plain-mode0=garbage");
    EXPECT_EQ(p.seed, 7u);
    EXPECT_EQ(p.romVersion, 0x12345678u);
    EXPECT_EQ(p.kind, SimRomKind::B);
    EXPECT_EQ(p.capacitySectors, 1000u);
    EXPECT_EQ(p.faults.latencyUs, 250u);
    EXPECT_EQ(p.faults.failTransfers, std::vector<uint64_t>{12});
    EXPECT_EQ(p.faults.vanishReadyChecks, 3u);
    EXPECT_EQ(p.faults.vanishOpens, 1u);
    EXPECT_EQ(p.faults.notReadyChecks, 4u);
    EXPECT_EQ(p.faults.busyReads, 2u);
    EXPECT_TRUE(p.faults.failOpcode.test(0xE1));
    EXPECT_TRUE(p.faults.checkOpcode.test(0xEB));
    EXPECT_TRUE(p.faults.failCdb.test(0x28));
    EXPECT_DOUBLE_EQ(p.faults.failRate, 0.5);
    EXPECT_EQ(p.plainMode0, SimPlainMode0::Garbage);
}

TEST(SimProfile, TransferFaultKeys) {
    // Each case gives the profile text and the expected check-at list, sense key, ASC, ASCQ and
    // disappear-after count.
    struct Case {
        const char* text;
        std::vector<uint64_t> checkAt;
        uint8_t key, asc, ascq;
        uint64_t disappearAfter;
    };
    const Case cases[] = {
        {"rom-a", {}, 0x3, 0x11, 0x00, 0},  // the sense check-at answers with unless told
        {"rom-a,check-at=40,check-at=0x10", {40, 16}, 0x3, 0x11, 0x00, 0},
        {"rom-a,check-sense=4/44/0", {}, 0x4, 0x44, 0x00, 0},
        {"rom-a,check-sense=b/4E/1f,check-at=1", {1}, 0xB, 0x4E, 0x1F, 0},
        {"rom-b,disappear-after=5000", {}, 0x3, 0x11, 0x00, 5000},
    };
    // The first case shows the defaults: sense 3/11/00 and a disappear-after of 0. check-at keeps
    // the order its values were given in, and check-sense fields are read as hex, so b/4E/1f gives
    // 0x0B, 0x4E and 0x1F.
    for (const Case& c : cases) {
        SimProfile p = Profile(c.text);
        EXPECT_EQ(p.faults.checkTransfers, c.checkAt) << c.text;
        EXPECT_EQ(p.faults.checkKey, c.key) << c.text;
        EXPECT_EQ(p.faults.checkAsc, c.asc) << c.text;
        EXPECT_EQ(p.faults.checkAscq, c.ascq) << c.text;
        EXPECT_EQ(p.faults.disappearAfter, c.disappearAfter) << c.text;
    }
}

TEST(SimProfile, BadTextGivesAClearError) {
    // Each pair holds a text that must fail and a substring its error must contain, so a case
    // fixes the part of the message that matters without spelling out all of it.
    const std::pair<const char*, const char*> cases[] = {
        {"", "must start with rom-a or rom-b"},
        {"rom-c", "must start with rom-a or rom-b, not 'rom-c'"},
        {"rom-a,bogus=1", "unknown key 'bogus'"},
        {"rom-a,seed", "expected key=value, not 'seed'"},
        {"rom-a,=3", "expected key=value"},
        {"rom-a,seed=abc", "bad value 'abc' for seed"},
        {"rom-a,seed=0x", "bad value '0x' for seed"},
        {"rom-a,rom=0x1FFFFFFFF", "bad value"},
        {"rom-a,fail-opcode=256", "bad value '256' for fail-opcode"},
        {"rom-a,fail-transfer=0", "counts from 1"},
        {"rom-a,fail-rate=1.5", "between 0 and 1"},
        {"rom-a,capacity=0", "capacity"},
        {"rom-a,memory-mib=0", "memory-mib must be 1 to 4096"},
        {"rom-b,plain-mode0=maybe", "answer, garbage or fail"},
        {"rom-a,", "expected key=value"},
        {"rom-a,check-at=0", "check-at counts from 1, not '0'"},
        {"rom-a,check-at=-1", "check-at counts from 1"},
        {"rom-a,disappear-after=0", "disappear-after counts from 1"},
        {"rom-a,disappear-after=soon", "disappear-after counts from 1, not 'soon'"},
        {"rom-a,check-sense=0/11/00", "key from 1 to F"},   // NO SENSE would be no check condition
        {"rom-a,check-sense=10/11/00", "not '10/11/00'"},  // sense keys have four bits
        {"rom-a,check-sense=3/11", "KEY/ASC/ASCQ"},
        {"rom-a,check-sense=3/11/00/1", "KEY/ASC/ASCQ"},
        {"rom-a,check-sense=3/111/00", "KEY/ASC/ASCQ"},
        {"rom-a,check-sense=3//00", "KEY/ASC/ASCQ"},
        {"rom-a,check-sense=3/11/", "KEY/ASC/ASCQ"},
        {"rom-a,check-sense=0x3/11/00", "KEY/ASC/ASCQ"},
        {"rom-a,check-sense=3/G1/00", "KEY/ASC/ASCQ"},
        {"rom-a,check-sense=3/-1/00", "KEY/ASC/ASCQ"},
    };
    // Starting from rom-b and checking the kind afterwards shows that a failed parse changes
    // nothing, even for texts that begin with rom-a and would switch the kind on success.
    for (auto [text, message] : cases) {
        SimProfile p = SimProfileRomB();
        std::string error;
        EXPECT_FALSE(ParseSimProfile(text, p, error)) << text;
        EXPECT_NE(error.find(message), std::string::npos) << text << " -> " << error;
        EXPECT_EQ(p.kind, SimRomKind::B) << "left unchanged";
    }
}

}  // namespace
}  // namespace nalor::sim::test
