/*
 * Tests the simulated SCSI backend through SimHost, which holds a backend, an open handle and the
 * last response. The tests cover plugging and unplugging paths and what that does to open handles,
 * refusing unsupported or malformed requests, padding short buffers to whole sectors, and added
 * latency. The last test runs sixteen drives in parallel while another path is plugged and pulled.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "SimHost.h"

namespace nalor::sim::test {
namespace {

TEST(SimScsiBackend, UnplugKillsOpenHandlesAndHidesThePath) {
    SimHost host(SimProfileRomA(), "/dev/sg4");
    Sector s{};
    ASSERT_EQ(host.read(0, s.data(), 512), 0);
    host.backend.unplug("/dev/sg4");
    // Unplugging kills handles already open on the path with ENODEV, and new opens of it fail with
    // ENOENT.
    EXPECT_EQ(host.read(0, s.data(), 512), ENODEV);
    EXPECT_EQ(host.backend.testUnitReady(host.handle, 1), ENODEV);
    EXPECT_EQ(host.backend.open("/dev/sg4").osError, ENOENT);
    // Plugged again, the old handle stays dead; a new open works.
    host.backend.plug("/dev/sg4", MakeSimDrive(SimProfileRomA()));
    // Plugging a new drive at the path does not bring the old handle back.
    EXPECT_EQ(host.read(0, s.data(), 512), ENODEV);
    OpenResult again = host.backend.open("/dev/sg4");
    ASSERT_EQ(again.osError, 0);
    EXPECT_NE(again.handle, host.handle);
    EXPECT_EQ(host.backend.testUnitReady(again.handle, 1), 0);
    EXPECT_EQ(host.backend.close(host.handle), 0);
    // Closing twice or closing an unknown handle gives EBADF; afterwards only the handle in again
    // is still open.
    EXPECT_EQ(host.backend.close(host.handle), EBADF);
    EXPECT_EQ(host.backend.close(12345), EBADF);
    EXPECT_EQ(host.backend.openHandleCount(), 1u);

    // One drive under two paths: pulling one path leaves the other's handles alive.
    auto shared = MakeSimDrive(SimProfileRomA());
    host.backend.plug("/dev/sg5", shared);
    host.backend.plug("/dev/sg6", shared);
    OpenResult five = host.backend.open("/dev/sg5");
    OpenResult six = host.backend.open("/dev/sg6");
    // Handles belong to the path they were opened through, not to the drive, so five dies while
    // six keeps working.
    host.backend.unplug("/dev/sg5");
    EXPECT_EQ(host.backend.testUnitReady(five.handle, 1), ENODEV);
    EXPECT_EQ(host.backend.testUnitReady(six.handle, 1), 0);
}

TEST(SimScsiBackend, CdbsOtherThanReadWriteAndReadyAreIllegalRequests) {
    SimHost host(SimProfileRomA());
    Sector s{};
    for (uint8_t opcode : {uint8_t(0x12), uint8_t(0x25), uint8_t(0xEE), uint8_t(0x08)}) {
        // The call itself returns 0; the refusal comes back as check-condition status with sense
        // data.
        ASSERT_EQ(host.transfer(opcode, 0, 1, s.data(), 512, DataDirection::In), 0);
        EXPECT_EQ(host.last.scsiStatus, kScsiStatusCheckCondition);
        EXPECT_EQ(host.last.sense[2], 0x05);
        EXPECT_EQ(host.last.sense[12], 0x20);
    }
    ASSERT_EQ(host.transfer(0x00, 0, 0, nullptr, 0, DataDirection::None), 0);
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusGood);
    // Beyond the end of the disk.
    ASSERT_EQ(host.read(uint32_t(host.drive().capacitySectors()), s.data(), 512), 0);
    EXPECT_EQ(host.last.sense[12], 0x21);
    // Requests that do not fit the CDB are refused, not carried out.
    EXPECT_EQ(host.transfer(0x28, 0, 1, nullptr, 512, DataDirection::In), EINVAL);
    EXPECT_EQ(host.transfer(0x2A, 0, 1, s.data(), 512, DataDirection::In), EINVAL);
    // 0x12 was sent once in the loop above, so refused CDBs are still counted under their opcode.
    EXPECT_EQ(host.drive().counters().perCdbOpcode[0x12], 1u);
}

TEST(SimScsiBackend, ShortBuffersArePaddedToWholeSectors) {
    SimHost host(SimProfileRomA());
    host.unlock();
    Sector full{};
    full.fill(0xAB);
    // Memory is filled with 0xAB first, so any byte the short write failed to overwrite would
    // show.
    host.drive().pokeMemory(0x80000000, full.data(), full.size());
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xE1, 0x80000000, 1, 1)), 0);
    const uint8_t four[4] = {1, 2, 3, 4};
    // After the command sector, the write lands in drive memory at 0x80000000, padded with zeros
    // to a full sector.
    ASSERT_EQ(host.write(kCmdLba, four, 4), 0);  // one sector, four bytes
    Sector back{};
    host.drive().peekMemory(0x80000000, back.data(), back.size());
    // Le32 reads the low byte first, so 01 02 03 04 gives 0x04030201.
    EXPECT_EQ(Le32(back.data()), 0x04030201u);
    EXPECT_EQ(back[4], 0);
    EXPECT_EQ(back[511], 0);
    uint8_t small[6] = {};
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xED, 0x80000000, 1, 0)), 0);
    // Reading six bytes returns the start of the padded sector, and the residual stays 0.
    ASSERT_EQ(host.read(kCmdLba, small, 6), 0);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[5], 0);
    EXPECT_EQ(host.last.residual, 0);
}

TEST(SimScsiBackend, LatencyModel) {
    SimHost host(Profile("rom-a,latency-us=300"));
    // The profile's 300 us and the backend's 200 us add up, so ten reads take at least 10 × 500
    // us.
    host.backend.setLatencyUs(200);
    Sector s{};
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(host.read(0, s.data(), 512), 0);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::microseconds(10 * 500));
}

TEST(SimScsiBackend, SixteenDrivesInParallelWhileAnotherIsPluggedAndPulled) {
    SimScsiBackend backend;
    constexpr int kDrives = 16;
    for (int i = 0; i < kDrives; ++i) backend.plug("/dev/sg" + std::to_string(i), MakeSimDrive(SimProfileRomA()));
    std::atomic<bool> stop{false};
    // Keeps plugging, opening, unplugging and closing sg99 to stress the backend's path table
    // while the workers run.
    std::thread churn([&] {
        while (!stop.load()) {
            backend.plug("/dev/sg99", MakeSimDrive(SimProfileRomB()));
            OpenResult r = backend.open("/dev/sg99");
            if (r.osError == 0) {
                backend.testUnitReady(r.handle, 1);
                backend.unplug("/dev/sg99");
                // Inside the churn, unplugging must still kill the open handle under load.
                EXPECT_EQ(backend.testUnitReady(r.handle, 1), ENODEV);
                backend.close(r.handle);
            }
        }
    });
    std::vector<std::thread> workers;
    std::atomic<int> mismatches{0};
    for (int i = 0; i < kDrives; ++i) {
        workers.emplace_back([&, i] {
            OpenResult r = backend.open("/dev/sg" + std::to_string(i));
            ASSERT_EQ(r.osError, 0);
            auto io = [&](uint8_t op, uint32_t lba, uint8_t* data, DataDirection dir) {
                ScsiRequest req;
                // In the 10-byte CDB, the LBA goes big-endian into bytes 2 to 5, and byte 8 asks
                // for one sector.
                req.cdb = {op, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, 1, 0};
                req.direction = dir;
                req.data = data;
                req.length = 512;
                ScsiResponse resp;
                return backend.passThrough(r.handle, req, resp);
            };
            Sector s{};
            for (uint32_t n = 0; n < 300; ++n) {
                // The fill value changes with both worker and step, so reading back another
                // drive's or another step's sector counts as a mismatch.
                s.fill(uint8_t(i + n));
                ASSERT_EQ(io(0x2A, 1000 + n, s.data(), DataDirection::Out), 0);
                Sector back{};
                ASSERT_EQ(io(0x28, 1000 + n, back.data(), DataDirection::In), 0);
                if (back != s) ++mismatches;
            }
            backend.close(r.handle);
        });
    }
    for (auto& w : workers) w.join();
    // stop is set only after every worker has joined, so the churn runs through the whole I/O
    // phase.
    stop = true;
    churn.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace nalor::sim::test
