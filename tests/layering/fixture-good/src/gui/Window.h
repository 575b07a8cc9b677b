#pragma once
#include "station/Station.h"
#include "platform/UiPort.h"
