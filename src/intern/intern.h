// The terminal screen record, its list of lines with scroll-back, and the
// editing operations that change it and ask for repaints.
#pragma once

#include "intern/screen_window.h"
#include "platform/platform.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Sixteen bytes as one vector. GCC and Clang compile its loads, stores and
// broadcasts (ScreenBytes16{} + b) to the processor's vector instructions:
// SSE2 on x86-64, NEON on arm64, and plain words where there are none.
typedef char ScreenBytes16 __attribute__((vector_size(16)));
[[gnu::always_inline]] inline ScreenBytes16 ScreenLoadBytes16(const char *from) {
  ScreenBytes16 bytes;
  std::memcpy(&bytes, from, sizeof bytes);
  return bytes;
}
// Stores the first `Width` bytes of `bytes` (16, 8, 4, 2 or 1, as
// ScreenCoverCells names them) at `to`: one store. Copied through
// std::memcpy, a whole vector made GCC build a constant vector again for
// every store of a loop, and four bytes went through the stack: those two
// are stored as vectors.
template <int Width> [[gnu::always_inline]] inline void ScreenStoreBytes(char *to, ScreenBytes16 bytes) {
  static_assert(Width == 16 || Width == 8 || Width == 4 || Width == 2 || Width == 1, "a piece of ScreenCoverCells");
  if constexpr (Width == 16) {
    typedef uint64_t Unaligned __attribute__((vector_size(16), aligned(1), may_alias));
    *reinterpret_cast<Unaligned *>(to) = std::bit_cast<Unaligned>(bytes);
  } else if constexpr (Width == 4) {
    typedef uint32_t Words __attribute__((vector_size(16)));
    typedef uint32_t Unaligned __attribute__((vector_size(4), aligned(1), may_alias));
    *reinterpret_cast<Unaligned *>(to) = std::bit_cast<Unaligned>(std::bit_cast<Words>(bytes)[0]);
  } else if constexpr (Width == 1) {
    *to = bytes[0];
  } else {
    std::memcpy(to, &bytes, Width);
  }
}

constexpr int SCREEN_ALLWIDTH = 132; // highest cell index of a line
constexpr int SCREEN_CELLS = SCREEN_ALLWIDTH + 1;
// The terminal is 80 columns by 24 rows, always; the line store holds at
// most 150 lines: the 24 rows and 126 to 149 lines of scroll-back.
constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 24; // visible rows
constexpr int SCREEN_STORE_LINES = 150;
constexpr int SCREEN_PARMS = 6;

struct SCREENLINE {
  HGLOBAL next;
  HGLOBAL prev;
  int16_t width;
  char text[SCREEN_CELLS];
  char attrib[SCREEN_CELLS];
};

struct SCREEN {
  char *title;
  const SCREENWINDOW *window; // the calls on the window that shows the screen
  HWND hWnd;
  HWND hwndTel;
  HGLOBAL screen_top, screen_bottom;
  HGLOBAL buffer_top, buffer_bottom;
  int16_t ID; // the screen's number, given at creation
  int16_t width, height;
  int16_t allwidth, maxwidth;
  int16_t maxlines, numlines;
  int16_t Rtop, Rbottom, Rleft, Rright;
  int16_t attrib;
  int16_t x, y;
  int16_t Oldx, Oldy;
  int16_t Px, Py, Pattrib;
  int16_t VSIDC, DECAWM, DECCKM, DECPAM, IRM;
  int16_t escflg;
  int16_t top, bottom;
  int16_t parmptr;
  int16_t cxChar, cyChar;
  unsigned char cursorChar, cursorAttrib;
  int16_t bAlert;
  int16_t parms[SCREEN_PARMS];
  LOGFONT lf;
  HFONT ghSelectedFont, ghSelectedULFont;
  // Tab-stop map, one byte per cell: 'x' a stop, ' ' none. A zero first byte
  // means it has not been set up yet; ScreenEm sets it up before its first byte.
  char tabs[SCREEN_CELLS];
  HGLOBAL next, prev;
  int16_t scrollCount;
  // The row table: rows[r] is the line shown at row r, the one reached from
  // screen_top in r steps (0 past the end of a shorter list). Every
  // operation that changes the list keeps it true, so a row is found
  // without walking the list.
  HGLOBAL rows[SCREEN_ROWS];
  // Repaint requests gathered during one interpreter call: the box of cells
  // they cover (dirtyRight below dirtyLeft: none), or the whole window.
  int16_t collecting, dirtyWhole;
  int dirtyLeft, dirtyRight, dirtyTop, dirtyBottom;
};

// Attribute bits of a cell.
constexpr int ATTR_BOLD = 0x01;
constexpr int ATTR_UNDERLINE = 0x08;
constexpr int ATTR_BLINK = 0x10;
constexpr int ATTR_REVERSE = 0x40;

// The screen trace level (0: off), set through ScreenDbgInit. ScreenDumpSwitch
// turns ScreenDebugDump on; it is 0 unless a developer sets it.
extern int16_t screen_dbglev;
extern int16_t ScreenDumpSwitch;

// A new record's terminal state for a screen of width x height cells, shown
// through `window`: cursor home, the region the whole screen, no
// scroll-back, 150 lines kept. Its lines come from ScreenBuildLines, which
// links height new blank lines and sets the row table (0, and nothing
// linked, when a line cannot be had).
// ScreenFreeLines frees hLine and every line after it.
void ScreenSetupRecord(SCREEN *fpScr, const SCREENWINDOW *window, int width, int height);
int16_t ScreenBuildLines(SCREEN *fpScr);
void ScreenFreeLines(HGLOBAL hLine);

// Line store. LockLine locks a line's block (null when it cannot be had).
// ScreenNewLine makes a blank line that belongs to no list.
inline SCREENLINE *LockLine(HGLOBAL h) {
  return static_cast<SCREENLINE *>(GlobalLock(h));
}
HGLOBAL ScreenNewLine();
// The line at row y (0..23) from the row table; row 24 names the
// screen's bottom line, any other row none. In the header: the interpreter
// looks a row up for every run it writes.
inline HGLOBAL GetScreenLineFromY(SCREEN *fpScr, int y) {
  if (static_cast<unsigned>(y) < SCREEN_ROWS) // a row, as nearly always: one test
    return fpScr->rows[y];
  return y == SCREEN_ROWS ? fpScr->screen_bottom : 0;
}
HGLOBAL GetLastLine(SCREEN *fpScr);
// The row table. ScreenRebuildRows sets it from the list, walking it from
// screen_top; the other two follow a change made in place: a line put in at
// row `row`, the rows below it moving down one, or rows top..bottom moving
// up one with line h coming in at bottom (in the header: every line feed
// of a text flood moves the table).
void ScreenRebuildRows(SCREEN *fpScr);
void ScreenRowsInsert(SCREEN *fpScr, int row, HGLOBAL h);
inline void ScreenRowsScrollUp(SCREEN *fpScr, int top, int bottom, HGLOBAL h) {
  if (top < 0 || bottom >= SCREEN_ROWS || top > bottom) {
    ScreenRebuildRows(fpScr);
    return;
  }
  if (top == 0 && bottom == SCREEN_ROWS - 1) {
    // The whole table, as every line of a text flood moves it: in three
    // 16-byte blocks, each read before any is written. A library move of
    // so few bytes costs more than the move itself.
    constexpr int kMoved = (SCREEN_ROWS - 1) * sizeof(HGLOBAL);
    static_assert(kMoved > 32 && kMoved <= 48, "three blocks cover the table");
    auto *bytes = reinterpret_cast<char *>(fpScr->rows);
    const char *from = bytes + sizeof(HGLOBAL);
    const ScreenBytes16 first = ScreenLoadBytes16(from);
    const ScreenBytes16 second = ScreenLoadBytes16(from + 16);
    const ScreenBytes16 tail = ScreenLoadBytes16(from + kMoved - 16);
    ScreenStoreBytes<16>(bytes, first);
    ScreenStoreBytes<16>(bytes + 16, second);
    ScreenStoreBytes<16>(bytes + kMoved - 16, tail);
  } else {
    std::memmove(fpScr->rows + top, fpScr->rows + top + 1, (bottom - top) * sizeof(HGLOBAL));
  }
  fpScr->rows[bottom] = h;
}
int16_t ScreenAddLineToEnd(SCREEN *fpScr);
int16_t ScreenDeleteLinesOffEnd(SCREEN *fpScr);
int16_t ScreenEraseLockedLine(SCREEN *fpScr, SCREENLINE *fpScrLine, int x1, int y);
// Blanks a line; not called by the program yet.
HGLOBAL ScreenClearLine(SCREEN *fpScr, HGLOBAL hgScrLine);
int16_t ScreenDebugDump(SCREEN *fpScr, const char *context);
// The line scroll: the region top..bottom moves up a row, a blank line
// coming in at its bottom; a region from row 0 feeds its top line to the
// scroll-back. 0 when a line cannot be had or locked: nothing changed.
int ScreenScroll(SCREEN *fpScr);
// Frees the oldest scroll-back line, if there is one.
void DeleteTopLine(SCREEN *fpScr);

// Repaint requests, without erasing: columns firstCol..lastCol of rows
// firstRow..lastRow, or the whole window. Between ScreenCollectRepaints and
// ScreenFlushRepaints the requests for a screen are gathered in its record
// and made at the flush as one request for the box that holds them all.
// ScreenInvalidateCells is in the header: every run the interpreter writes
// and every cursor move asks for a repaint.
//
// ScreenWidenRepaintColumns takes in columns firstCol..lastCol (firstCol <=
// lastCol) of a row that a request gathered in this collection already
// holds, so the rows need no test: the interpreter writes several runs on
// a row.
inline void ScreenWidenRepaintColumns(SCREEN *fpScr, int firstCol, int lastCol) {
  if (firstCol < fpScr->dirtyLeft)
    fpScr->dirtyLeft = firstCol;
  if (lastCol > fpScr->dirtyRight)
    fpScr->dirtyRight = lastCol;
}
// After counted scrolls the next paint moves the window image up by their
// number, and the update area with it; a request for a row as it is now
// goes where that move will carry it onto the row. A row that ends up below
// the image lies in the strip the move uncovers, which is repainted anyway;
// it is kept on the last row so that a paint stays due.
inline int ScreenRepaintRow(const SCREEN *fpScr, int row) {
  return std::min(row + std::max<int>(fpScr->scrollCount, 0), SCREEN_ROWS - 1);
}
// ScreenTakeInRepaintRow takes row `row` into the box of this collection
// before the requests for its cells, which then only widen the columns:
// the interpreter does so for the row it holds, where it writes.
inline void ScreenTakeInRepaintRow(SCREEN *fpScr, int row) {
  row = ScreenRepaintRow(fpScr, row);
  if (row < fpScr->dirtyTop)
    fpScr->dirtyTop = row;
  if (row > fpScr->dirtyBottom)
    fpScr->dirtyBottom = row;
}
inline void ScreenInvalidateCells(SCREEN *fpScr, int firstCol, int lastCol, int firstRow, int lastRow) {
  firstRow = ScreenRepaintRow(fpScr, firstRow);
  lastRow = ScreenRepaintRow(fpScr, lastRow);
  if (!fpScr->collecting) {
    fpScr->window->damage(fpScr, firstCol, lastCol, firstRow, lastRow);
    return;
  }
  if (firstCol > lastCol || firstRow > lastRow)
    return;
  // The box starts out inverted (ScreenCollectRepaints), so taking a request
  // in is four comparisons. Each side is stored only when it grows: the box
  // soon stops growing, and a store of all four at once would hold up the
  // loads of the next request.
  ScreenWidenRepaintColumns(fpScr, firstCol, lastCol);
  if (firstRow < fpScr->dirtyTop)
    fpScr->dirtyTop = firstRow;
  if (lastRow > fpScr->dirtyBottom)
    fpScr->dirtyBottom = lastRow;
}
void ScreenInvalidateAll(SCREEN *fpScr);
// The cells the cursor moved from (Oldx, Oldy, unless taken down) and to.
// In the header: every line feed moves the cursor.
inline void MoveCursor(SCREEN *fpScr) {
  ScreenInvalidateCells(fpScr, fpScr->x, fpScr->x, fpScr->y, fpScr->y);
  // Oldx, Oldy are -1 once the cursor has been taken down: no cell to repaint.
  if (fpScr->Oldx >= 0 && fpScr->Oldy >= 0)
    ScreenInvalidateCells(fpScr, fpScr->Oldx, fpScr->Oldx, fpScr->Oldy, fpScr->Oldy);
}
void ScreenCollectRepaints(SCREEN *fpScr);
void ScreenFlushRepaints(SCREEN *fpScr);

// Editing operations, control characters included
void ScreenBackspace(SCREEN *fpScr);
void ScreenTab(SCREEN *fpScr);
// In the header: every line of text ends in a carriage return.
inline void ScreenCarriageFeed(SCREEN *fpScr) {
  fpScr->x = 0;
}
void ScreenIndex(SCREEN *fpScr);
void ScreenRevIndex(SCREEN *fpScr);
void ScreenWrapNow(SCREEN *fpScr, int16_t *xp, int16_t *yp);
// Keeps the cursor on the screen: the column within 0..ScreenLastColumn,
// which is maxwidth, or one past it with autowrap on; the row within the
// screen. In the header: the interpreter's cursor moves keep to the same
// bounds.
inline int ScreenLastColumn(const SCREEN *fpScr) {
  return std::max(fpScr->DECAWM ? fpScr->maxwidth + 1 : static_cast<int>(fpScr->maxwidth), 0);
}
inline void ScreenRange(SCREEN *fpScr) {
  fpScr->x = static_cast<int16_t>(std::clamp<int>(fpScr->x, 0, ScreenLastColumn(fpScr)));
  fpScr->y = static_cast<int16_t>(std::clamp<int>(fpScr->y, 0, SCREEN_ROWS - 1));
}
void ScreenInsertLine(SCREEN *fpScr, int s);
void ScreenInsLines(SCREEN *fpScr, int n, int s);
void ScreenDelLines(SCREEN *fpScr, int n, int s);
void ScreenDelChars(SCREEN *fpScr, int x);
int16_t ScreenInsChar(SCREEN *fpScr, int x);
void ScreenInsString(SCREEN *fpScr, int len, char *start);
// Not called by the program yet (the interpreter writes its runs itself).
void ScreenDraw(SCREEN *fpScr, int x, int y, int a, int len, const char *c);
void ScreenEraseToEOL(SCREEN *fpScr);
// Calls piece(width, at) for pieces of `width` bytes (a std::integral_constant
// of 16, 8, 4, 2 or 1) at offsets `at` that together cover the cells 0..n-1
// of a span (n >= 0) and may overlap: from 16 cells on 16-byte
// blocks, the first and the last, up to 64 cells the second and the last
// but one, and in longer spans those between; below that the first and the
// last piece of 8, 4 or 2 bytes, or one byte. The spans the terminal fills and
// copies are short, and a few such stores cost less than a library call.
// Filling or copying two arrays in one call tests the length once for both.
// The pieces are lambdas kept in line (always_inline) so that each store is
// one instruction.
template <typename Piece> [[gnu::always_inline]] inline void ScreenCoverCells(int n, Piece piece) {
  constexpr std::integral_constant<int, 16> block;
  if (n >= 16) {
    piece(block, 0);
    piece(block, n - 16);
    if (n > 32) {
      piece(block, 16);
      piece(block, n - 32);
    }
    for (int at = 32; at < n - 32; at += 16)
      piece(block, at);
  } else if (n >= 8) {
    piece(std::integral_constant<int, 8>{}, 0);
    piece(std::integral_constant<int, 8>{}, n - 8);
  } else if (n >= 4) {
    piece(std::integral_constant<int, 4>{}, 0);
    piece(std::integral_constant<int, 4>{}, n - 4);
  } else if (n >= 2) {
    piece(std::integral_constant<int, 2>{}, 0);
    piece(std::integral_constant<int, 2>{}, n - 2);
  } else if (n == 1) {
    piece(std::integral_constant<int, 1>{}, 0);
  }
}

// Blanks the n cells of a line from `first` on (first >= 0, first + n at
// most SCREEN_CELLS; nothing when n <= 0): spaces without attributes.
// ScreenBlankCells blanks cells first..last, kept within the line's cells.
// In the header: the interpreter erases to the end of the line on a row it
// holds locked, with bounds it has found once.
[[gnu::always_inline]] inline void ScreenBlankSpan(SCREENLINE *line, int first, int n) {
  const ScreenBytes16 spaces = ScreenBytes16{} + ' ';
  const ScreenBytes16 zeros{};
  const auto blank = [&](auto width, int at) __attribute__((always_inline)) {
    ScreenStoreBytes<width>(line->text + first + at, spaces);
    ScreenStoreBytes<width>(line->attrib + first + at, zeros);
  };
  ScreenCoverCells(n, blank);
}
[[gnu::always_inline]] inline void ScreenBlankCells(SCREENLINE *line, int first, int last) {
  first = std::max(first, 0);
  ScreenBlankSpan(line, first, std::min(last, SCREEN_ALLWIDTH) - first + 1);
}
void ScreenEraseToBOL(SCREEN *fpScr);
void ScreenEraseLine(SCREEN *fpScr, int s);
void ScreenELO(SCREEN *fpScr, int s);
void ScreenEraseToEndOfScreen(SCREEN *fpScr);
void ScreenEraseScreen(SCREEN *fpScr);
void ScreenTabClear(SCREEN *fpScr);
void ScreenTabInit(SCREEN *fpScr);
void ScreenSaveCursor(SCREEN *fpScr);
void ScreenRestoreCursor(SCREEN *fpScr);
void ScreenAlign(SCREEN *fpScr);
// Clears a control sequence's parameters before its first byte; in the
// header, as it comes before every sequence.
inline void ScreenApClear(SCREEN *fpScr) {
  std::fill(fpScr->parms, fpScr->parms + SCREEN_PARMS, -1);
  fpScr->parmptr = 0;
}
// Operations of the record that nothing in the program calls yet (the
// interpreter sets the modes and the cursor itself, and the window does the
// clipping); kept, and tested, as the record's complete set of operations.
// ScreenDraw above and ScreenClearLine below are two more.
void ScreenCursorOn(SCREEN *fpScr, int x, int y, int ForceMove);
void ScreenCursorOff(SCREEN *fpScr);
void ScreenReset(SCREEN *fpScr);
void ScreenSetOption(SCREEN *fpScr, int toggle);
int16_t ScreenClip(SCREEN *fpScr, int16_t *x1, int16_t *y1, int16_t *x2, int16_t *y2, int16_t *n, int16_t *offset);
int16_t Screencdellines(SCREEN *fpScr, int w, int top, int bottom, int n, int scrolled);
int16_t Screencinslines(SCREEN *fpScr, int w, int top, int bottom, int n, int scrolled);
