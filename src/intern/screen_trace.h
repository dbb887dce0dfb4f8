// Trace lines of the terminal modules, written only while the screen trace
// level is non-zero. A macro keeps printf-style format checking.
#pragma once

#include "intern/intern.h"
#include "wdebug/wdebug.h"

#define SCREEN_TRACE(...)                                                                                              \
  do {                                                                                                                 \
    if (screen_dbglev)                                                                                                 \
      DBGWPrintf(__VA_ARGS__);                                                                                         \
  } while (0)
