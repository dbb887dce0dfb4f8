// The line store: the doubly linked list of lines that holds the scroll-back
// followed by the visible rows, a new record's lines and terminal state, and
// the primitives that find, add, trim and blank its lines.
#include "intern/intern.h"
#include "intern/screen_trace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

int16_t screen_dbglev = 0;
int16_t ScreenDumpSwitch = 0;

namespace {

// Takes back the line ScreenAddLineToEnd could not place.
int16_t DropNewLine(SCREEN *fpScr, HGLOBAL hNew) {
  // The caller must have released any lock and left the line unlinked. The count goes down because
  // ScreenAddLineToEnd raises it before it tries to link.
  GlobalFree(hNew);
  fpScr->numlines--;
  return 0;
}

} // namespace

HGLOBAL ScreenNewLine() {
  // A zero-filled block is already a blank line that belongs to no list.
  HGLOBAL h = GlobalAlloc(GHND, sizeof(SCREENLINE));
  if (!h) {
    SCREEN_TRACE("ScreenNewLine: unable to alloc\n");
    return 0;
  }
  // A trial lock: a block that cannot be locked is freed here rather than handed to a caller.
  if (!GlobalLock(h)) {
    SCREEN_TRACE("ScreenNewLine: unable to lock\n");
    GlobalFree(h);
    return 0;
  }
  GlobalUnlock(h);
  return h;
}

void ScreenSetupRecord(SCREEN *fpScr, const SCREENWINDOW *window, int width, int height) {
  fpScr->window = window;
  fpScr->width = static_cast<int16_t>(width);
  fpScr->height = static_cast<int16_t>(height);
  fpScr->x = fpScr->y = fpScr->Oldx = fpScr->Oldy = 0;
  fpScr->attrib = 0;
  fpScr->Rtop = 0;
  fpScr->Rbottom = SCREEN_ROWS - 1;
  fpScr->Rleft = 0;
  fpScr->Rright = SCREEN_COLUMNS - 1;
  fpScr->top = 0;
  fpScr->bottom = SCREEN_ROWS - 1;
  fpScr->maxwidth = SCREEN_COLUMNS;
  fpScr->allwidth = SCREEN_ALLWIDTH;
  fpScr->DECAWM = 0;
  fpScr->parmptr = fpScr->escflg = 0;
  // ScreenBuildLines leaves numlines alone, so the count covers lines added later and not those of
  // the first screen.
  fpScr->numlines = fpScr->scrollCount = 0;
  fpScr->maxlines = SCREEN_STORE_LINES;
  fpScr->cursorChar = ' ';
}

void ScreenFreeLines(HGLOBAL hLine) {
  while (hLine) {
    SCREENLINE *line = LockLine(hLine);
    // The link must be read before the block is freed. A line that cannot be locked gives 0, which
    // ends the walk.
    HGLOBAL next = line ? line->next : 0;
    if (line)
      GlobalUnlock(hLine);
    GlobalFree(hLine);
    hLine = next;
  }
}

// Appends height blank lines one by one, keeping the chain in locals. The record is written only
// once the whole chain stands, so a failure frees what was built, returns 0 and leaves the record
// as it was.
int16_t ScreenBuildLines(SCREEN *fpScr) {
  HGLOBAL first = 0, last = 0;
  for (int row = 0; row < fpScr->height; row++) {
    HGLOBAL hLine = ScreenNewLine();
    SCREENLINE *line = hLine ? LockLine(hLine) : nullptr;
    if (!line) {
      if (hLine)
        GlobalFree(hLine);
      ScreenFreeLines(first);
      return 0;
    }
    line->prev = last;
    line->next = 0;
    GlobalUnlock(hLine);
    if (last) {
      SCREENLINE *prevLine = LockLine(last);
      if (!prevLine) {
        // This line is not linked yet, so the walk from first would miss it.
        GlobalFree(hLine);
        ScreenFreeLines(first);
        return 0;
      }
      prevLine->next = hLine;
      GlobalUnlock(last);
    } else {
      first = hLine;
    }
    last = hLine;
  }
  // Screen and buffer share both ends, since there is no scroll-back yet.
  fpScr->screen_top = fpScr->buffer_top = first;
  fpScr->screen_bottom = fpScr->buffer_bottom = last;
  ScreenRebuildRows(fpScr);
  return 1;
}

void ScreenRowsInsert(SCREEN *fpScr, int row, HGLOBAL h) {
  // ScreenAddLineToEnd passes SCREEN_ROWS when it links after the last row; such a line joins the
  // list but not the table.
  if (row < 0 || row >= SCREEN_ROWS)
    return;
  // The last handle drops out of the table, though its line stays in the list. At the last row the
  // size is 0 and only the store below happens.
  std::memmove(fpScr->rows + row + 1, fpScr->rows + row, (SCREEN_ROWS - 1 - row) * sizeof(HGLOBAL));
  fpScr->rows[row] = h;
}

HGLOBAL GetLastLine(SCREEN *fpScr) {
  // Scans upward because the rows past the end of a short list hold 0.
  for (int row = SCREEN_ROWS - 1; row >= 0; row--)
    if (fpScr->rows[row])
      return fpScr->rows[row];
  return fpScr->screen_top;
}

// Follows the next links down from screen_top, so both must be right beforehand. Where a line has
// no successor, the row below it gets 0.
void ScreenRebuildRows(SCREEN *fpScr) {
  HGLOBAL h = fpScr->screen_top;
  for (int row = 0; row < SCREEN_ROWS; row++) {
    fpScr->rows[row] = h;
    SCREENLINE *line = LockLine(h);
    HGLOBAL next = line ? line->next : 0;
    if (line)
      GlobalUnlock(h);
    h = next;
  }
}

// Links a blank line after the line at row bottom, or after a fallback when that row is empty.
// Returns 1, or 0 with the list and the count as they were.
int16_t ScreenAddLineToEnd(SCREEN *fpScr) {
  SCREEN_TRACE("ScreenAddLineToEnd top=%d bottom=%d\n", fpScr->top, fpScr->bottom);
  HGLOBAL hNew = ScreenNewLine();
  if (!hNew) {
    SCREEN_TRACE("ScreenAddLineToEnd: unable to allocate new screenline\n");
    return 0;
  }
  fpScr->numlines++;
  SCREENLINE *newLine = LockLine(hNew);
  if (!newLine) {
    SCREEN_TRACE("ScreenAddLineToEnd: unable to lock new screenline\n");
    return DropNewLine(fpScr, hNew);
  }
  // The row of the line linked after, for the row table.
  int afterRow = fpScr->bottom;
  HGLOBAL hAfter = GetScreenLineFromY(fpScr, afterRow);
  if (!hAfter)
    hAfter = GetScreenLineFromY(fpScr, --afterRow);
  if (!hAfter) {
    hAfter = GetLastLine(fpScr);
    // Finds the row that holds the fallback line; the search settles on row 0 when no row holds
    // it.
    for (afterRow = SCREEN_ROWS - 1; afterRow > 0 && fpScr->rows[afterRow] != hAfter;)
      afterRow--;
  }
  if (!hAfter) {
    SCREEN_TRACE("ScreenAddLineToEnd bottom line and previous are NULL\n");
    GlobalUnlock(hNew);
    return DropNewLine(fpScr, hNew);
  }
  SCREENLINE *after = LockLine(hAfter);
  if (!after) {
    SCREEN_TRACE("Hosed in ScreenAddLineToEnd\n");
    GlobalUnlock(hNew);
    return DropNewLine(fpScr, hNew);
  }
  HGLOBAL hSuccessor = after->next;
  if (hSuccessor) {
    // The successor is locked before a link changes, so a failure here leaves the list whole.
    SCREENLINE *successor = LockLine(hSuccessor);
    if (!successor) {
      SCREEN_TRACE("Hosed in ScreenAddLineToEnd\n");
      GlobalUnlock(hAfter);
      GlobalUnlock(hNew);
      return DropNewLine(fpScr, hNew);
    }
    successor->prev = hNew;
    GlobalUnlock(hSuccessor);
  }
  newLine->next = hSuccessor;
  newLine->prev = hAfter;
  after->next = hNew;
  GlobalUnlock(hAfter);
  GlobalUnlock(hNew);
  // With bottom at 9 the new line takes row 10, and the old row 10 becomes row 11.
  ScreenRowsInsert(fpScr, afterRow + 1, hNew);
  if (hAfter == fpScr->screen_bottom) {
    fpScr->screen_bottom = hNew;
    SCREEN_TRACE("ScreenAddLineToEnd adjusted screen_bottom\n");
  }
  if (hAfter == fpScr->buffer_bottom) {
    fpScr->buffer_bottom = hNew;
    SCREEN_TRACE("ScreenAddLineToEnd adjusted buffer_bottom\n");
  }
  return 1;
}

// Keeps the list up to the line in the table's last row and frees what follows it. Returns 0 when
// that line cannot be locked.
int16_t ScreenDeleteLinesOffEnd(SCREEN *fpScr) {
  SCREEN_TRACE("ScreenDeleteLineOffEnd\n");
  HGLOBAL hLast = GetScreenLineFromY(fpScr, SCREEN_ROWS - 1);
  if (hLast && hLast == fpScr->screen_bottom)
    return 1;
  SCREENLINE *last = LockLine(hLast);
  if (!last) {
    SCREEN_TRACE("ScreenDeleteLinesOffEnd: unable to lock screenline\n");
    return 0;
  }
  // The tail is cut off and both bottoms are moved before the freeing starts, so neither names a
  // freed line if the loop stops early.
  HGLOBAL h = last->next;
  last->next = 0;
  GlobalUnlock(hLast);
  fpScr->screen_bottom = hLast;
  fpScr->buffer_bottom = hLast;
  while (h) {
    SCREENLINE *line = LockLine(h);
    if (!line) {
      SCREEN_TRACE("ScreenDeleteLinesOffEnd: unable to lock screenline\n");
      return 0;
    }
    HGLOBAL next = line->next;
    GlobalUnlock(h);
    GlobalFree(h);
    h = next;
  }
  return 1;
}

// The caller holds the lock. A negative x1 counts as 0; one past the end blanks nothing and still
// returns 0.
int16_t ScreenEraseLockedLine(SCREEN *fpScr, SCREENLINE *fpScrLine, int x1, int) {
  if (!fpScrLine)
    return -1;
  int first = std::max(x1, 0);
  // The end is inclusive, hence the + 1 below: with width 80, x1 78 and SCREEN_ALLWIDTH at least
  // 80, the 3 cells 78 to 80 are blanked.
  int last = std::min<int>(fpScr->width, SCREEN_ALLWIDTH);
  if (first <= last) {
    std::memset(fpScrLine->text + first, ' ', static_cast<size_t>(last - first + 1));
    std::memset(fpScrLine->attrib + first, 0, static_cast<size_t>(last - first + 1));
  }
  return 0;
}

// Blanks the cells beyond the record's width too and keeps the links, so the line can stay in the
// list. The handle comes back even when the lock fails.
HGLOBAL ScreenClearLine(SCREEN *, HGLOBAL hgScrLine) {
  SCREENLINE *line = LockLine(hgScrLine);
  if (line) {
    std::fill(line->text, line->text + SCREEN_CELLS, ' ');
    std::fill(line->attrib, line->attrib + SCREEN_CELLS, 0);
    GlobalUnlock(hgScrLine);
  }
  return hgScrLine;
}

int16_t ScreenDebugDump(SCREEN *fpScr, const char *context) {
  if (!ScreenDumpSwitch)
    return -1;
  DBGWPrintf("ScreenDebugDump:%s\n", context);
  DBGWPrintf("cursor=%d,%d buffer: %d->%d screen:%d->%d\n", fpScr->x, fpScr->y, fpScr->buffer_top, fpScr->buffer_bottom,
             fpScr->screen_top, fpScr->screen_bottom);
  HGLOBAL h = fpScr->screen_top;
  HGLOBAL before = 0;
  for (int row = 0; row < SCREEN_ROWS && h; row++) {
    SCREENLINE *line = LockLine(h);
    if (!line) {
      DBGWPrintf("NULL on LOCK for line[%d]\n", row);
      break;
    }
    // Row 0 is exempt: its prev may name a scroll-back line, which this walk has not visited.
    if (row > 0 && line->prev != before)
      DBGWPrintf("line[%d-%d] BAD PREV pointer\n", row, h);
    // The text is not terminated: print at most its cells.
    DBGWPrintf("line[%d-%d] prev=%d next=%d str=%.*s\n", row, h, line->prev, line->next, SCREEN_CELLS, line->text);
    before = h;
    HGLOBAL next = line->next;
    GlobalUnlock(h);
    h = next;
  }
  return 0;
}
