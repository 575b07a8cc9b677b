#pragma once
// The symbolic name of an errno value ("EIO"), for records read by people and programs.
#include <string>

namespace nalor {

// "EIO" for EIO; "errno 1234" for a value the C library has no name for.
std::string ErrnoName(int error);

}  // namespace nalor
