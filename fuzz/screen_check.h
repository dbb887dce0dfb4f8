// What the fuzz targets that drive the terminal share: the invariants of a
// screen record, checked after every read, and the reset that puts a screen
// back as it was made, so that one screen serves every input.
#pragma once

#include "intern/intern.h"
#include "platform/platform.h"
#include "support/screen_lines.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

[[noreturn]] inline void ScreenBroken(const char *what, long value) {
  std::fprintf(stderr, "screen invariant broken: %s (%ld)\n", what, value);
  std::abort();
}

inline void ScreenRequire(bool holds, const char *what, long value = 0) {
  if (!holds)
    ScreenBroken(what, value);
}

// The line list and its row table (see LineListBroken); the cursor and
// the region on the screen. Returns the number of lines.
inline int CheckScreenRecord(HGLOBAL hScr) {
  auto *scr = static_cast<SCREEN *>(GlobalLock(hScr));
  ScreenRequire(scr != nullptr, "screen record locks");
  int lines = 0;
  const std::string broken = LineListBroken(scr, &lines);
  ScreenRequire(broken.empty(), broken.c_str());
  ScreenRequire(scr->maxwidth > 0 && scr->maxwidth <= SCREEN_ALLWIDTH, "maxwidth within a line", scr->maxwidth);
  ScreenRequire(scr->x >= 0 && scr->x <= scr->maxwidth, "cursor column on the line", scr->x);
  ScreenRequire(scr->y >= 0 && scr->y < SCREEN_ROWS, "cursor row on the screen", scr->y);
  ScreenRequire(scr->top >= 0 && scr->top <= scr->bottom && scr->bottom < SCREEN_ROWS, "region on the screen",
                scr->top * 100L + scr->bottom);
  GlobalUnlock(hScr);
  return lines;
}

// Back to the screen as it was made (made: its record then): the
// scroll-back lines freed, the 24 rows blank and named by the row table,
// every other field of the record as it was, and the scroll bar at its
// start. The window image keeps what it showed; a paint redraws what the
// next input makes invalid.
inline void ResetScreen(HGLOBAL hScr, const SCREEN &made) {
  auto *scr = static_cast<SCREEN *>(GlobalLock(hScr));
  for (int lines = scr->numlines; lines > 0; lines--)
    DeleteTopLine(scr);
  SCREEN fresh = made;
  int row = 0;
  for (HGLOBAL h : LineChain(scr->screen_top)) {
    auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
    std::memset(&line->width, 0, sizeof(SCREENLINE) - offsetof(SCREENLINE, width));
    GlobalUnlock(h);
    if (row < SCREEN_ROWS)
      fresh.rows[row++] = h;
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
