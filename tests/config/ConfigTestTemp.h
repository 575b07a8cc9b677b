#pragma once
// A fresh, empty folder per test under the test build's scratch area, and small file helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace nalor::testing {

inline std::filesystem::path FreshTestFolder() {
    const char* base = std::getenv("NALOR_TEST_TMP");
    std::filesystem::path root = base ? base : std::filesystem::temp_directory_path() / "nalor-test";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    std::filesystem::path dir = std::filesystem::absolute(root / name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A copy of the sample station folder's own files (settings, error list, configurations, code
// and parameter files) in a fresh folder "station" of the test's own.
inline std::filesystem::path FreshSampleStation() {
    const std::filesystem::path examples = std::filesystem::path(NALOR_SOURCE_DIR) / "examples";
    const std::filesystem::path station = FreshTestFolder() / "station";
    std::filesystem::create_directories(station);
    for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt", "ConfigFile", "LLF", "Param"})
        std::filesystem::copy(examples / item, station / item, std::filesystem::copy_options::recursive);
    return station;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace nalor::testing
