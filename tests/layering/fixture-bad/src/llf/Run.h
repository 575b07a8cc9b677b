#pragma once
#include "transport/X.h"
#include "tools/Tool.h"
#include "tests/support/Fake.h"
#include "extra/Thing.h"
