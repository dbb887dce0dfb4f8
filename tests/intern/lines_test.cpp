// The line store and the line scroll: row lookup, the scroll-back and its
// limit, adding and trimming lines, and what happens when memory runs out.
#include "support/terminal_fixture.h"

#include <functional>
#include <set>

using LineStoreTest = TerminalTest;

TEST_F(LineStoreTest, RowLookupOnANewScreen) {
  std::set<HGLOBAL> rows;
  for (int row = 0; row < SCREEN_ROWS; row++)
    rows.insert(GetScreenLineFromY(scr, row));
  EXPECT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows.count(0), 0u);
  EXPECT_EQ(GetScreenLineFromY(scr, 0), scr->screen_top);
  EXPECT_EQ(GetScreenLineFromY(scr, 23), scr->screen_bottom);
  EXPECT_EQ(GetScreenLineFromY(scr, 24), scr->screen_bottom);
  EXPECT_EQ(GetScreenLineFromY(scr, -1), 0);
  EXPECT_EQ(GetScreenLineFromY(scr, 25), 0);
  EXPECT_EQ(GetLastLine(scr), scr->screen_bottom);
}

TEST_F(LineStoreTest, EraseLockedLineBlanksUpToWidth) {
  EXPECT_EQ(ScreenEraseLockedLine(scr, nullptr, 0, 0), -1);
  SCREENLINE *line = Row(3);
  std::fill(line->text, line->text + SCREEN_CELLS, 'q');
  std::fill(line->attrib, line->attrib + SCREEN_CELLS, 0x40);
  EXPECT_EQ(ScreenEraseLockedLine(scr, line, 0, 3), 0);
  EXPECT_EQ(Cells(3, 0, 81), std::string(81, ' ') + "q");
  EXPECT_EQ(line->attrib[80], 0);
  EXPECT_EQ(line->attrib[81], 0x40);
  EXPECT_EQ(ScreenEraseLockedLine(scr, line, 200, 3), 0); // past the line: nothing
  EXPECT_EQ(Cells(3, 81, 132), std::string(52, 'q'));
  EXPECT_EQ(Pending(), Damage{});
}

TEST_F(LineStoreTest, DeleteLinesOffEndTrimsOnlyTheSurplus) {
  int blocks = TestLiveBlocks();
  EXPECT_EQ(ScreenDeleteLinesOffEnd(scr), 1);
  EXPECT_EQ(TestLiveBlocks(), blocks);

  // Two lines linked past row 23 are freed and row 23 ends the list again.
  HGLOBAL oldBottom = scr->screen_bottom;
  scr->bottom = 23;
  ASSERT_EQ(ScreenAddLineToEnd(scr), 1);
  ASSERT_EQ(ScreenAddLineToEnd(scr), 1);
  scr->numlines -= 2; // the caller's share: these are not scroll-back
  EXPECT_EQ(ScreenDeleteLinesOffEnd(scr), 1);
  EXPECT_EQ(scr->screen_bottom, oldBottom);
  EXPECT_EQ(TestLiveBlocks(), blocks);
}

TEST_F(LineStoreTest, AddLineToEndOnAShortListAppendsAfterTheLast) {
  // Cut the list after row 19 for the moment.
  HGLOBAL row19 = GetScreenLineFromY(scr, 19);
  ScreenFreeLines(Row(19)->next);
  Row(19)->next = 0;
  scr->screen_bottom = scr->buffer_bottom = row19;
  ScreenRebuildRows(scr);
  for (int row = 20; row < SCREEN_ROWS; row++) {
    ASSERT_EQ(ScreenAddLineToEnd(scr), 1);
    EXPECT_EQ(scr->screen_bottom, GetScreenLineFromY(scr, row));
    EXPECT_EQ(scr->buffer_bottom, scr->screen_bottom);
  }
  EXPECT_EQ(scr->numlines, 4); // the caller takes these back off
  scr->numlines = 0;
}

TEST_F(LineStoreTest, AddLineToEndFailuresLeaveListAndCount) {
  for (auto fail : {TestFailAllocation, TestFailLock}) {
    fail(1);
    EXPECT_EQ(ScreenAddLineToEnd(scr), 0);
    fail(0);
    EXPECT_EQ(scr->numlines, 0);
    CheckList();
  }
}

TEST_F(LineStoreTest, ScrollBackKeeps149Lines) {
  FillLetters();
  HGLOBAL firstRow0 = scr->screen_top;
  scr->y = 23;
  for (int i = 0; i < 149; i++)
    ScreenIndex(scr);
  EXPECT_EQ(scr->numlines, 149);
  EXPECT_EQ(scr->buffer_top, firstRow0);
  // The window heard of every line the scroll-back gained.
  ASSERT_EQ(CountCalls(WindowCall::ScrollBack), 149);
  const auto last = std::find_if(WindowCalls().rbegin(), WindowCalls().rend(),
                                 [](const WindowCall &c) { return c.kind == WindowCall::ScrollBack; });
  EXPECT_EQ(last->lines, 149);
  CheckList();

  HGLOBAL secondOldest = static_cast<SCREENLINE *>(GlobalLock(firstRow0))->next;
  GlobalUnlock(firstRow0);
  ClearWindowCalls();
  ScreenIndex(scr);
  EXPECT_EQ(scr->numlines, 149);
  EXPECT_EQ(scr->buffer_top, secondOldest);
  EXPECT_EQ(CountCalls(WindowCall::ScrollBack), 0); // at the cap the scroll bar stays as it was
  EXPECT_EQ(scr->y, 23);
  CheckList();
}

TEST_F(LineStoreTest, ScrollAtTheCapReusesTheOldestLine) {
  scr->y = 23;
  for (int i = 0; i < 149; i++)
    ScreenIndex(scr);
  HGLOBAL oldest = scr->buffer_top;
  auto *line = static_cast<SCREENLINE *>(GlobalLock(oldest));
  std::fill(line->text, line->text + SCREEN_CELLS, 'o');
  std::fill(line->attrib, line->attrib + SCREEN_CELLS, 0x40);
  GlobalUnlock(oldest);
  const int blocks = TestLiveBlocks();
  ScreenIndex(scr);
  // The oldest line comes back as the new bottom row, as blank as a new
  // line: never written, no attribute.
  EXPECT_EQ(scr->screen_bottom, oldest);
  EXPECT_EQ(Cells(23, 0, SCREEN_ALLWIDTH), std::string(SCREEN_CELLS, '_'));
  EXPECT_TRUE(std::all_of(Row(23)->attrib, Row(23)->attrib + SCREEN_CELLS, [](char a) { return a == 0; }));
  EXPECT_EQ(TestLiveBlocks(), blocks);
  EXPECT_EQ(scr->numlines, 149);
  CheckList();
}

TEST_F(LineStoreTest, FullScreenScrollIsCountedNotPainted) {
  FillLetters();
  scr->y = 23;
  scr->x = 4;
  ScreenIndex(scr);
  EXPECT_EQ(Picture(), "BCDEFGHIJKLMNOPQRSTUVWX ");
  EXPECT_EQ(scr->numlines, 1);
  EXPECT_EQ(scr->scrollCount, 1);
  EXPECT_EQ(scr->y, 23);
  EXPECT_EQ(Pending(), CellBox(4, 4, 23, 23)); // only the cursor cell
  // The count stops at a screen's height: a bigger move shows the same.
  for (int i = 0; i < 40; i++)
    ScreenIndex(scr);
  EXPECT_EQ(scr->scrollCount, 24);
}

TEST_F(LineStoreTest, RequestsAfterCountedScrollsFollowTheImageMove) {
  scr->y = 23;
  ScreenIndex(scr);
  ScreenIndex(scr);
  ASSERT_EQ(scr->scrollCount, 2);
  // The next paint moves the image up two rows: row 0 is repainted where
  // its old pixels are now, two rows lower.
  ClearWindowCalls();
  ScreenDraw(scr, 3, 0, 0, 2, "ab");
  EXPECT_EQ(Pending(), CellBox(3, 4, 2, 2));
  // A tab span is not drawn into the image that is about to move.
  ClearWindowCalls();
  scr->x = 0;
  scr->y = 5;
  ScreenTab(scr);
  EXPECT_EQ(Pending(), CellBox(0, 7, 7, 7));
  // Rows carried past the bottom stay on the last row, so a paint is due.
  ClearWindowCalls();
  ScreenDraw(scr, 0, 22, 0, 1, "c");
  EXPECT_EQ(Pending(), CellBox(0, 0, 23, 23));
}

TEST_F(LineStoreTest, RegionScrollsAreRepaintedNotCounted) {
  // A region from row 0 that ends above the last row feeds the scroll-back,
  // but moving the whole image would move the rows below it too.
  scr->bottom = 10;
  scr->y = 10;
  ScreenIndex(scr);
  EXPECT_EQ(scr->numlines, 1);
  EXPECT_EQ(scr->scrollCount, 0);
  EXPECT_EQ(Pending(), WholeWindow());
}

TEST_F(LineStoreTest, ScrollFailureLeavesScreenAsItWas) {
  FillLetters();
  scr->y = 23;
  for (auto fail : {TestFailAllocation, TestFailLock}) {
    fail(1);
    EXPECT_EQ(ScreenScroll(scr), 0);
    fail(0);
    EXPECT_EQ(Picture(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(scr->numlines, 0);
    EXPECT_EQ(scr->y, 23);
    EXPECT_EQ(scr->scrollCount, 0);
    CheckList();
  }
}

// A scroll inside a region below row 0 relinks the region's top line under
// its bottom. Whichever of its locks fails, the screen keeps every line
// where it was, or the scroll is whole.
TEST_F(LineStoreTest, RegionScrollFailureAtAnyLockLeavesScreenAsItWas) {
  scr->top = 5;
  scr->bottom = 15;
  int failures = 0;
  for (int lock = 1; lock <= 8; lock++) {
    FillLetters();
    scr->y = 15;
    TestFailLock(lock);
    const int scrolled = ScreenScroll(scr);
    TestFailLock(0);
    failures += scrolled ? 0 : 1;
    EXPECT_EQ(Picture(), scrolled ? "ABCDEGHIJKLMNOP QRSTUVWX" : "ABCDEFGHIJKLMNOPQRSTUVWX") << "lock " << lock;
    CheckList();
  }
  EXPECT_GT(failures, 0) << "no lock of the scroll was made to fail";
}

TEST_F(LineStoreTest, DeleteTopLineFreesTheOldest) {
  scr->y = 23;
  ScreenIndex(scr);
  ScreenIndex(scr);
  HGLOBAL oldest = scr->buffer_top;
  HGLOBAL next = static_cast<SCREENLINE *>(GlobalLock(oldest))->next;
  GlobalUnlock(oldest);
  DeleteTopLine(scr);
  EXPECT_EQ(scr->numlines, 1);
  EXPECT_EQ(scr->buffer_top, next);
  CheckList();
  DeleteTopLine(scr);
  DeleteTopLine(scr); // nothing left above row 0: no change
  EXPECT_EQ(scr->numlines, 0);
  EXPECT_EQ(scr->buffer_top, scr->screen_top);
}

// The list check the tests and the fuzz targets share sees each kind of
// break, and the list is whole again once it is undone.
TEST_F(LineStoreTest, TheListCheckSeesEachBreak) {
  scr->y = 23;
  ScreenIndex(scr);
  ASSERT_EQ(LineListBroken(scr), "");
  SCREENLINE *row10 = Row(10);
  const HGLOBAL prev10 = row10->prev;
  const HGLOBAL bottom = scr->screen_bottom;
  const struct {
    const char *name;
    std::function<void()> make, undo;
  } breaks[] = {
      {"two rows swapped in the table", [&] { std::swap(scr->rows[3], scr->rows[4]); },
       [&] { std::swap(scr->rows[3], scr->rows[4]); }},
      {"numlines one too many", [&] { scr->numlines++; }, [&] { scr->numlines--; }},
      {"screen_bottom above the last line", [&] { scr->screen_bottom = scr->rows[22]; },
       [&] { scr->screen_bottom = bottom; }},
      {"a prev link lost", [&] { row10->prev = 0; }, [&] { row10->prev = prev10; }},
  };
  for (const auto &b : breaks) {
    b.make();
    EXPECT_NE(LineListBroken(scr), "") << b.name;
    b.undo();
    EXPECT_EQ(LineListBroken(scr), "") << b.name;
  }
}
