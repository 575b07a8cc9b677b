#pragma once
#include "sim/SimDrive.h"
