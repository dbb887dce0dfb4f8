// The screen font: chosen in the font dialog, applied to the running
// window, and kept in section "font" of "varn.ini" for the next screen.
#pragma once

#include "platform/platform.h"

void ProcessFontChange(HWND hWnd);
