// The settings a screen window is made from, as the open sequence fills
// them in for InitNewScreen.
#pragma once

#include "intern/intern.h"
#include "varn/config.h"

// 80 x 24, with this title, its keys and commands going to mainWindow (0:
// none), and Backspace sending BACKSPACE_BS (backspace 1) or BACKSPACE_DEL
// (0).
inline CONFIG ScreenConfig(char *title, HWND mainWindow = 0, int16_t backspace = 0) {
  CONFIG config{};
  config.title = title;
  config.hwndTel = mainWindow;
  config.width = SCREEN_COLUMNS;
  config.height = SCREEN_ROWS;
  config.backspace = backspace;
  return config;
}
