// One enumeration pass over a sysfs tree with 16 drives behind two 8-port hubs, in port mode 2,
// nodes opened for real. The scan repeats this every 1.5 s; the goal is well under 5 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/LinuxScsiBackend.h"
#include "platform/Trace.h"
#include "tests/usb/SysfsFixture.h"
#include "usb/SysfsUsbTree.h"
#include "usb/UsbEnumeration.h"

namespace {

using namespace nalor;

std::filesystem::path BuildSixteenDrives() {
    // The process id in the name keeps concurrent bench runs apart, and remove_all clears
    // leftovers from an earlier run under the same id.
    const auto root = std::filesystem::temp_directory_path() / ("nalor-usb-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    testing::SysfsFixture fx(root);
    fx.addRootHub(1, "0000:00:1d.0", 8);
    fx.addRootHub(2, "0000:00:14.0", 4);
    fx.addRootHub(3, "0000:00:14.0", 4, " 3.00", "5000");
    fx.linkPeers("usb2", "usb3", 4);
    // The two 8-port hubs sit on ports 1 and 2 of bus 2; together with the loop below they give 16
    // drive positions.
    fx.addHub("2-1", 8);
    fx.addHub("2-2", 8);
    for (int i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i);
        // Drives 0..7 go to 2-1.1..2-1.8 and drives 8..15 to 2-2.1..2-2.8. For example, i = 9
        // gives 2-2.2 with nodes sg9 and sdj.
        const std::string name = (i < 8 ? "2-1." : "2-2.") + std::to_string(1 + i % 8);
        fx.addDrive(name, {"SN" + n, unsigned(i), {{"sg" + n, "sd" + std::string(1, char('a' + i))}}});
    }
    return root;
}

void BM_EnumerateSysfs16Drives(benchmark::State& state) {
    const auto root = BuildSixteenDrives();
    SysfsUsbTree tree((root / "sys").string(), (root / "dev").string());
    LinuxScsiBackend scsi;
    NullTrace trace;
    auto topology = std::make_unique<UsbTopology>();
    PortPresenceTable table;
    // The presence table is reset only once, so passes after the first enumerate drives that are
    // already recorded.
    ResetPortPresence(table);
    UsbEnumerationContext context{tree, scsi, trace};
    for (auto _ : state) {
        if (Enumerate(context, kPortModeHubOnly, *topology, table) != kEnumerateOk) state.SkipWithError("failed");
        // This keeps the topology writes observable, so the enumeration cannot be optimised away.
        benchmark::DoNotOptimize(topology->gHubInfo.hubs[1].PortState[0]);
    }
    int present = 0;
    for (const PortPresence& e : table) present += e.present;
    // Only the table left by the last pass is checked, and it must show all 16 drives present.
    if (present != 16) state.SkipWithError("not all 16 drives found");
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_EnumerateSysfs16Drives)->Unit(benchmark::kMillisecond);

}  // namespace
