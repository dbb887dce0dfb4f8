// The VT100 interpreter: host output into the screen record.
#pragma once

#include "intern/intern.h"

void ScreenEm(const char *c, int len, HGLOBAL hsScr);
int16_t ScreenEmChar(SCREEN *fpScr, unsigned char c);
