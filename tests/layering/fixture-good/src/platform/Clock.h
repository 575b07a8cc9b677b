#pragma once
#include <cstdint>
#include "Bytes.h"
