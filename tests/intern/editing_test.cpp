// The editing operations: what each does to the rows, the cursor and the
// scroll-back, and the repaint it asks for.
#include "support/terminal_fixture.h"

#include <functional>

namespace {

// AllRows: columns 0..131 of every row.
enum class Repaint { None, Whole, AllRows, CursorCell };

// One row of the table that drives RowsCursorAndRepaint. The margins and cursor are put straight
// into the screen, op runs once, and the remaining fields are what must hold afterwards. There is
// no expected column because x must come out as it went in.
struct LineCase {
  const char *name;
  int top, bottom, x, y;
  std::function<void(SCREEN *)> op;
  const char *picture; // rows afterwards, one letter each (see Picture)
  int endY;
  int numlines;
  Repaint repaint;
};

// Rows start as A to X, so a picture shows where each line went. With region 5..10 (F to K), an
// index on row 10 drops F, moves G to K up and leaves row 10 blank; numlines stays 0. With the
// region starting at row 0, the line that leaves is A and it is counted as scroll-back. A reverse
// index on row 5 ignores the bottom margin: F to W all move down and X is lost. A last argument of
// -1 to the line operations means the cursor row.
const LineCase kLineCases[] = {
    {"IndexOnRegionBottomScrollsRegionOnly", 5, 10, 0, 10, ScreenIndex, "ABCDEGHIJK LMNOPQRSTUVWX", 10, 0,
     Repaint::Whole},
    {"IndexOnRegionFromRowZeroFeedsScrollBack", 0, 10, 0, 10, ScreenIndex, "BCDEFGHIJK LMNOPQRSTUVWX", 10, 1,
     Repaint::Whole},
    {"IndexOnLastRowBelowRegionStays", 5, 10, 0, 23, ScreenIndex, "ABCDEFGHIJKLMNOPQRSTUVWX", 23, 0,
     Repaint::CursorCell},
    {"IndexBelowRegionMovesDown", 5, 10, 0, 15, ScreenIndex, "ABCDEFGHIJKLMNOPQRSTUVWX", 16, 0, Repaint::CursorCell},
    {"RevIndexOnRowZeroInsertsLine", 0, 23, 0, 0, ScreenRevIndex, " ABCDEFGHIJKLMNOPQRSTUVW", 0, 0, Repaint::Whole},
    {"RevIndexOnRegionTopPushesToLastRow", 5, 10, 0, 5, ScreenRevIndex, "ABCDE FGHIJKLMNOPQRSTUVW", 5, 0,
     Repaint::Whole},
    {"RevIndexOnRowZeroAboveRegionStays", 5, 10, 0, 0, ScreenRevIndex, "ABCDEFGHIJKLMNOPQRSTUVWX", 0, 0, Repaint::None},
    {"RevIndexMovesUp", 5, 10, 0, 3, ScreenRevIndex, "ABCDEFGHIJKLMNOPQRSTUVWX", 2, 0, Repaint::None},
    {"InsLinesCountPastTheEnd", 0, 23, 0, 20, [](SCREEN *s) { ScreenInsLines(s, 30, 20); }, "ABCDEFGHIJKLMNOPQRST    ",
     20, 0, Repaint::Whole},
    {"InsLinesIgnoresRegion", 5, 10, 0, 3, [](SCREEN *s) { ScreenInsLines(s, 2, -1); }, "ABC  DEFGHIJKLMNOPQRSTUV", 3,
     0, Repaint::Whole},
    {"InsLinesHugeCount", 0, 23, 0, 0, [](SCREEN *s) { ScreenInsLines(s, 32767, 0); }, "                        ", 0, 0,
     Repaint::Whole},
    {"DelLinesWithinRegion", 5, 10, 0, 8, [](SCREEN *s) { ScreenDelLines(s, 5, -1); }, "ABCDEFGH   LMNOPQRSTUVWX", 8, 0,
     Repaint::Whole},
    {"DelLinesBelowRegionDoesNothing", 5, 10, 0, 12, [](SCREEN *s) { ScreenDelLines(s, 1, -1); },
     "ABCDEFGHIJKLMNOPQRSTUVWX", 12, 0, Repaint::None},
    {"DelLinesAboveRegionTopBoundedByBottom", 5, 10, 0, 0, [](SCREEN *s) { ScreenDelLines(s, 1, 2); },
     "ABDEFGHIJK LMNOPQRSTUVWX", 0, 0, Repaint::Whole},
    {"DelLinesAtRowZero", 0, 23, 0, 0, [](SCREEN *s) { ScreenDelLines(s, 3, 0); }, "DEFGHIJKLMNOPQRSTUVWX   ", 0, 0,
     Repaint::Whole},
    {"DelLinesHugeCount", 0, 23, 0, 22, [](SCREEN *s) { ScreenDelLines(s, 32767, -1); }, "ABCDEFGHIJKLMNOPQRSTUV  ", 22,
     0, Repaint::Whole},
    {"EraseScreen", 0, 23, 7, 9, ScreenEraseScreen, "                        ", 9, 0, Repaint::Whole},
    {"EraseToEndOfScreenFromRowZero", 0, 23, 0, 0, ScreenEraseToEndOfScreen, "                        ", 0, 0,
     Repaint::AllRows},
    {"AlignFillsFromRegionTop", 0, 23, 7, 9, ScreenAlign, "EEEEEEEEEEEEEEEEEEEEEEEE", 9, 0, Repaint::Whole},
    {"AlignWithRegionBelowRowZero", 5, 23, 7, 9, ScreenAlign, "     EEEEEEEEEEEEEEEEEEE", 9, 0, Repaint::Whole},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. A failure then shows the case name in place of a dump of the struct.
void PrintTo(const LineCase &c, std::ostream *os) {
  *os << c.name;
}

class LineOperationTest : public TerminalTest, public ::testing::WithParamInterface<LineCase> {};

} // namespace

TEST_P(LineOperationTest, RowsCursorAndRepaint) {
  const LineCase &c = GetParam();
  // The letters leave no repaint request behind; the Repaint::None cases depend on that, as
  // nothing clears the pending damage before op runs.
  FillLetters();
  scr->top = static_cast<int16_t>(c.top);
  scr->bottom = static_cast<int16_t>(c.bottom);
  scr->x = static_cast<int16_t>(c.x);
  scr->y = static_cast<int16_t>(c.y);
  c.op(scr);
  EXPECT_EQ(Picture(), c.picture);
  EXPECT_EQ(scr->x, c.x);
  EXPECT_EQ(scr->y, c.endY);
  EXPECT_EQ(scr->numlines, c.numlines);
  // The operations work inside the margins but must not move them.
  EXPECT_EQ(scr->top, c.top);
  EXPECT_EQ(scr->bottom, c.bottom);
  switch (c.repaint) {
  case Repaint::None:
    EXPECT_EQ(Pending(), Damage{});
    break;
  case Repaint::Whole:
    EXPECT_EQ(Pending(), WholeWindow());
    break;
  case Repaint::AllRows:
    // This box reaches column 131, beyond the 80 columns of the window, so it is not the same
    // request as WholeWindow.
    EXPECT_EQ(Pending(), CellBox(0, SCREEN_ALLWIDTH - 1, 0, SCREEN_ROWS - 1));
    break;
  case Repaint::CursorCell:
    // The cell is the one the cursor ends on. IndexBelowRegionMovesDown starts on row 15 and must
    // ask for row 16.
    EXPECT_EQ(Pending(), CellBox(c.x, c.x, c.endY, c.endY));
    break;
  }
  // Column 80 is included because maxwidth is the last usable column, not a count: a line has 81
  // cells up to it. Blank lines brought in by an operation must carry no attribute either.
  for (int row = 0; row < SCREEN_ROWS; row++)
    for (int col = 0; col <= 80; col++)
      ASSERT_EQ(Row(row)->attrib[col], 0) << row << "," << col;
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Lines, LineOperationTest, ::testing::ValuesIn(kLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// A row of 133 distinct printable cells: "0123456789abc...".
std::string Ruler() {
  std::string s;
  // The characters run from '!' to 'z' and start again after 90 cells, so cell 90 holds the same
  // '!' as cell 0. None of them is a space, which keeps blanked cells distinct from kept ones.
  for (int i = 0; i < SCREEN_CELLS; i++)
    s += static_cast<char>('!' + i % 90);
  return s;
}

// One operation on a single row. The expected row is computed from the ruler, so a case states
// which source cells survive and where they land.
struct CellCase {
  const char *name;
  int x;
  std::function<void(SCREEN *)> op;
  std::function<std::string(const std::string &)> expected; // the row from the ruler
  int repaintFirst, repaintLast;                            // columns of the cursor row
};

// InsCharOpensCells puts blanks in 10..12, moves cells 10..77 to 13..80, loses 78..80 and leaves
// 81 onwards alone. DelCharsTwo moves 72..80 to 70..78 and blanks everything from 79 to 132, so
// deleting also clears the cells past maxwidth while inserting and EraseToEOL keep them. The
// repaint mostly ends at 79, the last window column, even where cell 80 changed; ELO asks for
// columns up to 131.
const CellCase kCellCases[] = {
    {"DelCharsPastMaxwidth", 70, [](SCREEN *s) { ScreenDelChars(s, 20); },
     [](const std::string &r) { return r.substr(0, 70) + std::string(63, ' '); }, 70, 79},
    {"DelCharsTwo", 70, [](SCREEN *s) { ScreenDelChars(s, 2); },
     [](const std::string &r) { return r.substr(0, 70) + r.substr(72, 9) + std::string(54, ' '); }, 70, 79},
    // The count stops at maxwidth: cell 80 moves to the cursor column.
    {"DelCharsHugeCount", 0, [](SCREEN *s) { ScreenDelChars(s, 32767); },
     [](const std::string &r) { return r.substr(80, 1) + std::string(132, ' '); }, 0, 79},
    {"InsCharOpensCells", 10, [](SCREEN *s) { EXPECT_EQ(ScreenInsChar(s, 3), 0); },
     [](const std::string &r) { return r.substr(0, 10) + "   " + r.substr(10, 68) + r.substr(81); }, 10, 79},
    {"EraseToEOL", 5, ScreenEraseToEOL,
     [](const std::string &r) { return r.substr(0, 5) + std::string(76, ' ') + r.substr(81); }, 5, 79},
    {"EraseToBOLIncludesCursorCell", 5, ScreenEraseToBOL,
     [](const std::string &r) { return std::string(6, ' ') + r.substr(6); }, 0, 5},
    {"EraseLine", 5, [](SCREEN *s) { ScreenEraseLine(s, -1); },
     [](const std::string &r) { return std::string(81, ' ') + r.substr(81); }, 0, 79},
    {"ELO", 5, [](SCREEN *s) { ScreenELO(s, -1); },
     [](const std::string &r) { return std::string(81, ' ') + r.substr(81); }, 0, 131},
    {"DrawStoresWithAttribute", 5, [](SCREEN *s) { ScreenDraw(s, 3, s->y, 0x141, 4, "wxyz"); },
     [](const std::string &r) { return r.substr(0, 3) + "wxyz" + r.substr(7); }, 3, 6},
};

void PrintTo(const CellCase &c, std::ostream *os) {
  *os << c.name;
}

class CellOperationTest : public TerminalTest, public ::testing::WithParamInterface<CellCase> {};

} // namespace

TEST_P(CellOperationTest, RowAndRepaint) {
  const CellCase &c = GetParam();
  const int row = 6;
  const std::string ruler = Ruler();
  // Filling all the rows, not just the tested one, lets the neighbour checks below catch an
  // operation that writes into the wrong line.
  for (int r = 0; r < SCREEN_ROWS; r++)
    PutText(r, 0, ruler);
  scr->x = static_cast<int16_t>(c.x);
  scr->y = row;
  c.op(scr);
  // The last column is inclusive, so this compares all 133 cells.
  EXPECT_EQ(Cells(row, 0, SCREEN_ALLWIDTH), c.expected(ruler));
  EXPECT_EQ(Cells(row - 1, 0, SCREEN_ALLWIDTH), ruler);
  EXPECT_EQ(Cells(row + 1, 0, SCREEN_ALLWIDTH), ruler);
  EXPECT_EQ(scr->x, c.x);
  EXPECT_EQ(scr->y, row);
  EXPECT_EQ(Pending(), CellBox(c.repaintFirst, c.repaintLast, row, row));
}

INSTANTIATE_TEST_SUITE_P(Cells, CellOperationTest, ::testing::ValuesIn(kCellCases),
                         [](const auto &info) { return std::string(info.param.name); });

using EditingTest = TerminalTest;

TEST_F(EditingTest, DrawKeepsLowAttributeByte) {
  ScreenDraw(scr, 3, 2, 0x141, 2, "ab");
  // Attributes are stored in one byte per cell: 0x141 loses its high part and becomes 0x41.
  EXPECT_EQ(Row(2)->attrib[3], 0x41);
  EXPECT_EQ(Row(2)->attrib[4], 0x41);
  EXPECT_EQ(Row(2)->attrib[5], 0);
}

TEST_F(EditingTest, EraseToEndOfScreenOnLastRowTouchesOnlyItsRest) {
  FillLetters();
  scr->x = 5;
  scr->y = 23;
  ScreenEraseToEndOfScreen(scr);
  // The '?' stands for a row that is no longer one single character, here five X and then blanks.
  EXPECT_EQ(Picture(), "ABCDEFGHIJKLMNOPQRSTUVW?");
  // Blanks fill columns 5..80, which is 76 cells. Column 81 was never written and shows as '_', so
  // the erase stopped at maxwidth.
  EXPECT_EQ(Cells(23, 0, 81), "XXXXX" + std::string(76, ' ') + "_");
  EXPECT_EQ(Pending(), CellBox(5, 79, 23, 23));
}

TEST_F(EditingTest, CursorRangeSaveAndRestore) {
  struct {
    int x, y, maxwidth, wantX, wantY;
  } ranges[] = {{-5, 30, 80, 0, 23}, {100, 3, 80, 80, 3}, {80, -1, 80, 80, 0}, {100, 3, 79, 79, 3}};
  // maxwidth itself is a valid column: x = 100 becomes 80 with maxwidth 80, and 79 with maxwidth
  // 79. Rows are held to 0..23, so 30 becomes 23 and -1 becomes 0.
  for (const auto &r : ranges) {
    scr->x = static_cast<int16_t>(r.x);
    scr->y = static_cast<int16_t>(r.y);
    scr->maxwidth = static_cast<int16_t>(r.maxwidth);
    ScreenRange(scr);
    EXPECT_EQ(scr->x, r.wantX) << r.x << "," << r.y;
    EXPECT_EQ(scr->y, r.wantY) << r.x << "," << r.y;
  }
  scr->maxwidth = 80;

  // Before any save the restore homes the cursor and clears the attribute.
  scr->x = 9;
  scr->y = 9;
  scr->attrib = 0x41;
  ScreenRestoreCursor(scr);
  EXPECT_EQ(scr->x, 0);
  EXPECT_EQ(scr->y, 0);
  EXPECT_EQ(scr->attrib, 0);

  scr->x = 12;
  scr->y = 7;
  scr->attrib = 0x08;
  ScreenSaveCursor(scr);
  // Clearing all three first means that the values checked below can only come from the save.
  scr->x = scr->y = scr->attrib = 0;
  ScreenRestoreCursor(scr);
  EXPECT_EQ(scr->x, 12);
  EXPECT_EQ(scr->y, 7);
  EXPECT_EQ(scr->attrib, 0x08);
  // Range, save and restore only change fields; none of them asks for a repaint.
  EXPECT_EQ(Pending(), Damage{});
}

TEST_F(EditingTest, TabMap) {
  ScreenTabInit(scr);
  // Column 132 is not a multiple of 8 (16 * 8 is 128) but has a stop as well, being the last cell
  // of the map.
  for (int col = 0; col <= SCREEN_ALLWIDTH; col++)
    EXPECT_EQ(scr->tabs[col], (col % 8 == 0 || col == 132) ? 'x' : ' ') << col;
  ScreenTabClear(scr);
  EXPECT_EQ(std::count(scr->tabs, scr->tabs + SCREEN_CELLS, ' '), SCREEN_CELLS);
}

TEST_F(EditingTest, DelLinesWithoutBlankLinesKeeps24Rows) {
  FillLetters();
  // The second blank line cannot be had: one line is deleted, not three.
  TestFailAllocation(2);
  // Only E, on row 4, goes, and a single blank enters at the bottom, so the number of lines taken
  // out matches the number of blanks obtained.
  ScreenDelLines(scr, 3, 4);
  TestFailAllocation(0);
  EXPECT_EQ(Picture(), "ABCDFGHIJKLMNOPQRSTUVWX ");
  EXPECT_EQ(scr->numlines, 0);
  CheckList();

  // With the very first allocation failing no blank is available, so nothing is deleted and the
  // picture stays that of the previous step.
  TestFailAllocation(1);
  ScreenDelLines(scr, 3, 4);
  TestFailAllocation(0);
  EXPECT_EQ(Picture(), "ABCDFGHIJKLMNOPQRSTUVWX ");
}

TEST_F(EditingTest, InsertLineWithoutANewLineChangesNothing) {
  FillLetters();
  TestFailAllocation(1);
  // The allocation has to come before any relinking or repaint request, or a failure would leave a
  // trace in one of the checks below.
  ScreenInsertLine(scr, 3);
  TestFailAllocation(0);
  EXPECT_EQ(Picture(), "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(Pending(), Damage{});
}

TEST_F(EditingTest, ListStaysWholeAcrossMixedOperations) {
  FillLetters();
  scr->top = 3;
  scr->bottom = 17;
  const std::function<void()> ops[] = {
      [&] { ScreenIndex(scr); },           [&] { ScreenRevIndex(scr); },       [&] { ScreenInsLines(scr, 4, -1); },
      [&] { ScreenDelLines(scr, 6, -1); }, [&] { ScreenDelLines(scr, 2, 0); }, [&] { ScreenInsertLine(scr, 0); },
  };
  for (int round = 0; round < 60; round++) {
    // 7 and 24 share no factor, so the cursor visits all 24 rows (0, 7, 14, 21, 4, ...) before it
    // repeats.
    scr->y = static_cast<int16_t>((round * 7) % SCREEN_ROWS);
    // From here the region starts at row 0, the condition under which a region scroll feeds the
    // scroll-back.
    if (round == 30)
      scr->top = 0;
    ops[round % 6]();
    CheckList();
    // A failure inside CheckList does not end this test by itself; this stops at the first broken
    // round and names it.
    ASSERT_FALSE(HasFailure()) << "round " << round;
  }
}

TEST_F(EditingTest, ClipAgainstRectangle) {
  struct {
    int16_t x1, y1, x2, y2, n;
    int16_t result, wantX1, wantX2, wantN, wantOffset;
  } cases[] = {
      {5, 2, 0, 0, 10, 0, 5, 14, 10, 0},   // inside
      {75, 2, 0, 0, 10, 0, 75, 79, 5, 0},  // cut at the right edge
      {-3, 2, 0, 0, 10, 0, 0, 6, 7, 3},    // starts left of it
      {80, 2, 0, 0, 10, -1, 80, 0, 10, 0}, // right of it
  };
  for (const auto &c : cases) {
    int16_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2, n = c.n, offset = 0;
    EXPECT_EQ(ScreenClip(scr, &x1, &y1, &x2, &y2, &n, &offset), c.result) << c.x1;
    // On -1 the outputs are not compared. On 0 they describe the visible part: ten characters from
    // column -3 skip three, so the offset is 3 and the remaining 7 fill columns 0..6.
    if (c.result == 0) {
      EXPECT_EQ(x1, c.wantX1) << c.x1;
      EXPECT_EQ(x2, c.wantX2) << c.x1;
      EXPECT_EQ(n, c.wantN) << c.x1;
      EXPECT_EQ(offset, c.wantOffset) << c.x1;
    }
  }
  EXPECT_EQ(Screencdellines(scr, 0, 0, 23, 1, 0), 0);
  EXPECT_EQ(Screencinslines(scr, 0, 30, 40, 1, 0), -1);
}

TEST_F(EditingTest, ResetAndModeOptions) {
  FillLetters();
  scr->top = 4;
  scr->bottom = 9;
  scr->x = scr->y = 5;
  scr->attrib = 0x41;
  scr->escflg = 2;
  scr->IRM = scr->DECAWM = 1;
  ScreenReset(scr);
  EXPECT_EQ(Picture(), std::string(24, ' '));
  EXPECT_EQ(scr->top, 0);
  EXPECT_EQ(scr->bottom, 23);
  // One sum covers six fields; all of them were set to positive values above.
  EXPECT_EQ(scr->x + scr->y + scr->attrib + scr->escflg + scr->IRM + scr->DECAWM, 0);
  EXPECT_EQ(scr->tabs[8], 'x');

  struct {
    int16_t p0, p1;
    int toggle;
    int16_t SCREEN::*field;
    int want;
  } options[] = {
      {-2, 1, 1, &SCREEN::DECCKM, 1},     {-2, 7, 1, &SCREEN::DECAWM, 1},    {4, -1, 1, &SCREEN::IRM, 1},
      {-2, 3, 1, &SCREEN::maxwidth, 132}, {-2, 3, 0, &SCREEN::maxwidth, 79}, {-2, 9, 1, &SCREEN::DECCKM, 0},
  };
  for (const auto &o : options) {
    // A fresh reset keeps one option from showing in the next: the first case turns DECCKM on, and
    // the last expects it to be 0 after an option that must not touch it.
    ScreenReset(scr);
    // Starting from 80 makes both outcomes visible, since setting the option gives 132 and
    // clearing it gives 79.
    scr->maxwidth = 80;
    scr->parms[0] = o.p0;
    scr->parms[1] = o.p1;
    ScreenSetOption(scr, o.toggle);
    EXPECT_EQ(scr->*o.field, o.want) << o.p0 << " " << o.p1 << " " << o.toggle;
  }
}
