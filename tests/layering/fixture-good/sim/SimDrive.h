#pragma once
#include "SimNand.h"
#include "sim/SimBridge.h"
#include "platform/ScsiBackend.h"
#include "config/Settings.h"
#include "usb/UsbTree.h"
