// Editing operations on a screen: backspace, tab and carriage return, index
// and reverse index, line and character insertion and deletion, erasing,
// writing runs, tab stops, the saved cursor, and the repaint requests that
// follow each change.
#include "intern/intern.h"
#include "intern/screen_trace.h"

#include <algorithm>
#include <cstring>

namespace {

// Highest column that writes may reach, kept inside the cells of a line.
int WritableWidth(const SCREEN *fpScr) {
  // maxwidth is a column index, not a count: 79 means 80 writable columns. The upper bound of 132
  // is the last index of text and attrib, so maxwidth + 1 cells fit in a line.
  return std::clamp<int>(fpScr->maxwidth, 0, SCREEN_ALLWIDTH);
}

int LastCell(const SCREEN *fpScr) {
  return std::clamp<int>(fpScr->allwidth, 0, SCREEN_ALLWIDTH);
}

// Blanks cells first..last of row `row` and asks for the repaint of columns
// first..repaintLast.
void BlankRowCells(SCREEN *fpScr, int row, int first, int last, int repaintLast) {
  // A row without a line, or one that cannot be locked, is left alone and asks for no repaint.
  // last and repaintLast are separate because callers may blank a cell beyond the columns shown.
  HGLOBAL h = GetScreenLineFromY(fpScr, row);
  SCREENLINE *line = LockLine(h);
  if (!line)
    return;
  ScreenBlankCells(line, first, last);
  GlobalUnlock(h);
  ScreenInvalidateCells(fpScr, first, repaintLast, row, row);
}

int RowOrCursor(const SCREEN *fpScr, int s) {
  // A negative s stands for the cursor's row; the result is not checked against the screen, which
  // GetScreenLineFromY does by giving no line.
  return s < 0 ? fpScr->y : s;
}

constexpr int TAB_WIDTH = 8;

} // namespace

// The repaint is asked for before x changes, so it covers the cell the cursor leaves. At column 0
// the cursor stays; it does not go back to the row above.
void ScreenBackspace(SCREEN *fpScr) {
  ScreenInvalidateCells(fpScr, fpScr->x, fpScr->x, fpScr->y, fpScr->y);
  if (fpScr->x > 0)
    fpScr->x--;
}

void ScreenTab(SCREEN *fpScr) {
  // Distance to the next multiple of 8: x = 10 gives 8 - 2 = 6 and leads to column 16, while x =
  // 16 gives a whole 8.
  int numSpaces = TAB_WIDTH - fpScr->x % TAB_WIDTH;
  if (fpScr->x + numSpaces >= fpScr->width) {
    ScreenScroll(fpScr);
    // The columns left on the row are taken off the distance. At width 80 and x = 75 the distance
    // is 5 and so is the rest of the row, so the cursor ends at column 0.
    numSpaces -= fpScr->width - fpScr->x;
    fpScr->x = 0;
  }
  const int first = std::clamp<int>(fpScr->x, 0, SCREEN_ALLWIDTH);
  // Keeps first + numSpaces within SCREEN_CELLS, which bounds the loop below as well as the copy
  // into span.
  numSpaces = std::clamp(numSpaces, 0, SCREEN_CELLS - first);
  HGLOBAL h = GetScreenLineFromY(fpScr, fpScr->y);
  SCREENLINE *line = LockLine(h);
  if (!line)
    return;
  bool pastWritten = false;
  for (int col = first; col < first + numSpaces; col++) {
    // Cells before the first 0 keep their text, since a tab only passes over them. From that 0 on,
    // the rest of the span becomes spaces.
    pastWritten = pastWritten || line->text[col] == 0;
    if (pastWritten)
      line->text[col] = ' ';
  }
  // The text is copied so that the line can be unlocked before the window is asked to draw it.
  char span[SCREEN_CELLS];
  std::memcpy(span, line->text + first, numSpaces);
  GlobalUnlock(h);
  fpScr->x = static_cast<int16_t>(first + numSpaces);
  if (numSpaces == 0)
    return;
  // While scrolls wait for the next paint the image still shows the old
  // rows, so the span is left to that paint.
  if (fpScr->scrollCount > 0) {
    ScreenInvalidateCells(fpScr, first, first + numSpaces - 1, fpScr->y, fpScr->y);
    return;
  }
  fpScr->window->drawText(fpScr, first, fpScr->y, span, numSpaces);
}

void ScreenIndex(SCREEN *fpScr) {
  // Only the bottom margin scrolls. A cursor below the region moves down as far as row 23 and then
  // stays there without scrolling.
  if (fpScr->y == fpScr->bottom) {
    ScreenScroll(fpScr);
    fpScr->y = fpScr->bottom;
  } else if (fpScr->y < SCREEN_ROWS - 1) {
    fpScr->y++;
  }
  MoveCursor(fpScr);
}

// The mirror of ScreenIndex: at the top margin a blank line is put in at the cursor's row,
// elsewhere the cursor goes up one and stops at row 0. No repaint is asked for when only the
// cursor moves.
void ScreenRevIndex(SCREEN *fpScr) {
  if (fpScr->y == fpScr->top)
    ScreenInsertLine(fpScr, fpScr->y);
  else if (fpScr->y > 0)
    fpScr->y--;
}

// Carries out a wrap that is still pending: with autowrap on, x may stand one past maxwidth, so at
// maxwidth 79 an x of 80 becomes column 0 of the next row. ScreenIndex may scroll, so callers look
// up their line only afterwards, by the row returned in yp.
void ScreenWrapNow(SCREEN *fpScr, int16_t *xp, int16_t *yp) {
  if (fpScr->x > fpScr->maxwidth) {
    fpScr->x = 0;
    ScreenIndex(fpScr);
  }
  *xp = fpScr->x;
  *yp = fpScr->y;
}

// Links a blank line in front of the one at row s. Both neighbours are locked and the new line is
// made before a link is changed, so a failure on the way leaves the list as it was.
void ScreenInsertLine(SCREEN *fpScr, int s) {
  SCREEN_TRACE("ScreenInsertLine %d\n", s);
  s = RowOrCursor(fpScr, s);
  HGLOBAL hAt = GetScreenLineFromY(fpScr, s);
  if (!hAt)
    return;
  SCREENLINE *at = LockLine(hAt);
  if (!at)
    return;
  HGLOBAL hPrev = at->prev;
  SCREENLINE *prev = nullptr;
  // No previous line is fine, as at the head of the buffer; one that exists but cannot be locked
  // ends the insertion.
  if (hPrev && !(prev = LockLine(hPrev))) {
    GlobalUnlock(hAt);
    return;
  }
  HGLOBAL hNew = ScreenNewLine();
  SCREENLINE *newLine = LockLine(hNew);
  if (!newLine) {
    // A line that was made but cannot be locked belongs to no list yet, so it has to be freed
    // here.
    if (hNew)
      GlobalFree(hNew);
    if (prev)
      GlobalUnlock(hPrev);
    GlobalUnlock(hAt);
    return;
  }
  SCREEN_TRACE("ScreenInsertLine: new line = %d\n", hNew);
  newLine->prev = hPrev;
  newLine->next = hAt;
  at->prev = hNew;
  if (prev) {
    prev->next = hNew;
    GlobalUnlock(hPrev);
  }
  GlobalUnlock(hNew);
  GlobalUnlock(hAt);
  // Without this the new line would sit above the screen as scroll-back, and the row table would
  // no longer match a walk from screen_top.
  if (hAt == fpScr->screen_top)
    fpScr->screen_top = hNew;
  if (hAt == fpScr->buffer_top)
    fpScr->buffer_top = hNew;
  // The table can be shifted in place only for a real row. Row 24, which names the bottom line,
  // also gets this far and needs the rebuild.
  if (s >= 0 && s < SCREEN_ROWS)
    ScreenRowsInsert(fpScr, s, hNew);
  else
    ScreenRebuildRows(fpScr);
  ScreenDeleteLinesOffEnd(fpScr);
  ScreenInvalidateAll(fpScr);
}

void ScreenInsLines(SCREEN *fpScr, int n, int s) {
  SCREEN_TRACE("ScreenInsLines (n=%d s=%d)", n, s);
  ScreenDebugDump(fpScr, "ScreenInsLines START");
  // Once rows s..23 are blank, further insertions change nothing.
  int limit = std::max(SCREEN_ROWS - RowOrCursor(fpScr, s), 1);
  // Each insertion at s pushes the earlier ones down, so s = 20 needs at most 24 - 20 = 4. A count
  // of zero or less inserts nothing.
  n = std::min(n, limit);
  for (int i = 0; i < n; i++)
    ScreenInsertLine(fpScr, s);
  ScreenDebugDump(fpScr, "ScreenInsLines END");
  ScreenInvalidateAll(fpScr);
}

// Blank lines are added at the end of the list first, then the block s..s+n-1 is unlinked, the row
// table rebuilt and the block freed. A row below the bottom margin or a count under 1 changes
// nothing.
void ScreenDelLines(SCREEN *fpScr, int n, int s) {
  SCREEN_TRACE("ScreenDelLines: n=%d s=%d\n", n, s);
  s = RowOrCursor(fpScr, s);
  const int bottom = fpScr->bottom;
  if (s > bottom || n < 1)
    return;
  // Cuts the count at the bottom margin: s = 20, n = 10 and bottom = 23 leave n = 4.
  if (s + n - 1 > bottom)
    n = bottom - s + 1;
  SCREEN_TRACE("ScreenDelLines: %d %d %d %d\n", GetScreenLineFromY(fpScr, s), GetScreenLineFromY(fpScr, s + n - 1),
               GetScreenLineFromY(fpScr, bottom), GetScreenLineFromY(fpScr, bottom + 1));
  ScreenDebugDump(fpScr, "ScreenDelLines START");

  // Without all the blank lines wanted, delete only as many as were had, so
  // the screen keeps its 24 rows.
  int added = 0;
  while (added < n && ScreenAddLineToEnd(fpScr))
    added++;
  n = added;
  if (n == 0)
    return;

  HGLOBAL hFirst = GetScreenLineFromY(fpScr, s);
  HGLOBAL hLast = GetScreenLineFromY(fpScr, s + n - 1);
  // Both ends are locked before a link changes. For n = 1 they are the same block, locked twice
  // and so unlocked twice below.
  SCREENLINE *first = LockLine(hFirst);
  SCREENLINE *last = first ? LockLine(hLast) : nullptr;
  if (!last) {
    // The block cannot be reached: drop the blank lines again instead.
    if (first)
      GlobalUnlock(hFirst);
    ScreenDeleteLinesOffEnd(fpScr);
    fpScr->numlines -= n;
    return;
  }
  HGLOBAL hPrev = first->prev;
  HGLOBAL hNext = last->next;
  // ScreenFreeLines frees a line and all that follow it, so the block must be cut off here or the
  // rest of the screen would go with it.
  last->next = 0;
  GlobalUnlock(hLast);
  GlobalUnlock(hFirst);
  SCREEN_TRACE("ScreenDelLines: hNext=%d hPrev=%d\n", hNext, hPrev);
  if (SCREENLINE *prev = LockLine(hPrev)) {
    prev->next = hNext;
    GlobalUnlock(hPrev);
  }
  if (SCREENLINE *next = LockLine(hNext)) {
    next->prev = hPrev;
    GlobalUnlock(hNext);
  }
  // The list's heads must move off the block before the rebuild, which walks from screen_top, and
  // before the block is freed.
  if (hFirst == fpScr->screen_top)
    fpScr->screen_top = hNext;
  if (hFirst == fpScr->buffer_top)
    fpScr->buffer_top = hNext;
  ScreenRebuildRows(fpScr);
  ScreenDebugDump(fpScr, "ScreenDelLines UNHOOKED");

  ScreenFreeLines(hFirst);
  fpScr->numlines -= n;
  ScreenDebugDump(fpScr, "ScreenDelLines DELETED");

  for (int row = bottom - n + 1; row <= bottom; row++) {
    ScreenELO(fpScr, row);
    ScreenEraseLine(fpScr, row);
  }
  ScreenDebugDump(fpScr, "ScreenDelLines END");
  ScreenInvalidateAll(fpScr);
}

// Closes the gap by moving the rest of the row left. With maxwidth 79, the cursor at 10 and x = 3,
// the 67 cells 13..79 move to 10..76, and blanking starts at 77.
void ScreenDelChars(SCREEN *fpScr, int x) {
  int16_t cx, cy;
  ScreenWrapNow(fpScr, &cx, &cy);
  const int maxwidth = WritableWidth(fpScr);
  const int count = std::clamp(x, 0, maxwidth);
  const int col0 = std::clamp<int>(cx, 0, maxwidth);
  HGLOBAL h = GetScreenLineFromY(fpScr, cy);
  SCREENLINE *line = LockLine(h);
  if (!line)
    return;
  if (col0 <= maxwidth - count) {
    int moved = maxwidth - count - col0 + 1;
    std::memmove(line->text + col0, line->text + col0 + count, moved);
    std::memmove(line->attrib + col0, line->attrib + col0 + count, moved);
  }
  // When the count reaches past the end of the row nothing was moved, and blanking starts at the
  // cursor: column 78 with count 5 gives max(75, 78) = 78. It runs on to allwidth, beyond
  // maxwidth.
  ScreenBlankCells(line, std::max(maxwidth - count + 1, col0), LastCell(fpScr));
  GlobalUnlock(h);
  ScreenInvalidateCells(fpScr, col0, fpScr->width - 1, cy, cy);
}

// Opens a gap at the cursor without wrapping first or moving the cursor. With maxwidth 79, column
// 10 and x = 3, cells 10..76 move to 13..79 and the old 77..79 are lost. Returns -1 when the row's
// line cannot be locked.
int16_t ScreenInsChar(SCREEN *fpScr, int x) {
  HGLOBAL h = GetScreenLineFromY(fpScr, fpScr->y);
  SCREENLINE *line = LockLine(h);
  if (!line)
    return -1;
  const int maxwidth = WritableWidth(fpScr);
  const int count = std::clamp(x, 0, maxwidth + 1);
  const int col0 = std::clamp<int>(fpScr->x, 0, maxwidth);
  if (col0 <= maxwidth - count) {
    int moved = maxwidth - count - col0 + 1;
    std::memmove(line->text + col0 + count, line->text + col0, moved);
    std::memmove(line->attrib + col0 + count, line->attrib + col0, moved);
  }
  // Stops at maxwidth, so cells beyond it are untouched; a count of 0 gives an empty range.
  ScreenBlankCells(line, col0, std::min(col0 + count - 1, maxwidth));
  GlobalUnlock(h);
  ScreenInvalidateCells(fpScr, col0, fpScr->width - 1, fpScr->y, fpScr->y);
  return 0;
}

// start must point into the text of the cursor's row, because the column is worked out from that
// pointer. With any other pointer, or with VSIDC set, nothing changes.
void ScreenInsString(SCREEN *fpScr, int len, char *start) {
  if (fpScr->VSIDC)
    return;
  HGLOBAL h = GetScreenLineFromY(fpScr, fpScr->y);
  SCREENLINE *line = LockLine(h);
  if (!line)
    return;
  // The run's characters are already in the row; give them the attribute.
  if (start >= line->text && start < line->text + SCREEN_CELLS) {
    int col0 = static_cast<int>(start - line->text);
    int count = std::clamp(len, 0, SCREEN_CELLS - col0);
    std::memset(line->attrib + col0, static_cast<unsigned char>(fpScr->attrib), count);
    GlobalUnlock(h);
    ScreenInvalidateCells(fpScr, col0, fpScr->width - 1, fpScr->y, fpScr->y);
    return;
  }
  GlobalUnlock(h);
}

void ScreenDraw(SCREEN *fpScr, int x, int y, int a, int len, const char *c) {
  HGLOBAL h = GetScreenLineFromY(fpScr, y);
  SCREENLINE *line = LockLine(h);
  if (!line) {
    SCREEN_TRACE("ScreenDraw ... should this be used?\n");
    SCREEN_TRACE("ScreenDraw:fpScrLine==NULL\n");
    return;
  }
  SCREEN_TRACE("ScreenDraw ... should this be used?\n");
  x = std::clamp(x, 0, SCREEN_ALLWIDTH);
  // Cuts the run at the end of the line's cells: from x = 130 at most 3 fit. It does not wrap to
  // the next row.
  len = std::clamp(len, 0, SCREEN_CELLS - x);
  SCREEN_TRACE("[x=%d len=%d c=%.*s]", x, len, len, c);
  // memmove, because c may point into this same line.
  std::memmove(line->text + x, c, len);
  std::memset(line->attrib + x, static_cast<unsigned char>(a), len);
  GlobalUnlock(h);
  if (len > 0)
    ScreenInvalidateCells(fpScr, x, x + len - 1, y, y);
}

void ScreenEraseToEOL(SCREEN *fpScr) {
  int16_t cx, cy;
  // A pending wrap is carried out first, so the erase then applies to the start of the next row
  // and the cursor moves there.
  ScreenWrapNow(fpScr, &cx, &cy);
  SCREEN_TRACE("[EraseEOL:%d]", cy);
  BlankRowCells(fpScr, cy, cx, fpScr->width, fpScr->width - 1);
}

void ScreenEraseToBOL(SCREEN *fpScr) {
  SCREEN_TRACE("ScreenEraseToBOL\n");
  int16_t cx, cy;
  ScreenWrapNow(fpScr, &cx, &cy);
  // The cursor's own cell is erased too.
  BlankRowCells(fpScr, cy, 0, cx, cx);
}

void ScreenEraseLine(SCREEN *fpScr, int s) {
  SCREEN_TRACE("ScreenEraseLine: %d\n", s);
  // Only a negative s goes through the wrap; a row given by number leaves the cursor where it is.
  // ScreenELO differs here, taking the cursor's row as it stands.
  if (s < 0) {
    int16_t cx, cy;
    ScreenWrapNow(fpScr, &cx, &cy);
    s = cy;
  }
  BlankRowCells(fpScr, s, 0, fpScr->width, fpScr->width - 1);
}

void ScreenELO(SCREEN *fpScr, int s) {
  SCREEN_TRACE("ScreenELO: %d\n", s);
  s = RowOrCursor(fpScr, s);
  HGLOBAL h = GetScreenLineFromY(fpScr, s);
  SCREENLINE *line = LockLine(h);
  if (!line)
    return;
  ScreenEraseLockedLine(fpScr, line, 0, s);
  GlobalUnlock(h);
  ScreenInvalidateCells(fpScr, 0, fpScr->allwidth - 1, s, s);
}

void ScreenEraseToEndOfScreen(SCREEN *fpScr) {
  SCREEN_TRACE("ScreenEraseToEndOfScreen START\n");
  int16_t cx, cy;
  // Wrapping here fixes cy before the loop uses it; ScreenEraseToEOL then finds the cursor already
  // wrapped and works on the same row.
  ScreenWrapNow(fpScr, &cx, &cy);
  ScreenEraseToEOL(fpScr);
  for (int row = cy + 1; row < SCREEN_ROWS; row++) {
    ScreenELO(fpScr, row);
    ScreenEraseLine(fpScr, row);
  }
  SCREEN_TRACE("ScreenEraseToEndOfScreen FINISH\n");
}

void ScreenEraseScreen(SCREEN *fpScr) {
  SCREEN_TRACE("ScreenEraseScreen\n");
  for (int row = 0; row < SCREEN_ROWS; row++)
    ScreenELO(fpScr, row);
  ScreenInvalidateAll(fpScr);
}

void ScreenAlign(SCREEN *fpScr) {
  HGLOBAL h = GetScreenLineFromY(fpScr, fpScr->top);
  ScreenEraseScreen(fpScr);
  const int maxwidth = WritableWidth(fpScr);
  for (int i = 0; h && i < SCREEN_ROWS; i++) {
    SCREENLINE *line = LockLine(h);
    if (!line)
      break;
    // Only the text is filled; maxwidth + 1 cells are at most the whole array, thanks to the clamp
    // in WritableWidth.
    std::memset(line->text, 'E', maxwidth + 1);
    // The link is read while the line is still locked; the walk ends after 24 lines or at the end
    // of the list.
    HGLOBAL next = line->next;
    GlobalUnlock(h);
    h = next;
  }
  ScreenInvalidateAll(fpScr);
}

void ScreenTabClear(SCREEN *fpScr) {
  // Filled with spaces, not zeros, since a zero first byte would mark the map as not set up.
  std::memset(fpScr->tabs, ' ', LastCell(fpScr) + 1);
}

void ScreenTabInit(SCREEN *fpScr) {
  ScreenTabClear(fpScr);
  const int last = LastCell(fpScr);
  for (int col = 0; col <= last; col += 8)
    fpScr->tabs[col] = 'x';
  // The last cell is a stop even off the grid of eight: with allwidth 132 the stops are 0, 8, ...
  // 128 and also 132.
  fpScr->tabs[last] = 'x';
}

void ScreenSaveCursor(SCREEN *fpScr) {
  fpScr->Px = fpScr->x;
  fpScr->Py = fpScr->y;
  fpScr->Pattrib = fpScr->attrib;
}

void ScreenRestoreCursor(SCREEN *fpScr) {
  fpScr->x = fpScr->Px;
  fpScr->y = fpScr->Py;
  fpScr->attrib = fpScr->Pattrib;
  // The bounds may have changed since the save: an x of 80 saved with autowrap on comes back as 79
  // once it is off and maxwidth is 79.
  ScreenRange(fpScr);
}

void ScreenCursorOn(SCREEN *fpScr, int x, int y, int) {
  fpScr->x = static_cast<int16_t>(x);
  fpScr->y = static_cast<int16_t>(y);
}

void ScreenCursorOff(SCREEN *) {}

// The region, modes, attribute and cursor are set before the erase. maxwidth, allwidth and the
// saved cursor keep their values.
void ScreenReset(SCREEN *fpScr) {
  SCREEN_TRACE("ScreenReset\n");
  fpScr->top = 0;
  fpScr->bottom = SCREEN_ROWS - 1;
  fpScr->parmptr = 0;
  fpScr->escflg = 0;
  fpScr->DECAWM = fpScr->DECCKM = fpScr->DECPAM = fpScr->IRM = 0;
  fpScr->attrib = 0;
  fpScr->x = fpScr->y = 0;
  fpScr->Oldx = fpScr->Oldy = 0;
  ScreenEraseScreen(fpScr);
  ScreenTabInit(fpScr);
}

void ScreenSetOption(SCREEN *fpScr, int toggle) {
  // A first parameter of -2 marks the private modes, whose number is in parms[1]; it differs from
  // the -1 that ScreenApClear leaves in an unset parameter.
  if (fpScr->parms[0] == -2) {
    switch (fpScr->parms[1]) {
    case 1:
      fpScr->DECCKM = static_cast<int16_t>(toggle);
      break;
    case 3:
      fpScr->x = fpScr->y = 0;
      ScreenEraseScreen(fpScr);
      // A highest column, not a count, so 79 gives 80 columns.
      fpScr->maxwidth = toggle ? fpScr->allwidth : 79;
      break;
    case 7:
      fpScr->DECAWM = static_cast<int16_t>(toggle);
      break;
    default:
      break;
    }
  } else if (fpScr->parms[0] == 4) {
    fpScr->IRM = static_cast<int16_t>(toggle);
  }
}

// Cuts a span or box down to the clip rectangle and makes it relative to that rectangle's corner;
// offset is the number of cells lost on the left. With Rleft 5, Rright 20, x1 = 2 and n = 10, the
// result is columns 0..6, n = 7 and offset 3. The arguments may have been changed even when it
// returns -1.
int16_t ScreenClip(SCREEN *fpScr, int16_t *x1, int16_t *y1, int16_t *x2, int16_t *y2, int16_t *n, int16_t *offset) {
  // A count of 0 or more means one row starting at x1, and x2 and y2 are worked out from it; a
  // negative count takes the box as given.
  if (*n >= 0) {
    *x2 = static_cast<int16_t>(*x1 + *n - 1);
    *y2 = *y1;
  }
  if (*x1 > fpScr->Rright || *y2 < fpScr->Rtop)
    return -1;
  *x2 = std::min(*x2, fpScr->Rright);
  *y2 = std::min(*y2, fpScr->Rbottom);
  *x1 = static_cast<int16_t>(*x1 - fpScr->Rleft);
  *x2 = static_cast<int16_t>(*x2 - fpScr->Rleft);
  *y1 = static_cast<int16_t>(*y1 - fpScr->Rtop);
  *y2 = static_cast<int16_t>(*y2 - fpScr->Rtop);
  *offset = static_cast<int16_t>(std::max(-*x1, 0));
  *x1 = std::max<int16_t>(*x1, 0);
  *y1 = std::max<int16_t>(*y1, 0);
  *n = static_cast<int16_t>(*x2 - *x1 + 1);
  // Catches what the early test lets through: a box wholly left of the rectangle ends with n <= 0,
  // one wholly below it with y2 < y1.
  return (*n <= 0 || *y2 < *y1) ? -1 : 0;
}

namespace {

// Clips columns 0..maxwidth of rows top..bottom against the clip rectangle.
int16_t ClipLineSpan(SCREEN *fpScr, int top, int bottom) {
  int16_t x1 = 0, y1 = static_cast<int16_t>(top), x2 = fpScr->maxwidth, y2 = static_cast<int16_t>(bottom);
  // n = -1 makes ScreenClip use the box; the clipped values are dropped and only the 0 or -1 is
  // passed on.
  int16_t n = -1, offset = 0;
  return ScreenClip(fpScr, &x1, &y1, &x2, &y2, &n, &offset);
}

} // namespace

int16_t Screencdellines(SCREEN *fpScr, int, int top, int bottom, int, int) {
  return ClipLineSpan(fpScr, top, bottom);
}

int16_t Screencinslines(SCREEN *fpScr, int, int top, int bottom, int, int) {
  return ClipLineSpan(fpScr, top, bottom);
}
