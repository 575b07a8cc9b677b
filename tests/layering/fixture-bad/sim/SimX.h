#pragma once
#include "usb/UsbTree.h"
#include "transport/X.h"
#include "station/Y.h"
