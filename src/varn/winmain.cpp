#include "platform/platform.h"

// The program proper is not built yet: start-up does nothing.
int WinMain(HINSTANCE, HINSTANCE, const char *, int) { return 0; }
