// A session's settings for its screen window, filled in by the open
// sequence and handed to InitNewScreen.
#pragma once

#include "platform/platform.h"

struct CONFIG {
  char *title;       // screen window title
  char *sessionName; // the host to connect to
  HWND hwndTel;      // the main window
  int16_t height;    // 24
  int16_t width;     // 80
  int16_t backspace; // 1: Backspace sends BACKSPACE_BS; 0: BACKSPACE_DEL
};
