#include "Settings.h"
#include "../llf/Run.h"
