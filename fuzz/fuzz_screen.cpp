// The terminal interpreter under hostile host output: each input is split
// into reads fed to ScreenEm on a fresh 80 x 24 screen, and after every read
// the line list, the cursor and the scrolling region must still hold.
// Run it with -detect_leaks=0 and QT_QPA_PLATFORM=offscreen: every input
// makes and destroys a window, whose libraries keep caches, and the check
// of live memory blocks below catches the screen's own leaks.
#include "emul/emul.h"
#include "intern/intern.h"
#include "platform/platform_test.h"
#include "screen/screen.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void Broken(const char *what, long value) {
  std::fprintf(stderr, "screen invariant broken: %s (%ld)\n", what, value);
  std::abort();
}

void Require(bool holds, const char *what, long value = 0) {
  if (!holds)
    Broken(what, value);
}

// One chain both ways from buffer_top to buffer_bottom, numlines lines
// before screen_top, then the 24 rows ending at screen_bottom, which the
// row table names in order; the cursor
// and the region on the screen; no block lost or leaked.
void CheckScreen(HGLOBAL hScr, int blocksBefore) {
  auto *scr = static_cast<SCREEN *>(GlobalLock(hScr));
  Require(scr != nullptr, "screen record locks");
  std::vector<HGLOBAL> chain;
  HGLOBAL prev = 0;
  for (HGLOBAL h = scr->buffer_top; h;) {
    Require(chain.size() < 400, "line chain ends", static_cast<long>(chain.size()));
    auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
    Require(line != nullptr, "line locks", static_cast<long>(chain.size()));
    Require(line->prev == prev, "prev agrees with next", static_cast<long>(chain.size()));
    chain.push_back(h);
    prev = h;
    h = line->next;
    GlobalUnlock(prev);
  }
  Require(prev == scr->buffer_bottom, "chain ends at buffer_bottom");
  Require(scr->numlines >= 0 && scr->numlines <= 149, "numlines within 0..149", scr->numlines);
  Require(chain.size() == static_cast<size_t>(scr->numlines + SCREEN_ROWS), "numlines + 24 lines in the chain",
          static_cast<long>(chain.size()));
  Require(chain[scr->numlines] == scr->screen_top, "screen_top follows numlines lines", scr->numlines);
  for (int row = 0; row < SCREEN_ROWS; row++)
    Require(scr->rows[row] == chain[scr->numlines + row], "row table names the row's line", row);
  Require(scr->screen_bottom == scr->buffer_bottom, "screen_bottom is the last line");
  Require(scr->maxwidth > 0 && scr->maxwidth <= SCREEN_ALLWIDTH, "maxwidth within a line", scr->maxwidth);
  Require(scr->x >= 0 && scr->x <= scr->maxwidth, "cursor column on the line", scr->x);
  Require(scr->y >= 0 && scr->y < SCREEN_ROWS, "cursor row on the screen", scr->y);
  Require(scr->top >= 0 && scr->top <= scr->bottom && scr->bottom < SCREEN_ROWS, "region on the screen",
          scr->top * 100L + scr->bottom);
  GlobalUnlock(hScr);
  Require(TestLiveBlocks() == blocksBefore + 1 + static_cast<int>(chain.size()), "no block lost or leaked",
          TestLiveBlocks() - blocksBefore);
}

void FreeScreen(HGLOBAL hScr) {
  auto *scr = static_cast<SCREEN *>(GlobalLock(hScr));
  for (HGLOBAL h = scr->buffer_top; h;) {
    auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
    HGLOBAL next = line->next;
    GlobalUnlock(h);
    GlobalFree(h);
    h = next;
  }
  DestroyWindow(scr->hWnd);
  GlobalUnlock(hScr);
  GlobalFree(hScr);
  ScreenList = 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  TestPlatformInit();
  ScreenLibInit(0);
  return 0;
}

// The first byte seeds the read lengths (1..32 bytes each); the rest is the
// host's output.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  ScreenList = 0;
  int blocksBefore = TestLiveBlocks();
  static char title[] = "fuzz";
  CONFIG cfg{};
  cfg.title = title;
  cfg.width = 80;
  cfg.height = 24;
  HGLOBAL hScr = InitNewScreen(&cfg);
  Require(hScr != 0, "screen made");
  CheckScreen(hScr, blocksBefore);
  unsigned seed = data[0];
  const char *bytes = reinterpret_cast<const char *>(data + 1);
  size_t left = size - 1;
  while (left > 0) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 32;
    if (n > left)
      n = left;
    ScreenEm(bytes, static_cast<int>(n), hScr);
    CheckScreen(hScr, blocksBefore);
    bytes += n;
    left -= n;
  }
  // Paint what the input left invalid, as the idle loop would.
  MSG msg;
  for (int i = 0; i < 100 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); i++)
    DispatchMessage(&msg);
  FreeScreen(hScr);
  return 0;
}
