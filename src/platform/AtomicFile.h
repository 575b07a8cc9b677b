#pragma once
// Files the station rewrites are replaced whole: the new bytes go to a temporary file in the
// same folder, are flushed to the disk and renamed over the old file. A reader, another
// station or a crash meets the old file or the new one, never a part of either; a write that
// fails (a full disk) leaves the old file as it was and removes its temporary file.
#include <string>
#include <string_view>

namespace nalor {

// 0 when path now holds exactly bytes; otherwise the errno of the step that failed (ENOSPC
// for a full disk, EDQUOT, EIO, EACCES, ...), and path is unchanged. A path that is a
// symbolic link has its target replaced, the link stays. An existing file keeps its
// permission bits (and its owner and group as far as this process may set them); a new one
// gets 0666 less the umask. The temporary file is
// "<folder>/.<name>.<pid>.<n>.tmp"; a process killed while writing may leave one behind,
// never a damaged file.
int WriteFileWhole(const std::string& path, std::string_view bytes);

// The system's text for such an error ("No space left on device").
std::string FileErrorText(int error);

}  // namespace nalor
