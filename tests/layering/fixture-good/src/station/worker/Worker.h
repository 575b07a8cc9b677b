#pragma once
#include "Queue.h"
#include "../../usb/Tree.h"
#include "llf/Run.h"
#include "station/Slot.h"
