// Windows on the screen: key and mouse translation, the frame's size from
// the system metrics, the size limit, the scroll bar, caption and activation.
#include "ui_fixture.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// The items form one flat list in which MF_END closes a level: "&File" is the last entry of the
// bar and opens a popup, "E&xit" is the last entry of that popup. The 2 in windowMenu is the
// length of this list.
const MENUITEMDATA windowMenuItems[] = {
    {MF_POPUP | MF_END, 0, "&File"},
    {MF_END, 1, "E&xit"},
};
const MENURESOURCE windowMenu = {"UiWindowMenu", windowMenuItems, 2};
// The comma expression performs the registration while the file's statics are initialised, after
// windowMenu above it, so LoadMenu can find the menu by name when a test runs.
const bool registered = (RegisterMenuResource(&windowMenu), true);

// One key press and what it must produce: vk, text and modifiers go in, the fields after them are
// expected.
struct Key {
  const char *name;
  WPARAM vk;
  const char *text;
  int modifiers;
  UINT downMessage; // 0: no key-down message
  bool extended;
  std::vector<int> chars;
};

} // namespace

TEST(UiInput, KeyTranslation) {
  HWND h = MakeWindow();
  // Key code and text disagree in some rows, which pins down where a character comes from. Delete
  // carries \x7f but must give none; ctrl z carries no text but must give 26, that is 'Z' (90)
  // less 64. The Latin-1 letter has no key code, so only its character arrives.
  const Key keys[] = {
      {"left", VK_LEFT, "", 0, WM_KEYDOWN, true, {}},
      {"keypad left", VK_LEFT, "", TEST_KEYPAD, WM_KEYDOWN, false, {}},
      {"page up", VK_PRIOR, "", 0, WM_KEYDOWN, true, {}},
      {"keypad home", VK_HOME, "", TEST_KEYPAD, WM_KEYDOWN, false, {}},
      {"insert", VK_INSERT, "", 0, WM_KEYDOWN, true, {}},
      {"delete", VK_DELETE, "\x7f", 0, WM_KEYDOWN, true, {}},
      {"F1", VK_F1, "", 0, WM_KEYDOWN, false, {}},
      {"a", 'A', "a", 0, WM_KEYDOWN, false, {'a'}},
      {"shift a", 'A', "A", TEST_SHIFT, WM_KEYDOWN, false, {'A'}},
      {"ctrl a", 'A', "\x01", TEST_CTRL, WM_KEYDOWN, false, {1}},
      {"ctrl z", 'Z', "", TEST_CTRL, WM_KEYDOWN, false, {26}},
      {"enter", VK_RETURN, "\r", 0, WM_KEYDOWN, false, {13}},
      {"tab", VK_TAB, "\t", 0, WM_KEYDOWN, false, {9}},
      {"escape", VK_ESCAPE, "\x1b", 0, WM_KEYDOWN, false, {27}},
      {"backspace", VK_BACK, "\b", 0, WM_KEYDOWN, false, {8}},
      {"ctrl backspace", VK_BACK, "", TEST_CTRL, WM_KEYDOWN, false, {127}},
      {"keypad 4", VK_NUMPAD0 + 4, "4", TEST_KEYPAD, WM_KEYDOWN, false, {'4'}},
      {"alt f", 'F', "f", TEST_ALT, WM_SYSKEYDOWN, false, {'f'}},
      {"latin-1 letter", 0, "\xe9", 0, 0, false, {0xE9}},
  };
  for (const Key &k : keys) {
    seen.clear();
    TestKeyPress(h, k.vk, k.text, k.modifiers);
    TestPump(5);
    std::vector<int> chars;
    // Points into seen, so the record must stay unchanged until the checks on down are finished; a
    // push_back could move the elements.
    const Seen *down = nullptr;
    for (const Seen &s : seen) {
      if (s.message == WM_KEYDOWN || s.message == WM_SYSKEYDOWN)
        down = &s;
      if (s.message == WM_CHAR || s.message == WM_SYSCHAR) {
        chars.push_back(s.wParam);
        EXPECT_EQ(s.message, (k.modifiers & TEST_ALT) ? WM_SYSCHAR : WM_CHAR) << k.name;
      }
    }
    EXPECT_EQ(chars, k.chars) << k.name;
    if (k.downMessage == 0) {
      EXPECT_EQ(down, nullptr) << k.name;
      continue;
    }
    ASSERT_NE(down, nullptr) << k.name;
    EXPECT_EQ(down->message, k.downMessage) << k.name;
    EXPECT_EQ(down->wParam, k.vk) << k.name;
    EXPECT_EQ((down->lParam & KF_EXTENDED_BIT) != 0, k.extended) << k.name;
    EXPECT_EQ(SeenOf(WM_KEYUP).size(), 1u) << k.name;
  }
  DestroyWindow(h);
}

TEST(UiInput, MouseMessagesCarryPositionAndDoubleClicksFollowTheClass) {
  // Both classes use RecordingProc and differ only in style, so CS_DBLCLKS alone decides what a
  // double click becomes.
  HWND dbl = MakeWindow(RegisterTestClass("UITEST", CS_DBLCLKS));
  HWND plain = MakeWindow(RegisterTestClass("UITEST PLAIN", 0));
  // keys is the button state after the event: a press includes its own button, a release leaves 0.
  struct Case {
    HWND hwnd;
    UINT sent;
    int x, y;
    UINT expected;
    WPARAM keys;
  } cases[] = {
      {dbl, WM_LBUTTONDOWN, 30, 40, WM_LBUTTONDOWN, MK_LBUTTON},
      {dbl, WM_LBUTTONUP, 31, 41, WM_LBUTTONUP, 0},
      {dbl, WM_LBUTTONDBLCLK, 32, 42, WM_LBUTTONDBLCLK, MK_LBUTTON},
      {plain, WM_LBUTTONDBLCLK, 33, 43, WM_LBUTTONDOWN, MK_LBUTTON},
      {dbl, WM_RBUTTONDOWN, 5, 6, WM_RBUTTONDOWN, MK_RBUTTON},
      {dbl, WM_RBUTTONUP, 7, 8, WM_RBUTTONUP, 0},
      {dbl, WM_MOUSEMOVE, -5, 300, WM_MOUSEMOVE, 0},
  };
  for (const Case &c : cases) {
    seen.clear();
    TestMouse(c.hwnd, c.sent, c.x, c.y);
    TestPump(5);
    std::vector<Seen> got = SeenOf(c.expected);
    ASSERT_EQ(got.size(), 1u) << c.sent << " at " << c.x;
    // The coordinates are signed 16-bit halves of lParam. A move to x = -5 is packed as 0xFFFB,
    // which would read as 65531 without the cast.
    EXPECT_EQ(static_cast<int16_t>(LOWORD(got[0].lParam)), c.x);
    EXPECT_EQ(static_cast<int16_t>(HIWORD(got[0].lParam)), c.y);
    EXPECT_EQ(got[0].wParam, c.keys);
  }
  DestroyWindow(dbl);
  DestroyWindow(plain);
}

TEST(UiWindow, FrameSizeRuleGivesTheClientAreaAndTheLimitCapsIt) {
  const char *cls = RegisterTestClass("UITEST", CS_DBLCLKS);
  // What the frame adds around the client area: both side borders plus the scroll bar, then
  // caption, menu line, top and bottom borders. Asking for frameW + 400 by frameH + 240 must leave
  // exactly 400 by 240. The sum fits only a window with WS_VSCROLL and a menu, so the one below
  // has both.
  int frameW = 2 * GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXVSCROLL);
  int frameH = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU) + 2 * GetSystemMetrics(SM_CYFRAME);
  EXPECT_GT(GetSystemMetrics(SM_CXVSCROLL), 0);
  EXPECT_GT(GetSystemMetrics(SM_CYMENU), 0);
  HWND h = CreateWindow(cls, "sized", WS_OVERLAPPEDWINDOW | WS_VSCROLL, 0, 0, frameW + 400, frameH + 240, 0,
                        LoadMenu(1, "UiWindowMenu"), 1, nullptr);
  ASSERT_NE(h, 0);
  ShowWindow(h, SW_SHOW);
  TestPump(50);
  RECT client, frame;
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 240);
  // Qt's own layout of the shown window agrees.
  EXPECT_EQ(TestImageWidth(h), 400);
  EXPECT_EQ(TestImageHeight(h), 240);
  GetWindowRect(h, &frame);
  EXPECT_EQ(frame.right - frame.left, frameW + 400);
  EXPECT_EQ(frame.bottom - frame.top, frameH + 240);

  // WM_GETMINMAXINFO caps the size.
  hook = [](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
    if (msg == WM_GETMINMAXINFO) {
      // The hook edits the structure in place and returns 0, so RecordingProc still records the
      // message and hands it to DefWindowProc.
      MINMAXINFO *mmi = GetMinMaxInfoParam(lParam);
      mmi->ptMaxSize = mmi->ptMaxTrackSize = POINT{300, 200};
    }
    return 0;
  };
  MoveWindow(h, 0, 0, 800, 600, TRUE);
  TestPump(50);
  // MakeWindow resets the hook only after its window has been created and shown, so a hook left
  // set here could cap the next window as well.
  hook = nullptr;
  GetWindowRect(h, &frame);
  EXPECT_EQ(frame.right - frame.left, 300);
  EXPECT_EQ(frame.bottom - frame.top, 200);
  EXPECT_EQ(TestImageWidth(h), 300 - frameW);
  EXPECT_EQ(GetMinMaxInfoParam(1), nullptr); // only while the message is being handled
  DestroyWindow(h);
}

TEST(UiWindow, ScrollBarRangeAndPosition) {
  const char *cls = RegisterTestClass("UITEST", CS_DBLCLKS);
  HWND h = CreateWindow(cls, "scroll", WS_OVERLAPPEDWINDOW | WS_VSCROLL, 0, 0, 300, 200, 0, 0, 1, nullptr);
  ShowWindow(h, SW_SHOW);
  TestPump(30);
  RECT withBar, without;
  GetClientRect(h, &withBar);
  // An empty range hides the bar and the client area takes its place.
  SetScrollRange(h, SB_VERT, 0, 0, TRUE);
  TestPump(30);
  GetClientRect(h, &without);
  EXPECT_EQ(without.right, withBar.right + GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(TestImageWidth(h), without.right);
  SetScrollRange(h, SB_VERT, 0, 10, TRUE);
  TestPump(30);
  GetClientRect(h, &without);
  EXPECT_EQ(without.right, withBar.right);
  int lo = -1, hi = -1;
  GetScrollRange(h, SB_VERT, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 10);
  // SetScrollPos returns the position it replaces: first 0, then 5. The 50 is cut to the upper end
  // 10, and narrowing the range to 0..3 below pulls the position down to 3.
  EXPECT_EQ(SetScrollPos(h, SB_VERT, 5, TRUE), 0);
  EXPECT_EQ(SetScrollPos(h, SB_VERT, 50, TRUE), 5);
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 10); // kept inside the range
  SetScrollRange(h, SB_VERT, 0, 3, TRUE);
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 3);
  // Setting the bar does not report a scroll request.
  seen.clear();
  TestPump(20);
  EXPECT_TRUE(SeenOf(WM_VSCROLL).empty());
  DestroyWindow(h);
}

TEST(UiWindow, CaptionFocusAndActivation) {
  HWND a = MakeWindow();
  SetWindowText(a, "first caption");
  char buf[32];
  EXPECT_EQ(GetWindowText(a, buf, sizeof buf), 13);
  EXPECT_STREQ(buf, "first caption");
  SetFocus(a);
  EXPECT_EQ(GetFocus(), a);
  // Activation may arrive only after events have been pumped, so the test waits for it instead of
  // checking at once.
  ASSERT_TRUE(TestPumpUntil([a] { return GetActiveWindow() == a; }, 1000));
  seen.clear();
  HWND b = MakeWindow();
  // MakeWindow clears the record after showing: look again after a switch back.
  ShowWindow(a, SW_SHOW);
  ASSERT_TRUE(TestPumpUntil([a] { return GetActiveWindow() == a; }, 1000));
  TestPump(20);
  bool activated = false, deactivated = false;
  // Both windows write to the same record, so hwnd tells a's activation from b's deactivation.
  for (const Seen &s : seen) {
    if (s.message == WM_ACTIVATE && s.hwnd == a && s.wParam != WA_INACTIVE)
      activated = true;
    if (s.message == WM_ACTIVATE && s.hwnd == b && s.wParam == WA_INACTIVE)
      deactivated = true;
  }
  EXPECT_TRUE(activated);
  EXPECT_TRUE(deactivated);
  EXPECT_FALSE(IsIconic(a));
  ShowWindow(a, SW_SHOWMINIMIZED);
  EXPECT_TRUE(IsIconic(a));
  DestroyWindow(a);
  DestroyWindow(b);
}
