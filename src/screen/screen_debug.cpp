#include "screen/screen_debug.h"

#include "screen/screen.h"
#include "wdebug/wdebug.h"

namespace {
// Set once the start-up step has run; cleared when the trace is switched
// on from off, so the next step starts the screen log again.
int16_t startup_done = 0;
} // namespace

void ScreenDebugStartup() {
  if (startup_done)
    return;
  startup_done = 1;
  if (screen_dbglev) {
    DBGWSetFilename("c:/tmp/screen.out");
    DBGWSetFlagsFromIni("debug", "varn.ini");
    DBGWStart(1);
    DBGWPrintf("SCREEN.DLL Debug is enabled\n");
  }
}

int ScreenDbgInit(int level) {
  if (screen_dbglev == 0)
    startup_done = 0;
  screen_dbglev = static_cast<int16_t>(level);
  ScreenDebugStartup();
  DBGWPrintf("SCREEN DEBUG SWITCHED TO LEVEL %d\n", level);
  return 0;
}
