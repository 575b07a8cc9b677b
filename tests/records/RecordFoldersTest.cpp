// The check a station makes before it starts a drive: can the folders its records go to take
// them?
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "config/ConfigTestTemp.h"
#include "records/RecordFolders.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestFolder;
using testing::WriteBytes;

TEST(RecordFolders, NameTheFolderAndWhyItCannotTakeRecords) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> prepare;
        const char* folder;  // below the test folder
        bool create;
        uint64_t minFree;
        std::string problem;  // with "@" for the test folder
        bool existsAfter;
    };
    const uint64_t needed = kRecordsFreeBytesMin;
    const uint64_t more = uint64_t(1) << 62;  // more room than any file system has
    const Case cases[] = {
        {"an existing folder", [](const fs::path& d) { fs::create_directories(d / "logs"); }, "logs", false, needed,
         "", true},
        {"a missing folder is made at Start", [](const fs::path&) {}, "run/PORT1", true, needed, "", true},
        {"a missing folder is judged where it would be made", [](const fs::path&) {}, "run/PORT1", false, needed, "",
         false},
        {"a file in its place", [](const fs::path& d) { WriteBytes(d / "run", "x"); }, "run", true, needed,
         "'@/run' is a file, not a folder", false},
        {"a file in the place of a folder above it", [](const fs::path& d) { WriteBytes(d / "run", "x"); },
         "run/PORT1", true, needed, "the folder '@/run/PORT1' cannot be made: '@/run' is a file, not a folder", false},
        {"the same, not made", [](const fs::path& d) { WriteBytes(d / "run", "x"); }, "run/PORT1", false, needed,
         "the folder '@/run/PORT1' cannot be made: '@/run' is a file, not a folder", false},
        {"too little room", [](const fs::path& d) { fs::create_directories(d / "logs"); }, "logs", false, more,
         "the folder '@/logs' has * MB free; the station needs 4398046511104 MB to keep its records", true},
        {"too little room where it would be made", [](const fs::path&) {}, "run/PORT1", false, more,
         "the folder '@/run/PORT1' has * MB free; the station needs 4398046511104 MB to keep its records", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshTestFolder();
        c.prepare(dir);
        const std::string folder = (dir / c.folder).string();
        std::string want = c.problem;
        for (size_t at = want.find('@'); at != std::string::npos; at = want.find('@'))
            want.replace(at, 1, dir.string());
        std::string got = RecordFolderProblem(folder, c.create, c.minFree);
        // The free room is the machine's: only its place in the text is checked.
        if (const size_t star = want.find('*'); star != std::string::npos) {
            const size_t end = got.find(" MB free", star);
            ASSERT_NE(end, std::string::npos) << got;
            EXPECT_EQ(got.substr(0, star), want.substr(0, star));
            EXPECT_EQ(got.substr(end), want.substr(star + 1));
        } else {
            EXPECT_EQ(got, want);
        }
        EXPECT_EQ(fs::is_directory(folder), c.existsAfter);
    }
}

TEST(RecordFolders, TheFirstFolderWithAProblemIsNamed) {
    const fs::path dir = FreshTestFolder();
    WriteBytes(dir / "b", "x");
    WriteBytes(dir / "c", "x");
    const std::vector<std::string> folders = {(dir / "a").string(), (dir / "b").string(), (dir / "c").string()};
    EXPECT_EQ(RecordFoldersProblem(folders, true), "'" + (dir / "b").string() + "' is a file, not a folder");
    EXPECT_TRUE(fs::is_directory(dir / "a"));
    EXPECT_EQ(RecordFoldersProblem({(dir / "a").string()}, false), "");
}

}  // namespace
}  // namespace nalor
