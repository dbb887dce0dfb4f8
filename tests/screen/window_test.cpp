// Creating a screen and its window, the font from the settings file, the
// menu, the size limit, closing, activation and a window without a record.
#include "support/screen_window_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

// Checks a screen's record, its window and what the main window hears from it, by acting on a live
// window and reading the state back. The ScreenWindowTest cases work on the fixture's scr, hScr
// and hWnd, while most ScreenCreation cases make their own screens and must free them again.
// ScreenList is shared by them all: a new record goes to its head, so it is also the way to a
// record whose handle was not returned. Messages to the main window are read from MainLog, which
// is cleared where earlier ones could be counted.
TEST_F(ScreenWindowTest, NewScreenHasItsWindowFieldsAndTwentyFourLinkedLines) {
  EXPECT_EQ(ScreenList, hScr);
  EXPECT_EQ(GetWindowWord(hWnd, 0), hScr);
  EXPECT_EQ(scr->hwndTel, StandInMainWindow());
  EXPECT_EQ(scr->width, 80);
  EXPECT_EQ(scr->height, 24);
  EXPECT_EQ(scr->maxwidth, 80);
  EXPECT_EQ(scr->allwidth, 132);
  EXPECT_EQ(scr->maxlines, 150);
  EXPECT_EQ(scr->numlines, 0);
  EXPECT_EQ(scr->top, 0);
  EXPECT_EQ(scr->bottom, 23);
  // The margins are zero-based and inclusive, so they are one less than the 24 lines and 80
  // columns.
  EXPECT_EQ(scr->Rbottom, 23);
  EXPECT_EQ(scr->Rright, 79);
  EXPECT_EQ(scr->scrollCount, 0);
  EXPECT_NE(scr->ghSelectedFont, 0);
  EXPECT_NE(scr->ghSelectedULFont, 0);
  EXPECT_GT(scr->cxChar, 0);
  EXPECT_GT(scr->cyChar, scr->cxChar);
  EXPECT_EQ(scr->lf.lfQuality, PROOF_QUALITY);

  // 24 distinct lines from screen_top, walked back the same way from the bottom.
  const std::vector<HGLOBAL> down = LineChain(scr->buffer_top);
  ASSERT_EQ(down.size(), 24u);
  EXPECT_EQ(std::set<HGLOBAL>(down.begin(), down.end()).size(), 24u);
  // With no scroll-back yet, the buffer and the screen begin and end on the same lines.
  EXPECT_EQ(down.front(), scr->screen_top);
  EXPECT_EQ(down.back(), scr->screen_bottom);
  EXPECT_EQ(scr->buffer_bottom, scr->screen_bottom);
  std::vector<HGLOBAL> up = LineChain(scr->buffer_bottom, true);
  std::reverse(up.begin(), up.end());
  EXPECT_EQ(up, down);

  int lo = -1, hi = -1;
  GetScrollRange(hWnd, SB_VERT, &lo, &hi);
  EXPECT_EQ(lo, 0);
  // The range ends at 1 even with numlines at 0. Windows hides a standard scroll bar whose range
  // has equal ends.
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(GetScrollPos(hWnd, SB_VERT), 0);

  char text[32] = {};
  GetWindowText(hWnd, text, sizeof text);
  EXPECT_STREQ(text, "host");
}

TEST_F(ScreenWindowTest, ClientAreaHoldsTheTerminalAndMaximisingGivesNoMore) {
  RECT rc;
  GetClientRect(hWnd, &rc);
  EXPECT_EQ(rc.right - rc.left, 80 * scr->cxChar);
  EXPECT_EQ(rc.bottom - rc.top, 24 * scr->cyChar);

  int cx, cy;
  ScreenWindowSize(scr, &cx, &cy);
  // Asks for 300 pixels more each way than ScreenWindowSize gives. That size is compared with
  // GetWindowRect, so it includes the frame and not just the client area.
  MoveWindow(hWnd, 0, 0, cx + 300, cy + 300, TRUE);
  RECT wr;
  GetWindowRect(hWnd, &wr);
  EXPECT_LE(wr.right - wr.left, cx);
  EXPECT_LE(wr.bottom - wr.top, cy);
}

TEST(ScreenCreation, BackspaceChoiceSetsTheCheckMarks) {
  struct Case {
    int16_t backspace;
    bool backspaceChecked;
  } cases[] = {{1, true}, {0, false}};
  for (const Case &c : cases) {
    char name[] = "t";
    CONFIG config = ScreenConfig(name, StandInMainWindow(), c.backspace);
    HGLOBAL h = InitNewScreen(&config);
    ASSERT_NE(h, 0);
    auto *s = static_cast<SCREEN *>(GlobalLock(h));
    HMENU menu = GetMenu(s->hWnd);
    EXPECT_EQ((GetMenuState(menu, IDM_BACKSPACE, MF_BYCOMMAND) & MF_CHECKED) != 0, c.backspaceChecked);
    // GetMenuState returns all bits set for an item it can't find, so the item expected to be
    // unchecked must also exist.
    EXPECT_EQ((GetMenuState(menu, IDM_DELETE, MF_BYCOMMAND) & MF_CHECKED) != 0, !c.backspaceChecked);
    GlobalUnlock(h);
    FreeScreen(h);
  }
}

TEST(ScreenCreation, ScreensFormARingWithTheNewestFirst) {
  StandInMainWindow();
  HGLOBAL made[3];
  for (HGLOBAL &h : made) {
    int before = ScreenList;
    // The result is only checked for not being negative; the handle comes from ScreenList. As h is
    // a reference, storing it fills made for the checks and the freeing below.
    ASSERT_GE(GetNewScreen(), 0);
    h = ScreenList;
    EXPECT_NE(h, before);
  }
  // Walking next from the newest visits every screen and comes back, and
  // prev walks the same ring backwards.
  for (bool forward : {true, false}) {
    std::set<HGLOBAL> seen;
    HGLOBAL h = ScreenList;
    // Stops at the first handle met twice. In a ring A, B, C the fourth insert finds A again and h
    // is back at ScreenList; a chain that looped into its middle would stop on another handle. The
    // limit of 64 bounds a chain that never repeats.
    for (int i = 0; i < 64 && seen.insert(h).second; i++) {
      auto *s = static_cast<SCREEN *>(GlobalLock(h));
      ASSERT_NE(s, nullptr);
      HGLOBAL step = forward ? s->next : s->prev;
      auto *other = static_cast<SCREEN *>(GlobalLock(step));
      ASSERT_NE(other, nullptr);
      // The neighbour must point back at h, which catches a link set in one direction only.
      EXPECT_EQ(forward ? other->prev : other->next, h);
      GlobalUnlock(step);
      GlobalUnlock(h);
      h = step;
    }
    EXPECT_EQ(h, ScreenList);
    // Screens from elsewhere may also be in the ring, so only the three made here are looked for.
    for (HGLOBAL m : made)
      EXPECT_TRUE(seen.count(m));
  }
  for (HGLOBAL m : made)
    FreeScreen(m);
}

TEST(ScreenCreation, FontComesFromTheSettingsFile) {
  StandInMainWindow();
  // The test writes the settings file: only a scratch one (ctest names it).
  const char *ini = std::getenv("VARN_INI");
  if (!ini)
    GTEST_SKIP() << "VARN_INI is not set (ctest sets it)";
  struct Result {
    LOGFONT lf;
    int cyChar;
  };
  // Writes the settings before creating the screen, since the font is read during creation, and
  // copies the results out before the record is freed.
  auto make = [](const char *height) {
    WritePrivateProfileString("font", "FaceName", "DejaVu Sans Mono with a name longer than 31", "varn.ini");
    WritePrivateProfileString("font", "Height", height, "varn.ini");
    WritePrivateProfileString("font", "Escapement", "900", "varn.ini");
    WritePrivateProfileString("font", "CharSet", "258", "varn.ini");
    char name[] = "f";
    CONFIG config = ScreenConfig(name, StandInMainWindow());
    HGLOBAL h = InitNewScreen(&config);
    auto *s = static_cast<SCREEN *>(GlobalLock(h));
    // An ASSERT macro returns without a value, which this lambda can't do because it returns a
    // Result, so the failure is added by hand.
    if (!s) {
      ADD_FAILURE() << "no screen";
      return Result{};
    }
    Result r{s->lf, s->cyChar};
    GlobalUnlock(h);
    FreeScreen(h);
    return r;
  };
  Result small = make("-12");
  Result large = make("-30");
  std::remove(ini);

  // lfFaceName holds 32 bytes, so a longer name is cut to 31 characters and the terminating null.
  EXPECT_EQ(std::strlen(small.lf.lfFaceName), 31u);
  EXPECT_EQ(std::strncmp(small.lf.lfFaceName, "DejaVu Sans Mono with a name lo", 31), 0);
  EXPECT_EQ(small.lf.lfHeight, -12);
  EXPECT_EQ(small.lf.lfEscapement, 132); // 900 keeps its low byte
  // The character set is a single byte: 258 is 256 + 2, which leaves 2.
  EXPECT_EQ(small.lf.lfCharSet, 2);
  EXPECT_EQ(small.lf.lfWeight, 0);
  EXPECT_EQ(small.lf.lfQuality, PROOF_QUALITY);
  // Only the order is compared, because the cell height in pixels depends on the font that is
  // found.
  EXPECT_GT(large.cyChar, small.cyChar);
}

TEST(ScreenCreation, NoLineForTheScreenGivesNoScreenAndNoWindow) {
  StandInMainWindow();
  char name[] = "fail";
  CONFIG config = ScreenConfig(name, StandInMainWindow());
  // Allocations: the record, then the lines; the tenth line fails.
  const int before = TestLiveBlocks();
  TestFailAllocation(11);
  HGLOBAL h = InitNewScreen(&config);
  TestFailAllocation(0);
  EXPECT_EQ(h, 0);
  // Only the record stays; the nine lines made are freed again.
  EXPECT_EQ(TestLiveBlocks(), before + 1);
  // InitNewScreen returned 0, yet the record is still linked in, so ScreenList is the only way to
  // inspect it and to free it.
  auto *s = static_cast<SCREEN *>(GlobalLock(ScreenList));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->hWnd, 0);
  GlobalUnlock(ScreenList);
  FreeScreen(ScreenList);
}

TEST_F(ScreenWindowTest, MenuCommandsAreHandledOrForwarded) {
  // The backspace choices send the character code, 127 or 8, with the screen's handle in lParam.
  // The forwarded commands carry the window's handle there instead, so the two kinds can't be read
  // alike.
  struct Case {
    UINT id;
    UINT sent; // to the main window
    WPARAM wParam;
    LPARAM lParam;
    UINT checked, unchecked; // menu items afterwards, 0 for no check
  } cases[] = {
      {IDM_DELETE, WM_SETBACKSPACE, 127, MAKELONG(hScr, 0), IDM_DELETE, IDM_BACKSPACE},
      {IDM_BACKSPACE, WM_SETBACKSPACE, 8, MAKELONG(hScr, 0), IDM_BACKSPACE, IDM_DELETE},
      {IDM_OPEN, WM_COMMAND, IDM_OPEN, MAKELONG(hWnd, 0), 0, 0},
      {IDM_DETAILS, WM_COMMAND, IDM_DETAILS, MAKELONG(hWnd, 0), 0, 0},
      {IDM_EXIT, WM_COMMAND, IDM_EXIT, MAKELONG(hWnd, 0), 0, 0},
      {IDM_USING, WM_COMMAND, IDM_USING, MAKELONG(hWnd, 0), 0, 0},
      {IDM_ABOUT, WM_COMMAND, IDM_ABOUT, MAKELONG(hWnd, 0), 0, 0},
  };
  HMENU menu = GetMenu(hWnd);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    MainLog().clear();
    TestChooseMenuItem(hWnd, c.id);
    DrainQueue();
    ASSERT_EQ(MainLog().size(), 1u);
    EXPECT_EQ(MainLog()[0].message, c.sent);
    EXPECT_EQ(MainLog()[0].wParam, c.wParam);
    EXPECT_EQ(MainLog()[0].lParam, c.lParam);
    if (c.checked) {
      EXPECT_TRUE(GetMenuState(menu, c.checked, MF_BYCOMMAND) & MF_CHECKED);
      EXPECT_FALSE(GetMenuState(menu, c.unchecked, MF_BYCOMMAND) & MF_CHECKED);
    }
  }
}

TEST_F(ScreenWindowTest, RefreshRepaintsTheWholeWindowAtOnce) {
  SetText(5, 10, "Z", 0);
  const int paints = TestPaintCount(hWnd);
  SendMessage(hWnd, WM_COMMAND, IDM_REFRESH, 0);
  // Nothing pumps messages in between, so the paint has to happen inside the SendMessage call.
  EXPECT_EQ(TestPaintCount(hWnd), paints + 1);
  RECT r = TestLastPaintRect(hWnd);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_GE(r.bottom, 24 * scr->cyChar);
  EXPECT_GT(CountNear(Cell(10, 5), kBlack), 0);
}

TEST_F(ScreenWindowTest, PasteIsGreyWithoutClipboardTextAndCopyWithoutSelection) {
  HMENU menu = GetMenu(hWnd);
  OpenClipboard(hWnd);
  EmptyClipboard();
  CloseClipboard();
  // The grey states are read after a menu choice, which follows the change to the clipboard both
  // times. IDM_REFRESH serves as the choice because it leaves the clipboard and the selection
  // alone.
  TestChooseMenuItem(hWnd, IDM_REFRESH);
  EXPECT_TRUE(GetMenuState(menu, IDM_PASTE, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(menu, IDM_COPY, MF_BYCOMMAND) & MF_GRAYED);

  // Six bytes hold the five letters and the null that CF_TEXT must end with. After
  // SetClipboardData the block belongs to the clipboard, so the test doesn't free it.
  HGLOBAL text = GlobalAlloc(GHND, 6);
  std::memcpy(GlobalLock(text), "hello", 6);
  GlobalUnlock(text);
  OpenClipboard(hWnd);
  EmptyClipboard();
  SetClipboardData(CF_TEXT, text);
  CloseClipboard();
  TestChooseMenuItem(hWnd, IDM_REFRESH);
  EXPECT_FALSE(GetMenuState(menu, IDM_PASTE, MF_BYCOMMAND) & MF_GRAYED);
  OpenClipboard(hWnd);
  EmptyClipboard();
  CloseClipboard();
}

TEST_F(ScreenWindowTest, ClosingTellsTheMainWindowAndDestroysTheWindow) {
  SendMessage(hWnd, WM_CLOSE, 0, 0);
  // The queue isn't drained, so the notice must arrive during the SendMessage call. The log isn't
  // cleared first either, so the fixture must have left it empty.
  ASSERT_EQ(MainLog().size(), 1u);
  EXPECT_EQ(MainLog()[0].message, WM_SCREENCLOSE);
  EXPECT_EQ(MainLog()[0].wParam, 0);
  EXPECT_EQ(MainLog()[0].lParam, MAKELONG(hScr, 0));
  EXPECT_FALSE(IsWindow(hWnd));
}

// The bell of a window the user is not looking at: another window shown
// takes the focus from it.
class BellTest : public ScreenWindowTest {
protected:
  HWND other = 0;
  // The base class goes first: the screen's window must exist before the other one takes the
  // activation. The wait matters because the bell tests rely on the screen being inactive.
  void SetUp() override {
    ScreenWindowTest::SetUp();
    other = CreateWindow("ScreenTestMain", "other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 1, nullptr);
    ShowWindow(other, SW_SHOWNORMAL);
    ASSERT_TRUE(TestPumpUntil([&] { return GetActiveWindow() == other; }, 5000));
  }
  void TearDown() override {
    DestroyWindow(other);
    ScreenWindowTest::TearDown();
  }
};

TEST_F(BellTest, BellMarksTheTitleOnceWhileInactive) {
  SetWindowText(hWnd, "test");
  ScreenBell(scr);
  // The second bell finds bAlert already 1 and must leave the title alone, or it would read "! !
  // test ! !".
  ScreenBell(scr);
  char text[100];
  GetWindowText(hWnd, text, sizeof text);
  EXPECT_STREQ(text, "! test !");
  EXPECT_EQ(scr->bAlert, 1);
}

TEST_F(BellTest, BellKeepsTheMarkedTitleWithin80Bytes) {
  std::string longTitle(120, 't');
  SetWindowText(hWnd, longTitle.c_str());
  ScreenBell(scr);
  char text[200];
  GetWindowText(hWnd, text, sizeof text);
  // Of the 120 letters 75 are kept: 2 + 75 + 2 characters and the null make 80 bytes.
  EXPECT_EQ(std::string(text), "! " + std::string(75, 't') + " !");
}

// A new title while the bell's marks are up keeps the marks, so that
// activation still finds them to take off.
TEST_F(ScreenWindowTest, ANewTitleKeepsTheBellMarks) {
  SetWindowText(hWnd, "old host");
  // Set by hand while the title is still unmarked, which shows that ScreenSetTitle goes by bAlert
  // and not by the old title's text.
  scr->bAlert = 1;
  ScreenSetTitle(scr, "new host");
  char text[100] = {};
  GetWindowText(hWnd, text, sizeof text);
  EXPECT_STREQ(text, "! new host !");
  SendMessage(hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
  GetWindowText(hWnd, text, sizeof text);
  EXPECT_STREQ(text, "new host");
  // The activation also cleared bAlert, so this title goes in without marks.
  ScreenSetTitle(scr, "third host");
  GetWindowText(hWnd, text, sizeof text);
  EXPECT_STREQ(text, "third host");
}

TEST_F(ScreenWindowTest, ActivationTakesTheBellMarksOffTheTitle) {
  // The marks come off only if bAlert is set, the window is being activated and the title really
  // carries them. Without marks, as in the fourth case, both the title and bAlert stay as they
  // were.
  struct Case {
    const char *title;
    int16_t bAlert;
    WPARAM state;
    const char *titleAfter;
    int16_t bAlertAfter;
  } cases[] = {
      {"! host !", 1, WA_ACTIVE, "host", 0},
      {"! host !", 1, WA_INACTIVE, "! host !", 1},
      {"! host !", 0, WA_ACTIVE, "! host !", 0},
      {"host", 1, WA_ACTIVE, "host", 1},
      {"! a very long session name that was cut at 75 characters before the marks !", 1, WA_ACTIVE,
       "a very long session name that was cut at 75 characters before the marks", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    SetWindowText(hWnd, c.title);
    scr->bAlert = c.bAlert;
    SendMessage(hWnd, WM_ACTIVATE, c.state, 0);
    char text[100] = {};
    GetWindowText(hWnd, text, sizeof text);
    EXPECT_STREQ(text, c.titleAfter);
    EXPECT_EQ(scr->bAlert, c.bAlertAfter);
  }
}

TEST(ScreenCreation, WindowWithoutRecordIgnoresInputAndPaintsOnce) {
  HWND main = StandInMainWindow();
  (void)main;
  // Created straight from the class and not through InitNewScreen, so no screen record belongs to
  // it.
  HWND bare = CreateWindow("VARN:SCREEN", "bare", WS_OVERLAPPEDWINDOW | WS_VSCROLL, 0, 0, 200, 200, 0, 0, 1, nullptr);
  ASSERT_NE(bare, 0);
  MainLog().clear();
  SendMessage(bare, WM_CHAR, 'a', 0);
  // The extended bit makes this the arrow key and not the keypad's, which is the kind a window
  // with a record passes on.
  SendMessage(bare, WM_KEYDOWN, VK_UP, KF_EXTENDED_BIT);
  SendMessage(bare, WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_TRUE(MainLog().empty());
  InvalidateRect(bare, nullptr, FALSE);
  DrainQueue();
  RECT r;
  // Even without a record the paint must validate the window, as Windows keeps sending WM_PAINT
  // while an update region remains.
  EXPECT_FALSE(GetUpdateRect(bare, &r, FALSE));
  EXPECT_LE(TestPaintCount(bare), 2);
  SendMessage(bare, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(bare));
}
