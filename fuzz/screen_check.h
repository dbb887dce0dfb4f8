// What the fuzz targets that drive the terminal share: the invariants of a
// screen record, checked after every read, and the reset that puts a screen
// back as it was made, so that one screen serves every input.
#pragma once

#include "intern/intern.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

[[noreturn]] inline void ScreenBroken(const char *what, long value) {
  std::fprintf(stderr, "screen invariant broken: %s (%ld)\n", what, value);
  std::abort();
}

inline void ScreenRequire(bool holds, const char *what, long value = 0) {
  if (!holds)
    ScreenBroken(what, value);
}

// One chain both ways from buffer_top to buffer_bottom, numlines lines
// before screen_top, then the 24 rows ending at screen_bottom, which the
// row table names in order; the cursor and the region on the screen.
// Returns the number of lines.
inline int CheckScreenRecord(HGLOBAL hScr) {
  auto *scr = static_cast<SCREEN *>(GlobalLock(hScr));
  ScreenRequire(scr != nullptr, "screen record locks");
  std::vector<HGLOBAL> chain;
  HGLOBAL prev = 0;
  for (HGLOBAL h = scr->buffer_top; h;) {
    ScreenRequire(chain.size() < 400, "line chain ends", static_cast<long>(chain.size()));
    auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
    ScreenRequire(line != nullptr, "line locks", static_cast<long>(chain.size()));
    ScreenRequire(line->prev == prev, "prev agrees with next", static_cast<long>(chain.size()));
    chain.push_back(h);
    prev = h;
    h = line->next;
    GlobalUnlock(prev);
  }
  ScreenRequire(prev == scr->buffer_bottom, "chain ends at buffer_bottom");
  ScreenRequire(scr->numlines >= 0 && scr->numlines <= 149, "numlines within 0..149", scr->numlines);
  ScreenRequire(chain.size() == static_cast<size_t>(scr->numlines + SCREEN_ROWS), "numlines + 24 lines in the chain",
                static_cast<long>(chain.size()));
  ScreenRequire(chain[scr->numlines] == scr->screen_top, "screen_top follows numlines lines", scr->numlines);
  for (int row = 0; row < SCREEN_ROWS; row++)
    ScreenRequire(scr->rows[row] == chain[scr->numlines + row], "row table names the row's line", row);
  ScreenRequire(scr->screen_bottom == scr->buffer_bottom, "screen_bottom is the last line");
  ScreenRequire(scr->maxwidth > 0 && scr->maxwidth <= SCREEN_ALLWIDTH, "maxwidth within a line", scr->maxwidth);
  ScreenRequire(scr->x >= 0 && scr->x <= scr->maxwidth, "cursor column on the line", scr->x);
  ScreenRequire(scr->y >= 0 && scr->y < SCREEN_ROWS, "cursor row on the screen", scr->y);
  ScreenRequire(scr->top >= 0 && scr->top <= scr->bottom && scr->bottom < SCREEN_ROWS, "region on the screen",
                scr->top * 100L + scr->bottom);
  GlobalUnlock(hScr);
  return static_cast<int>(chain.size());
}

// Back to the screen as it was made (made: its record then): the
// scroll-back lines freed, the 24 rows blank and named by the row table,
// every other field of the record as it was, and the scroll bar at its
// start. The window image keeps what it showed; a paint redraws what the
// next input makes invalid.
inline void ResetScreen(HGLOBAL hScr, const SCREEN &made) {
  auto *scr = static_cast<SCREEN *>(GlobalLock(hScr));
  for (HGLOBAL h = scr->buffer_top; h != scr->screen_top;) {
    auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
    HGLOBAL next = line->next;
    GlobalUnlock(h);
    GlobalFree(h);
    h = next;
  }
  SCREEN fresh = made;
  int row = 0;
  for (HGLOBAL h = scr->screen_top; h; row++) {
    auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
    HGLOBAL next = line->next;
    std::memset(&line->width, 0, sizeof(SCREENLINE) - offsetof(SCREENLINE, width));
    if (h == scr->screen_top)
      line->prev = 0;
    GlobalUnlock(h);
    if (row < SCREEN_ROWS)
      fresh.rows[row] = h;
    h = next;
  }
  fresh.screen_top = fresh.buffer_top = scr->screen_top;
  fresh.screen_bottom = fresh.buffer_bottom = scr->screen_bottom;
  *scr = fresh;
  SetScrollRange(scr->hWnd, SB_VERT, 0, 1, FALSE);
  SetScrollPos(scr->hWnd, SB_VERT, 0, TRUE);
  GlobalUnlock(hScr);
}

// Runs what the queue holds, paints included, as the idle loop would.
inline void RunQueue() {
  MSG msg;
  for (int i = 0; i < 100 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); i++)
    DispatchMessage(&msg);
}

// True for one input in every `in`, chosen by a hash of the whole input so
// that inputs made from a chosen one by small changes mostly are not: for
// work that costs as much as a few hundred reads, such as a paint.
inline bool ChosenInput(const uint8_t *data, size_t size, uint32_t in) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; i++)
    hash = (hash ^ data[i]) * 16777619u;
  return hash % in == 0;
}
