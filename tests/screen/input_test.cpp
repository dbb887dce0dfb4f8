// Keys as the window system delivers them, turned into messages to the main
// window, and the scroll bar walking the view through the scroll-back.
#include "support/screen_window_fixture.h"

#include <string>

namespace {

struct KeyCase {
  const char *name;
  WPARAM vk;
  const char *text;
  int modifiers;
  int sent; // WM_SCREENCHAR's character or key code, -1 for nothing
  bool key; // sent as a key code (SCREENCHAR_KEY)
};

const KeyCase kKeys[] = {
    {"letter", 'A', "a", 0, 'a', false},
    {"capital", 'A', "A", TEST_SHIFT, 'A', false},
    {"digit", '7', "7", 0, '7', false},
    {"space", ' ', " ", 0, ' ', false},
    {"Enter", VK_RETURN, "\r", 0, 13, false},
    {"Tab", VK_TAB, "\t", 0, 9, false},
    {"Escape", VK_ESCAPE, "\x1b", 0, 27, false},
    {"Ctrl+A", 'A', "\x01", TEST_CTRL, 1, false},
    {"Ctrl+Z", 'Z', "\x1a", TEST_CTRL, 26, false},
    {"Backspace", VK_BACK, "\b", 0, 8, false},
    {"keypad digit", '8', "8", TEST_KEYPAD, '8', false},
    {"Up", VK_UP, "", 0, VK_UP, true},
    {"Down", VK_DOWN, "", 0, VK_DOWN, true},
    {"Left", VK_LEFT, "", 0, VK_LEFT, true},
    {"Right", VK_RIGHT, "", 0, VK_RIGHT, true},
    {"Page Up", VK_PRIOR, "", 0, VK_PRIOR, true},
    {"Page Down", VK_NEXT, "", 0, VK_NEXT, true},
    {"Home", VK_HOME, "", 0, VK_HOME, true},
    {"End", VK_END, "", 0, VK_END, true},
    {"keypad Up", VK_UP, "", TEST_KEYPAD, -1, false},
    {"keypad Page Down", VK_NEXT, "", TEST_KEYPAD, -1, false},
    {"Insert", VK_INSERT, "", 0, -1, false},
    {"Delete", VK_DELETE, "", 0, -1, false},
    {"F1", VK_F1, "", 0, -1, false},
    {"Shift alone", VK_SHIFT, "", TEST_SHIFT, -1, false},
    {"Ctrl alone", VK_CONTROL, "", TEST_CTRL, -1, false},
};

} // namespace

TEST_F(ScreenWindowTest, KeysBecomeScreenCharMessages) {
  for (const KeyCase &k : kKeys) {
    SCOPED_TRACE(k.name);
    MainLog().clear();
    TestKeyPress(hWnd, k.vk, k.text, k.modifiers);
    DrainQueue();
    if (k.sent < 0) {
      EXPECT_TRUE(MainLog().empty());
      continue;
    }
    ASSERT_EQ(MainLog().size(), 1u);
    EXPECT_EQ(MainLog()[0].message, WM_SCREENCHAR);
    EXPECT_EQ(MainLog()[0].wParam, k.sent);
    EXPECT_EQ(MainLog()[0].lParam, MAKELONG(hScr, k.key ? SCREENCHAR_KEY : 0));
  }
}

TEST_F(ScreenWindowTest, ShiftInsertPastesAndCtrlInsertCopies) {
  struct Case {
    const char *name;
    int modifiers;
    int command; // posted to the screen window, -1 for none
  } cases[] = {
      {"Insert", 0, -1},
      {"Shift+Insert", TEST_SHIFT, IDM_PASTE},
      {"Ctrl+Insert", TEST_CTRL, IDM_COPY},
      {"Shift+Ctrl+Insert", TEST_SHIFT | TEST_CTRL, IDM_PASTE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestKeyPress(hWnd, VK_INSERT, "", c.modifiers);
    // Dispatch the key itself, and catch the command it posts.
    std::vector<WPARAM> commands;
    MSG msg;
    for (int guard = 0; guard < 100 && PeekMessage(&msg, hWnd, 0, 0, PM_REMOVE); guard++) {
      if (msg.message == WM_COMMAND)
        commands.push_back(msg.wParam);
      else
        DispatchMessage(&msg);
    }
    if (c.command < 0) {
      EXPECT_TRUE(commands.empty());
    } else {
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_EQ(commands[0], c.command);
    }
    EXPECT_TRUE(MainLog().empty());
  }
}

namespace {

struct ScrollStep {
  WPARAM code;
  int thumb;
  int top;   // index of the line at row 0, counted from the oldest
  int moves; // image moves the step makes
};

} // namespace

class ScrollBackTest : public ScreenWindowTest {
protected:
  std::vector<HGLOBAL> lines; // oldest first

  // Makes n lines of scroll-back; line i carries an "X" in column i.
  void MakeScrollBack(int n) {
    scr->y = 23;
    for (int i = 0; i < n; i++)
      ASSERT_EQ(ScreenScroll(scr), 1);
    lines = LineChain(scr->buffer_top);
    for (size_t i = 0; i < lines.size(); i++) {
      static_cast<SCREENLINE *>(GlobalLock(lines[i]))->text[i] = 'X';
      GlobalUnlock(lines[i]);
    }
    ASSERT_EQ(static_cast<int>(lines.size()), n + 24);
    PaintNow();
  }

  void Walk(const std::vector<ScrollStep> &steps) {
    for (size_t i = 0; i < steps.size(); i++) {
      const ScrollStep &s = steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      const int moves = TestScrollCount(hWnd);
      SendMessage(hWnd, WM_VSCROLL, s.code, MAKELONG(static_cast<WORD>(s.thumb), 0));
      EXPECT_EQ(scr->screen_top, lines[s.top]);
      EXPECT_EQ(scr->screen_bottom, lines[s.top + 23]);
      EXPECT_EQ(GetScrollPos(hWnd, SB_VERT), s.top);
      EXPECT_EQ(TestScrollCount(hWnd) - moves, s.moves);
      EXPECT_EQ(scr->buffer_top, lines.front());
      EXPECT_EQ(scr->buffer_bottom, lines.back());
    }
  }

  // Row r shows line top + r, so its mark sits in column top + r.
  void ExpectViewShows(int top) {
    PumpPaints();
    for (int row : {0, 12, 22}) {
      SCOPED_TRACE(row);
      EXPECT_GT(CountNear(Cell(top + row, row), kBlack, 40), 0);
      EXPECT_EQ(CountNear(Cell(top + row + 1, row), kWhite, 0), scr->cxChar * scr->cyChar);
    }
  }
};

TEST_F(ScrollBackTest, ScrollBarWalksThirtyLinesOfScrollBack) {
  MakeScrollBack(30);
  int lo, hi;
  GetScrollRange(hWnd, SB_VERT, &lo, &hi);
  EXPECT_EQ(hi, 30);
  Walk({
      {SB_LINEDOWN, 0, 30, 0}, // at the newest line: nothing
      {SB_LINEUP, 0, 29, 1},
      {SB_PAGEUP, 0, 5, 1},
      {SB_PAGEUP, 0, 0, 1}, // only five lines were left
      {SB_LINEUP, 0, 0, 0}, // at the oldest line: nothing
      {SB_ENDSCROLL, 0, 0, 0},
      {SB_PAGEDOWN, 0, 24, 1},
      {SB_THUMBTRACK, 10, 10, 14},
      {SB_THUMBPOSITION, 30, 30, 20},
      {SB_PAGEDOWN, 0, 30, 0},
  });
  ExpectViewShows(30);
  Walk({{SB_THUMBPOSITION, 0, 0, 30}});
  ExpectViewShows(0);
}

TEST_F(ScrollBackTest, PageUpWithTenLinesMovesTenRows) {
  MakeScrollBack(10);
  Walk({{SB_PAGEUP, 0, 0, 1}, {SB_LINEDOWN, 0, 1, 1}});
  ExpectViewShows(1);
}
