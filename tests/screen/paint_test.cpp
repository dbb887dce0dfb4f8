// What the paint puts in the window image: colours and fonts per attribute,
// the underscore cursor, rows outside a narrow scroll region, counted
// scrolls applied as one image move, and the terminal's requests, which are
// enough to keep the image right.
#include "support/screen_window_fixture.h"

#include "emul/emul.h"

namespace {

struct AttributeLook {
  const char *name;
  int attrib;
  COLORREF text, back;
  bool underlined;
};

const AttributeLook kLooks[] = {
    {"normal", 0, kBlack, kWhite, false},
    {"bold", ATTR_BOLD, kBlack, kWhite, false},
    {"other bits", 0x02 | 0x04 | 0x20 | 0x80, kBlack, kWhite, false},
    {"reverse", ATTR_REVERSE, kWhite, kBlack, false},
    {"reverse over blink and underline", ATTR_REVERSE | ATTR_BLINK | ATTR_UNDERLINE, kWhite, kBlack, false},
    {"blink", ATTR_BLINK, kRed, kWhite, false},
    {"blink over underline", ATTR_BLINK | ATTR_UNDERLINE, kRed, kWhite, false},
    {"underline", ATTR_UNDERLINE, kRed, kWhite, true},
};

} // namespace

TEST_F(ScreenWindowTest, EachAttributeGetsItsColoursAndFont) {
  // One row per look, and each look also in a run after a reverse cell, so
  // that a colour left over from the cell before would show.
  int row = 0;
  for (const AttributeLook &look : kLooks) {
    SetText(row, 0, ":", look.attrib);
    SetText(row, 2, ":", ATTR_REVERSE);
    SetText(row, 3, ":", look.attrib);
    row++;
  }
  scr->x = 40, scr->y = 23;
  PaintNow();

  row = 0;
  for (const AttributeLook &look : kLooks) {
    SCOPED_TRACE(look.name);
    for (int col : {0, 3}) {
      std::vector<COLORREF> cell = Cell(col, row);
      const int area = static_cast<int>(cell.size());
      EXPECT_GT(CountNear(cell, look.back, 0), area / 2) << "background at column " << col;
      EXPECT_GT(CountNear(cell, look.text, 40), 0) << "glyph at column " << col;
      const int line = WidestRowNear(col, row, look.text);
      if (look.underlined) {
        EXPECT_GE(line, scr->cxChar * 3 / 4) << "underline at column " << col;
      } else {
        EXPECT_LT(line, scr->cxChar * 3 / 4) << "no underline at column " << col;
      }
    }
    row++;
  }
  // Cells never written and blank cells are white.
  EXPECT_EQ(CountNear(Cell(60, 10), kWhite, 0), scr->cxChar * scr->cyChar);
}

TEST_F(ScreenWindowTest, ReverseCellFirstInASmallRepaintIsWhiteOnBlack) {
  // The cursor sits on a reverse cell, so erasing it applies reverse on
  // another device context just before the repaint.
  SetText(0, 0, "W", ATTR_REVERSE);
  SetText(3, 79, "W", ATTR_REVERSE);
  scr->x = 79, scr->y = 3;
  PaintNow();
  EXPECT_EQ(scr->cursorAttrib, ATTR_REVERSE);
  RECT first = {0, 0, static_cast<int16_t>(scr->cxChar), static_cast<int16_t>(scr->cyChar)};
  InvalidateRect(hWnd, &first, FALSE);
  PumpPaints();
  std::vector<COLORREF> cell = Cell(0, 0);
  EXPECT_GT(CountNear(cell, kBlack, 0), static_cast<int>(cell.size()) / 2);
  EXPECT_GT(CountNear(cell, kWhite, 40), 0);
}

TEST_F(ScreenWindowTest, CursorIsAnUnderscoreThatLeavesNoTraceWhenMoved) {
  SetText(2, 3, "o", 0);
  scr->x = 3, scr->y = 2;
  PaintNow();
  const int bottomHalf = scr->cxChar * (scr->cyChar / 2);
  auto lowerBlack = [&](int col, int row) {
    std::vector<COLORREF> cell = Cell(col, row);
    return CountNear(std::vector<COLORREF>(cell.end() - bottomHalf, cell.end()), kBlack, 40);
  };
  const int withCursor = WidestRowNear(3, 2, kBlack);
  EXPECT_GE(withCursor, scr->cxChar / 2);
  EXPECT_EQ(scr->Oldx, 3);
  EXPECT_EQ(scr->Oldy, 2);
  EXPECT_EQ(scr->cursorChar, 'o');

  // On an empty cell the underscore is the only thing drawn.
  scr->x = 20, scr->y = 7;
  DrawCursor(scr);
  EXPECT_GT(lowerBlack(20, 7), 0);
  EXPECT_EQ(scr->cursorChar, 0);
  // The old cell is its letter again, with no underscore under it.
  EXPECT_LT(WidestRowNear(3, 2, kBlack), withCursor);
  EXPECT_GT(CountNear(Cell(3, 2), kBlack, 40), 0);

  UnDrawCursor(scr);
  EXPECT_EQ(scr->Oldx, -1);
  EXPECT_EQ(scr->Oldy, -1);
  EXPECT_EQ(lowerBlack(20, 7), 0);
  TestClearMessageBoxLog();
  UnDrawCursor(scr); // already erased: nothing to do
  EXPECT_EQ(scr->Oldx, -1);
  EXPECT_TRUE(TestMessageBoxLog().empty());

  // No line under the drawn cursor: a message box, and it stays marked as drawn.
  scr->Oldx = 5, scr->Oldy = 30;
  UnDrawCursor(scr);
  ASSERT_EQ(TestMessageBoxLog().size(), 1u);
  EXPECT_EQ(TestMessageBoxLog()[0].text, "We have a problem in UnDrawCursor!");
  EXPECT_EQ(TestMessageBoxLog()[0].caption, "INTERNAL ERROR");
  EXPECT_EQ(scr->Oldx, 5);
  EXPECT_EQ(scr->Oldy, 30);
  scr->Oldx = scr->Oldy = -1;
}

TEST_F(ScreenWindowTest, RowsOutsideANarrowRegionAreRepainted) {
  scr->top = 5;
  scr->bottom = 10;
  SetText(0, 0, "T", 0);
  SetText(23, 0, "B", 0);
  PaintNow();
  EXPECT_GT(CountNear(Cell(0, 0), kBlack, 40), 0);
  EXPECT_GT(CountNear(Cell(0, 23), kBlack, 40), 0);
}

TEST_F(ScreenWindowTest, CountedScrollsMoveTheImageOncePerPaint) {
  for (int scrolls : {1, 3, 30}) {
    SCOPED_TRACE(scrolls);
    for (int row = 0; row < 24; row++)
      SetText(row, 0, "#", row % 2 ? ATTR_REVERSE : 0);
    SetText(5, 1, "ABC", 0);
    scr->x = 40, scr->y = 23;
    PaintNow();
    const std::vector<COLORREF> marked = Cell(1, 5);
    const int moves = TestScrollCount(hWnd), paints = TestPaintCount(hWnd);

    for (int i = 0; i < scrolls; i++)
      ASSERT_EQ(ScreenScroll(scr), 1);
    // Edits after the scrolls, in the rows as they now stand: one in the
    // new bottom row and one above the uncovered strip, with its repaint
    // request; then the cursor's, as the index operation makes it.
    SetText(23, 1, "Z", ATTR_REVERSE);
    SetText(2, 10, "Q", ATTR_REVERSE);
    RECT cell = {static_cast<int16_t>(10 * scr->cxChar), static_cast<int16_t>(2 * scr->cyChar),
                 static_cast<int16_t>(11 * scr->cxChar), static_cast<int16_t>(3 * scr->cyChar)};
    InvalidateRect(hWnd, &cell, FALSE);
    MoveCursor(scr);
    PumpPaints();

    EXPECT_EQ(TestScrollCount(hWnd), moves + 1);
    EXPECT_EQ(TestPaintCount(hWnd), paints + 1);
    EXPECT_EQ(scr->scrollCount, 0);
    const int area = scr->cxChar * scr->cyChar;
    if (scrolls <= 5) {
      EXPECT_EQ(Cell(1, 5 - scrolls), marked);
    }
    EXPECT_GT(CountNear(Cell(1, 23), kBlack, 0), area / 2);
    EXPECT_GT(CountNear(Cell(10, 2), kBlack, 0), area / 2);
    const int uncovered = std::min(scrolls, 24);
    for (int row = 24 - uncovered; row < 24; row++)
      EXPECT_EQ(CountNear(Cell(0, row), kWhite, 0), area) << "row " << row;
  }
}

namespace {

std::vector<COLORREF> Image(HWND window) {
  std::vector<COLORREF> pixels;
  for (int y = 0; y < TestImageHeight(window); y++)
    for (int x = 0; x < TestImageWidth(window); x++)
      pixels.push_back(TestGetPixel(window, x, y));
  return pixels;
}

} // namespace

// The repaint requests are enough: the window painted after each read looks
// exactly as a full repaint of the final screen does.
TEST_F(ScreenWindowTest, IncrementalPaintsMatchAFullRepaint) {
  const std::string ESC = "\x1b";
  std::string fill;
  for (int row = 0; row < 24; row++)
    fill += std::string(70, static_cast<char>('a' + row)) + "\r\n";
  const std::vector<std::string> reads = {
      fill,
      ESC + "[1;1H" + ESC + "[7mtop" + ESC + "[m" + ESC + "[24;1H\n\n" + ESC + "[1;1Hrow0" + ESC + "[12;5Hmid\tx",
      ESC + "[5;15r" + ESC + "[15;1H\n\nregion" + ESC + "[6;1H" + ESC + "M" + ESC + "[2L" + ESC + "[3M",
      ESC + "[r" + ESC + "[24;1H" + "\n\n\nafter" + ESC + "[3;3H" + ESC + "[1K" + ESC + "[2P",
      ESC + "[24;70H\t\t" + ESC + "[1;1H" + ESC + "[4mu" + ESC + "[m" + ESC + "[22;9H" + ESC + "[J" + ESC + "[24;1H",
      // A row written between counted scrolls ends up higher than it was
      // written; here on row 0, above everything else repainted.
      ESC + "[24;1H\n" + ESC + "[3;1HZZZ" + ESC + "[24;1H\n\n",
  };
  for (const std::string &read : reads) {
    ScreenEm(read.data(), static_cast<int>(read.size()), hScr);
    ASSERT_TRUE(TestPumpUntil([&] { return !GetUpdateRect(hWnd, nullptr, FALSE); }, 5000));
    EXPECT_EQ(scr->scrollCount, 0);
  }
  const std::vector<COLORREF> incremental = Image(hWnd);
  InvalidateRect(hWnd, nullptr, FALSE);
  ASSERT_TRUE(TestPumpUntil([&] { return !GetUpdateRect(hWnd, nullptr, FALSE); }, 5000));
  const std::vector<COLORREF> full = Image(hWnd);
  ASSERT_EQ(incremental.size(), full.size());
  size_t differing = 0;
  for (size_t i = 0; i < full.size(); i++)
    differing += incremental[i] != full[i];
  EXPECT_EQ(differing, 0u);
  EXPECT_LT(std::count(full.begin(), full.end(), RGB(255, 255, 255)), static_cast<long>(full.size() * 9 / 10))
      << "text was drawn";
}

// The window's side of the terminal's calls: requests in cells become the
// cells' pixels, the tab span is drawn at once, the scroll bar follows the
// scroll-back, and after host output the cursor is drawn at once when no
// paint is due.
TEST_F(ScreenWindowTest, TheTerminalsCallsReachTheWindow) {
  const std::string esc = "\x1b";
  const auto em = [&](const std::string &bytes) { ScreenEm(bytes.data(), static_cast<int>(bytes.size()), hScr); };
  // The pending repaint and a box of cells, as left, top, right, bottom.
  const auto pending = [&] {
    RECT rc{};
    GetUpdateRect(hWnd, &rc, FALSE);
    return std::vector<int>{rc.left, rc.top, rc.right, rc.bottom};
  };
  const auto cells = [&](int firstCol, int lastCol, int firstRow, int lastRow) {
    return std::vector<int>{firstCol * scr->cxChar, firstRow * scr->cyChar, (lastCol + 1) * scr->cxChar,
                            (lastRow + 1) * scr->cyChar};
  };
  em(esc + "[3;5H");
  PumpPaints();
  scr->Oldx = scr->Oldy = -1;
  em("hello");
  EXPECT_EQ(pending(), cells(4, 8, 2, 2));
  PumpPaints();
  EXPECT_GT(CountNear(Cell(4, 2), kBlack, 40), 0);

  // Nothing pending: the cursor is drawn at once, at the new place.
  em(esc + "[10;20H");
  PumpPaints();
  em("");
  EXPECT_FALSE(GetUpdateRect(hWnd, nullptr, FALSE));
  EXPECT_EQ(scr->Oldx, 19);
  EXPECT_EQ(scr->Oldy, 9);

  // A tab over written cells draws them without a paint.
  SetText(9, 19, "tab", 0);
  const std::vector<COLORREF> before = Cell(20, 9);
  const int paints = TestPaintCount(hWnd);
  scr->x = 19;
  ScreenTab(scr);
  EXPECT_EQ(TestPaintCount(hWnd), paints);
  EXPECT_FALSE(GetUpdateRect(hWnd, nullptr, FALSE));
  EXPECT_NE(Cell(20, 9), before);

  // Two full-screen scrolls: the scroll bar runs over two lines, at the end.
  scr->y = 23;
  ScreenIndex(scr);
  ScreenIndex(scr);
  int lo = -1, hi = -1;
  GetScrollRange(hWnd, SB_VERT, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 2);
  EXPECT_EQ(GetScrollPos(hWnd, SB_VERT), 2);
  PumpPaints();
}
