#pragma once
// Whether the station can keep its records in a folder before it starts a drive: the folder
// must be a folder (no file in its place or in the place of a folder above it), this process
// must be able to create files in it, and its file system must have room left. A drive is
// only formatted when the folders its log, result file and reports go to pass this check.
#include <cstdint>
#include <string>
#include <vector>

namespace nalor {

// The room a records folder must have left: a run log is small, but a file system this full
// loses logs and configuration saves soon.
inline constexpr uint64_t kRecordsFreeBytesMin = uint64_t(16) << 20;  // 16 MB

// "" when records can be kept in folder; otherwise one line naming the folder and why not:
//   "'<folder>' is a file, not a folder"
//   "the folder '<folder>' cannot be made: '<path>' is a file, not a folder"
//   "the folder '<folder>' cannot be made: <system error text>"
//   "the folder '<folder>' cannot be made in '<parent>': <system error text>"
//   "the folder '<folder>' cannot be written: <system error text>"
//   "the folder '<folder>' has <n> MB free; the station needs <m> MB to keep its records"
// With create, a missing folder is made with its parents. Without it, a missing folder is
// judged by the nearest folder above it that exists, where it would be made.
std::string RecordFolderProblem(const std::string& folder, bool create, uint64_t minFreeBytes = kRecordsFreeBytesMin);

// The first problem among folders, in their order; "" when there is none.
std::string RecordFoldersProblem(const std::vector<std::string>& folders, bool create,
                                 uint64_t minFreeBytes = kRecordsFreeBytesMin);

}  // namespace nalor
