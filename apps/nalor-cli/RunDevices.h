#pragma once
// run's devices live in the programs' shared library; these names keep run's code as it is.
#include "common/StationDevices.h"

namespace nalor::cli {

using RunDevices = apps::StationDevices;
using apps::MakeRealDevices;
using apps::MakeSimDevices;
using apps::SimPlugPoint;
using apps::SimPlugPointOf;

}  // namespace nalor::cli
