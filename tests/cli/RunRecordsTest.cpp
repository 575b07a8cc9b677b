// nalor-cli run and the records of its runs, on copies of the sample station folder: a station
// that cannot keep them refuses to start and names the folder; drives that fail before they
// take a serial each leave a result file of their own.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "config/ConfigTestTemp.h"
#include "platform/ProfileFile.h"
#include "support/CliRunner.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::RunCli;
using testing::WriteBytes;

const fs::path kExamples = fs::path(NALOR_SOURCE_DIR) / "examples";
constexpr const char* kBaseSerialLine = "SERIAL=NS2612000001";

// This test process's own mount namespace: what it mounts is seen by the programs it starts
// and by nothing outside it. "" when it has one, otherwise why not (mounting needs a
// privilege most containers do not give).
const std::string& PrivateMounts() {
    static const std::string why = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making the mounts private: ") + std::strerror(errno);
        return {};
    }();
    return why;
}

// A mount on a test's folder, taken away at the end of the test.
class MountOn {
public:
    ~MountOn() {
        if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }
    // "" when mounted, otherwise why not.
    std::string readOnlyView(const fs::path& folder) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("bind mount: ") + std::strerror(errno);
        at_ = folder;
        if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("read-only remount: ") + std::strerror(errno);
        return {};
    }
    std::string smallFileSystem(const fs::path& folder, const char* size) {
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("tmpfs mount: ") + std::strerror(errno);
        at_ = folder;
        return {};
    }

private:
    fs::path at_;
};

class RunRecords : public ::testing::Test {
public:
    void SetUp() override {
        if (!fs::exists(testing::CliPath())) GTEST_SKIP() << "nalor-cli is not built";
        station_ = FreshTestFolder() / "station";
        fs::create_directories(station_);
        CopyStation();
    }
    // The sample station's own files only.
    void CopyStation() {
        for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt", "ConfigFile", "LLF", "Param"})
            fs::copy(kExamples / item, station_ / item, fs::copy_options::recursive);
    }
    void SetSetting(const char* key, const std::string& value) {
        ProfileFile ini;
        ProfileFile::Load((station_ / "AP_Setting.ini").string(), ini);
        ini.setString("AP_SETTING", key, value);
        WriteBytes(station_ / "AP_Setting.ini", ini.text());
    }
    // `run` on the station with more arguments. Its standard error joins the output; the '#'
    // ends the command line before the runner drops standard error.
    CliRun Run(const std::string& more) {
        return RunCli("run --station '" + station_.string() + "' " + more + " 2>&1 #");
    }
    std::string BaseSerialText() const { return ReadBytes(station_ / "ConfigFile" / "QZ7150_Normal.cfg"); }
    size_t FilesNamed(const std::string& extension) const {
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(station_)) n += entry.path().extension() == extension;
        return n;
    }

    fs::path station_;
};

// Files named as the PC ID folders of this hour and the next, so that the run meets one.
void BlockThePcIdFolder(const fs::path& station) {
    for (std::time_t t : {std::time(nullptr), std::time(nullptr) + 3600}) {
        std::tm local{};
        localtime_r(&t, &local);
        char name[32];
        std::strftime(name, sizeof name, "%Y%m%d_%H", &local);
        WriteBytes(station / name, "not a folder");
    }
}

TEST_F(RunRecords, AStationThatCannotKeepItsRecordsRefusesToStartAndNamesTheFolder) {
    // A read-only folder stops no root process, and the tests may run as root: the read-only
    // and the full station folder are mounts in a namespace of the test's own.
    struct Case {
        const char* name;
        bool mounts;
        std::function<std::string(RunRecords& t, MountOn& mount)> block;  // "" or why it cannot be done
        std::string said;  // what run says, "@" for the station folder
        std::string alsoSaid;
    };
    const Case cases[] = {
        {"a file where the PC ID folder must be", false,
         [](RunRecords& t, MountOn&) {
             BlockThePcIdFolder(t.station_);
             return std::string();
         },
         "run: the station cannot keep its records: '@/", "' is a file, not a folder\n"},
        {"a read-only station folder", true,
         [](RunRecords& t, MountOn& mount) { return mount.readOnlyView(t.station_); },
         "run: the station cannot keep its records: the folder '@' cannot be written: Read-only file system\n", ""},
        {"a station folder with 8 MB left", true,
         [](RunRecords& t, MountOn& mount) {
             std::string failed = mount.smallFileSystem(t.station_, "8m");
             if (failed.empty()) t.CopyStation();
             return failed;
         },
         "run: the station cannot keep its records: the folder '@' has ",
         " MB free; the station needs 16 MB to keep its records\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.mounts && !PrivateMounts().empty()) {
            std::printf("skipped: %s: %s\n", c.name, PrivateMounts().c_str());
            continue;
        }
        MountOn mount;
        if (const std::string failed = c.block(*this, mount); !failed.empty()) {
            std::printf("skipped: %s: %s\n", c.name, failed.c_str());
            continue;
        }
        const CliRun r = Run("--sim 2 --once --trace");
        EXPECT_EQ(r.status, 2) << r.out;
        std::string said = c.said;
        said.replace(said.find('@'), 1, station_.string());
        const size_t at = r.out.find(said);
        EXPECT_NE(at, std::string::npos) << r.out;
        if (at != std::string::npos) {
            EXPECT_NE(r.out.find(c.alsoSaid, at), std::string::npos) << r.out;
        }
        // No drive was started, nothing was written, no serial was taken.
        EXPECT_EQ(r.out.find("create handle"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("PORT_RUNNING"), std::string::npos) << r.out;
        EXPECT_NE(BaseSerialText().find(kBaseSerialLine), std::string::npos);
        EXPECT_EQ(FilesNamed(".log"), 0u);
    }
}

TEST_F(RunRecords, DrivesThatFailBeforeTheyTakeASerialEachKeepAResultFile) {
    // Six drives fail their DRAM test, twice over: twelve runs, twelve result files, none
    // replaced, none named after a serial.
    SetSetting("UI_MODE", "1");
    SetSetting("BASE_PATH", "Orders");
    for (int round = 0; round < 2; ++round) {
        const CliRun r = Run("--sim 6 --sim-profile rom-a,dram-check=fail --once --work-order WO-6 --bom BOM6 "
                             "--weekly-code 2612");
        EXPECT_EQ(r.status, 1) << r.out;
    }
    const fs::path order = station_ / "Orders" / "MPBOM6" / "WO-6";
    std::set<std::string> names;
    std::map<int, int> runsOfPort;
    for (const auto& entry : fs::directory_iterator(order / "log_history")) {
        const std::string name = entry.path().filename().string();
        names.insert(name);
        const std::string log = ReadBytes(entry.path());
        EXPECT_NE(log.find("\r\r\nSerial Number: \r\r\nWindows Version: "), std::string::npos) << name;
        EXPECT_NE(log.find("\r\r\n### Error Code:0x0F"), std::string::npos) << name;
        EXPECT_EQ(log.find("NS26"), std::string::npos) << name;
        const size_t port = log.find("USB Port\t:");
        ASSERT_NE(port, std::string::npos) << name;
        ++runsOfPort[std::atoi(log.c_str() + port + 10)];
    }
    std::set<std::string> expected = {"(no-serial)(fail).txt"};
    for (int n = 2; n <= 12; ++n) expected.insert("(no-serial)(fail" + std::to_string(n) + ").txt");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(runsOfPort, (std::map<int, int>{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}));

    const std::string errors = ReadBytes(order / "Error_ICT.txt");
    const std::string line = "  SN: = 0x0F : ";
    size_t lines = 0;
    for (size_t at = errors.find(line); at != std::string::npos; at = errors.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 12u) << errors;
    EXPECT_NE(BaseSerialText().find(kBaseSerialLine), std::string::npos) << "no serial taken";
}

}  // namespace
}  // namespace nalor
