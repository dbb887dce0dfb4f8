// A screen record without a window for the terminal tests: made as the
// screen window makes one, shown through the recording window, and readers
// for what the tests check: row pictures, cells, the line list and the
// repaint asked for.
#pragma once

#include "emul/emul.h"
#include "intern/intern.h"
#include "platform/platform_test.h"
#include "support/recording_window.h"
#include "support/screen_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

class TerminalTest : public ::testing::Test {
protected:
  HGLOBAL hScr = 0;
  SCREEN *scr = nullptr;
  int blocksBefore = 0;

  void SetUp() override {
    TestPlatformInit();
    blocksBefore = TestLiveBlocks();
    hScr = GlobalAlloc(GHND, sizeof(SCREEN));
    ASSERT_NE(hScr, 0);
    scr = static_cast<SCREEN *>(GlobalLock(hScr));
    ASSERT_NE(scr, nullptr);
    ScreenSetupRecord(scr, &RecordingWindow, SCREEN_COLUMNS, SCREEN_ROWS);
    ASSERT_EQ(ScreenBuildLines(scr), 1);
    // As after the cursor has been taken down: no old cell to repaint.
    scr->Oldx = scr->Oldy = -1;
    ClearWindowCalls();
  }

  void TearDown() override {
    if (!scr)
      return;
    TestFailAllocation(0);
    TestFailLock(0);
    CheckList();
    ScreenFreeLines(scr->buffer_top);
    GlobalUnlock(hScr);
    GlobalFree(hScr);
  }

  SCREENLINE *Row(int row) {
    HGLOBAL h = GetScreenLineFromY(scr, row);
    auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
    GlobalUnlock(h); // blocks do not move; the pointer stays good for reading
    return line;
  }

  // Fills every row, cells 0..80, with its own letter: row 0 'A', row 23 'X'.
  void FillLetters() {
    for (int row = 0; row < SCREEN_ROWS; row++)
      std::fill(Row(row)->text, Row(row)->text + 81, static_cast<char>('A' + row));
  }

  // One character per row: its letter when cells 0..80 all hold it, ' ' when
  // the whole line is blank or never written, '?' for anything else.
  std::string Picture() {
    std::string picture;
    for (int row = 0; row < SCREEN_ROWS; row++) {
      SCREENLINE *line = Row(row);
      char c = line->text[0];
      bool uniform = std::all_of(line->text, line->text + 81, [c](char t) { return t == c; });
      bool blank = std::all_of(line->text, line->text + SCREEN_CELLS, [](char t) { return t == 0 || t == ' '; });
      picture += blank ? ' ' : uniform ? c : '?';
    }
    return picture;
  }

  // Cells first..last of a row; a never-written cell shows as '_'.
  std::string Cells(int row, int first, int last) {
    std::string s;
    for (int col = first; col <= last; col++) {
      char c = Row(row)->text[col];
      s += c ? c : '_';
    }
    return s;
  }

  void PutText(int row, int col, const std::string &text) { std::copy(text.begin(), text.end(), Row(row)->text + col); }

  // The repaint asked for since the last ClearWindowCalls.
  Damage Pending() { return RecordedDamage(); }

  // The list invariants (see LineListBroken), and no block lost or leaked.
  void CheckList() {
    int lines = 0;
    EXPECT_EQ(LineListBroken(scr, &lines), "");
    EXPECT_EQ(TestLiveBlocks(), blocksBefore + 1 + lines);
  }

  void Em(const std::string &bytes) { ScreenEm(bytes.data(), static_cast<int>(bytes.size()), hScr); }
};
