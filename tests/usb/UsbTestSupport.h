#pragma once
// Shared by the USB tests: a scratch folder per test, a SCSI backend that opens fixture nodes
// for real but can report chosen paths as held by another program, and a record lookup.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/LinuxScsiBackend.h"
#include "usb/HubInfo.h"

namespace nalor::testing {

inline std::filesystem::path UsbTestFolder() {
    const char* base = std::getenv("NALOR_TEST_TMP");
    std::filesystem::path root = base ? base : std::filesystem::temp_directory_path() / "nalor-test";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    std::filesystem::path dir = std::filesystem::absolute(root / name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

class HoldingScsi final : public ScsiBackend {
public:
    std::set<std::string> held;
    int opens = 0;

    OpenResult open(const std::string& path) override {
        ++opens;
        if (held.count(path)) return {kInvalidHandle, EBUSY};
        return real_.open(path);
    }
    int close(DeviceHandle handle) override { return real_.close(handle); }
    int passThrough(DeviceHandle, const ScsiRequest&, ScsiResponse&) override { return EIO; }
    int testUnitReady(DeviceHandle, uint32_t) override { return EIO; }
    std::string errorText(int osError) const override { return real_.errorText(osError); }

private:
    LinuxScsiBackend real_;
};

// The index of the hub record with that name, or -1.
inline int FindHub(const UsbTopology& t, const std::string& name) {
    for (int h = 0; h < t.hubCount; ++h)
        if (name == t.gHubInfo.hubs[size_t(h)].HubName) return h;
    return -1;
}

}  // namespace nalor::testing
