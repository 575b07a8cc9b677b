#pragma once
// The checks of 'nalor-cli doctor': what stands between this PC and its drives, one line per
// check with what was found and what to do.
#include <string>
#include <vector>

#include "platform/NodeAccess.h"

namespace nalor::cli {

// Where the packaged files put the settings the hints name.
inline constexpr const char* kUdevRuleFile = "/usr/lib/udev/rules.d/70-nalor-bridges.rules";
inline constexpr const char* kQuirkFile = "/etc/modprobe.d/nalor-uas-quirks.conf";
inline constexpr const char* kStationGroup = "ssdstation";

enum class CheckLevel { Ok, Warn, Fail };

struct CheckLine {
    CheckLevel level = CheckLevel::Ok;
    std::string subject;  // "sg driver", "drive 2-1 (05e3:0731)", "station lock"
    std::string found;
    std::string fix;      // what to do; "" for OK lines
};

struct DoctorInputs {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
    std::string station = ".";
    std::string procLocks = "/proc/locks";
    UserIdentity who;  // whose access to the nodes is judged
};

std::vector<CheckLine> RunDoctorChecks(const DoctorInputs& in);

// "FAIL  subject: found; fix: what to do", one line.
std::string FormatCheckLine(const CheckLine& line);

}  // namespace nalor::cli
