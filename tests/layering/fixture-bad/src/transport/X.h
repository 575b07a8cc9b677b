#pragma once
#include <gui/Window.h>
#include "platform/Clock.h"
  #  include "station/Y.h"
