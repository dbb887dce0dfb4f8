// The control-character actions: tab, backspace and carriage return.
#include "support/terminal_fixture.h"

#include <cstring>

using ControlTest = TerminalTest;

TEST_F(ControlTest, TabSteps) {
  struct {
    int x, y;
    int wantX, wantY, numlines;
  } cases[] = {
      {0, 2, 8, 2, 0},    {5, 2, 8, 2, 0},
      {71, 2, 72, 2, 0},  {72, 2, 0, 3, 1}, // at 72 or later the region scrolls and the cursor goes down
      {79, 23, 0, 23, 1},                   // on the last row it stays there
  };
  for (const auto &c : cases) {
    FillLetters();
    scr->numlines = 0;
    scr->x = static_cast<int16_t>(c.x);
    scr->y = static_cast<int16_t>(c.y);
    ScreenTab(scr);
    EXPECT_EQ(scr->x, c.wantX) << c.x;
    EXPECT_EQ(scr->y, c.wantY) << c.x;
    EXPECT_EQ(scr->numlines, c.numlines) << c.x;
    while (scr->numlines > 0)
      DeleteTopLine(scr);
  }
}

TEST_F(ControlTest, TabBlanksFromFirstUnwrittenCell) {
  PutText(4, 0, "abcdef");
  scr->y = 4;
  scr->x = 2;
  ScreenTab(scr);
  EXPECT_EQ(scr->x, 8);
  // Cells already written keep their characters; from the first never
  // written one every stepped cell becomes a blank.
  EXPECT_EQ(Cells(4, 0, 9), "abcdef  __");
  EXPECT_EQ(Row(4)->attrib[6], 0);
  // The stepped span is drawn at once, not left to a repaint.
  EXPECT_EQ(Pending(), Damage{});
  ASSERT_EQ(WindowCalls().size(), 1u);
  const WindowCall &drawn = WindowCalls()[0];
  EXPECT_EQ(drawn.kind, WindowCall::DrawText);
  EXPECT_EQ(drawn.firstCol, 2);
  EXPECT_EQ(drawn.firstRow, 4);
  EXPECT_EQ(drawn.text, "cdef  ");
}

TEST_F(ControlTest, BackspaceAndCarriageReturn) {
  scr->x = 0;
  scr->y = 3;
  ScreenBackspace(scr);
  EXPECT_EQ(scr->x, 0);
  EXPECT_EQ(Pending(), CellBox(0, 0, 3, 3));
  ClearWindowCalls();
  scr->x = 9;
  PutText(3, 8, "q");
  ScreenBackspace(scr);
  EXPECT_EQ(scr->x, 8);
  EXPECT_EQ(Cells(3, 8, 8), "q"); // not erased
  EXPECT_EQ(Pending(), CellBox(9, 9, 3, 3));
  ScreenCarriageFeed(scr);
  EXPECT_EQ(scr->x, 0);
  EXPECT_EQ(scr->y, 3);
}
