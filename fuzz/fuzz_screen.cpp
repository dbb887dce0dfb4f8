// The terminal interpreter under hostile host output: each input is split
// into reads fed to ScreenEm on an 80 x 24 screen, and after every read the
// line list, the cursor and the scrolling region must still hold, and no
// memory block may be lost or leaked. One screen serves every input: it is
// put back as it was made before each, and painted for one input in
// thirty-two, so that an input costs the interpreter's work, not a window's.
// Run it with QT_QPA_PLATFORM=offscreen.
#include "emul/emul.h"
#include "fuzz/screen_check.h"
#include "platform/platform_test.h"
#include "screen/screen.h"
#include "support/screen_config.h"

#include <cstdint>

namespace {

HGLOBAL hScr = 0;
SCREEN made{};        // the record as InitNewScreen left it
int blocksBefore = 0; // live blocks before the screen was made

void CheckScreen() {
  int lines = CheckScreenRecord(hScr);
  ScreenRequire(TestLiveBlocks() == blocksBefore + 1 + lines, "no block lost or leaked",
                TestLiveBlocks() - blocksBefore);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  TestPlatformInit();
  ScreenLibInit(0);
  blocksBefore = TestLiveBlocks();
  static char title[] = "fuzz";
  CONFIG cfg = ScreenConfig(title);
  hScr = InitNewScreen(&cfg);
  ScreenRequire(hScr != 0, "screen made");
  made = *static_cast<SCREEN *>(GlobalLock(hScr));
  GlobalUnlock(hScr);
  RunQueue();
  CheckScreen();
  return 0;
}

// The first byte seeds the read lengths (1..32 bytes each); the rest is the
// host's output. A chosen input is painted halfway through and at its end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  ResetScreen(hScr, made);
  bool paints = ChosenInput(data, size, 32);
  unsigned seed = data[0];
  const char *bytes = reinterpret_cast<const char *>(data + 1);
  size_t left = size - 1;
  size_t halfway = left / 2;
  while (left > 0) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 32;
    if (n > left)
      n = left;
    ScreenEm(bytes, static_cast<int>(n), hScr);
    CheckScreen();
    if (paints && left > halfway && left - n <= halfway)
      RunQueue();
    bytes += n;
    left -= n;
  }
  if (paints)
    RunQueue();
  return 0;
}
