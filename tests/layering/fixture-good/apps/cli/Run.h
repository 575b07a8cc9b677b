#pragma once
#include "sim/SimDrive.h"
#include "gui/Window.h"
#include "support/Helper.h"
