// The line scroll that feeds the scroll-back, and the trim of its oldest
// line.
#include "intern/intern.h"
#include "intern/screen_trace.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

void DeleteTopLine(SCREEN *fpScr) {
  HGLOBAL hTop = fpScr->buffer_top;
  if (hTop == fpScr->screen_top)
    return; // no scroll-back line to free
  SCREENLINE *top = LockLine(hTop);
  if (!top) {
    SCREEN_TRACE("Hosed in DeleteTopLine.\n");
    return;
  }
  HGLOBAL hNext = top->next;
  GlobalUnlock(hTop);
  SCREENLINE *next = LockLine(hNext);
  if (!next) {
    SCREEN_TRACE("Hosed in DeleteTopLine.\n");
    return;
  }
  next->prev = 0;
  GlobalUnlock(hNext);
  GlobalFree(hTop);
  fpScr->buffer_top = hNext;
  fpScr->numlines--;
}

namespace {

// Zeroes a line, as a new line is zero, in 16-byte stores laid out in line:
// a text flood recycles a line on every line feed, and the library's
// memset costs twice as much for so short a block.
void ZeroLine(SCREENLINE *line) {
  static_assert(sizeof *line >= 16, "the last store ends the line");
  auto *bytes = reinterpret_cast<char *>(line);
  const ScreenBytes16 zeros{};
#pragma GCC unroll 32
  for (size_t at = 0; at + 16 <= sizeof *line; at += 16)
    ScreenStoreBytes<16>(bytes + at, zeros);
  ScreenStoreBytes<16>(bytes + sizeof *line - 16, zeros);
}

// Takes the oldest scroll-back line out of the list and blanks it as a new
// line is blank; returns it locked (its handle in *hTaken), or null when there
// is none or it cannot be locked.
SCREENLINE *TakeTopLine(SCREEN *fpScr, HGLOBAL *hTaken) {
  HGLOBAL hTop = fpScr->buffer_top;
  if (hTop == fpScr->screen_top)
    return nullptr;
  SCREENLINE *top = LockLine(hTop);
  if (!top)
    return nullptr;
  const HGLOBAL hNext = top->next;
  SCREENLINE *next = LockLine(hNext);
  if (!next) {
    GlobalUnlock(hTop);
    return nullptr;
  }
  next->prev = 0;
  GlobalUnlock(hNext);
  fpScr->buffer_top = hNext;
  ZeroLine(top);
  *hTaken = hTop;
  return top;
}

} // namespace

int ScreenScroll(SCREEN *fpScr) {
  HGLOBAL hTop = GetScreenLineFromY(fpScr, fpScr->top);
  HGLOBAL hBottom = GetScreenLineFromY(fpScr, fpScr->bottom);
  if (!hTop || !hBottom)
    return 0;
  const bool fullRegion = hTop == fpScr->screen_top;
  // The new blank line goes in under the region's bottom line, unless the
  // region is that one line. The bottom line and the one after it are
  // locked before the list changes, so a failed lock leaves it whole.
  const bool relink = fullRegion || hTop != hBottom;
  SCREENLINE *bottom = nullptr, *after = nullptr;
  HGLOBAL hAfter = 0;
  const auto releaseBottom = [&] {
    if (after)
      GlobalUnlock(hAfter);
    if (bottom)
      GlobalUnlock(hBottom);
  };
  if (relink) {
    bottom = LockLine(hBottom);
    // The region's bottom is the last line unless the region ends above
    // the last row.
    hAfter = bottom ? bottom->next : 0;
    after = hAfter ? LockLine(hAfter) : nullptr;
    if (!bottom || (hAfter && !after)) {
      releaseBottom();
      SCREEN_TRACE("ScreenScroll: Unable to lock buffer!\n");
      return 0;
    }
  }
  // A scroll that would push the scroll-back past its cap reuses the
  // oldest line, which would be freed, as the new blank line.
  HGLOBAL hNew = 0;
  SCREENLINE *newLine = nullptr;
  if (fullRegion && fpScr->numlines + 1 >= fpScr->maxlines)
    newLine = TakeTopLine(fpScr, &hNew);
  const bool reused = newLine != nullptr;
  if (fullRegion && !reused) {
    hNew = ScreenNewLine();
    if (!hNew) {
      releaseBottom();
      SCREEN_TRACE("ScreenScroll: Unable to allocate space!\n");
      return 0;
    }
    newLine = LockLine(hNew);
    if (!newLine) {
      releaseBottom();
      SCREEN_TRACE("ScreenScroll: Unable to lock buffer!\n");
      GlobalFree(hNew);
      return 0;
    }
    fpScr->numlines++;
  } else if (!fullRegion) {
    hNew = hTop;
    newLine = LockLine(hNew);
    if (!newLine) {
      releaseBottom();
      SCREEN_TRACE("ScreenScroll: Unable to lock buffer!\n");
      return 0;
    }
    if (relink) {
      // Unlink the region's top line from its neighbours.
      SCREENLINE *prev = LockLine(newLine->prev);
      SCREENLINE *next = LockLine(newLine->next);
      if (!prev || !next) {
        if (prev)
          GlobalUnlock(newLine->prev);
        if (next)
          GlobalUnlock(newLine->next);
        GlobalUnlock(hNew);
        releaseBottom();
        SCREEN_TRACE("ScreenScroll: Unable to lock buffer!\n");
        return 0;
      }
      prev->next = newLine->next;
      next->prev = newLine->prev;
      GlobalUnlock(newLine->prev);
      GlobalUnlock(newLine->next);
    }
    std::memset(newLine->text, ' ', SCREEN_CELLS);
    std::memset(newLine->attrib, 0, SCREEN_CELLS);
  }

  if (relink) {
    newLine->prev = hBottom;
    newLine->next = hAfter;
    bottom->next = hNew;
    if (after)
      after->prev = hNew;
    releaseBottom();
    if (hBottom == fpScr->buffer_bottom)
      fpScr->buffer_bottom = hNew;
    if (hBottom == fpScr->screen_bottom)
      fpScr->screen_bottom = hNew;
  }
  GlobalUnlock(hNew);

  // The row table names the line after the old top row.
  if (fullRegion)
    fpScr->screen_top = fpScr->rows[1];
  ScreenRowsScrollUp(fpScr, fullRegion ? 0 : fpScr->top, fpScr->bottom, hNew);

  fpScr->y = static_cast<int16_t>(std::min(fpScr->y + 1, fpScr->height - 1));

  // A counted scroll moves the whole window image at the next paint. That is
  // right only when the region reaches the last row; otherwise the rows below
  // it would move too, so the whole window is repainted instead. Scrolling by
  // more than a screen's height looks the same as by its height, so the count
  // stops there.
  if (fullRegion && fpScr->bottom >= SCREEN_ROWS - 1) {
    if (fpScr->scrollCount < fpScr->height)
      fpScr->scrollCount++;
  } else {
    ScreenInvalidateAll(fpScr);
  }

  if (reused)
    return 1; // the scroll-back stays at its cap: the scroll bar is as it was
  if (fpScr->numlines >= fpScr->maxlines)
    DeleteTopLine(fpScr);
  else
    fpScr->window->scrollBack(fpScr, fpScr->numlines);
  return 1;
}
