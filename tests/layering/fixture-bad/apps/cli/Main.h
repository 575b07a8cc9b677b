#pragma once
#include "sim/SimX.h"
#include "gui/Window.h"
