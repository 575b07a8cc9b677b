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

TEST(SimProfile, BadTextGivesAClearError) {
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
    };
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
