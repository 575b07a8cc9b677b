#pragma once
#include <station/PortSlot.h>
#include "platform/Clock.h"
#include "config/Settings.h"
#include "transport/Opcodes.h"
// #include "station/PortSlot.h" (a comment line is not an include)
