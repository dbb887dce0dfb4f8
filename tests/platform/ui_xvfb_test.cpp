// A real window on an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb
// by its own ctest entry; skipped on other platforms): keys typed and
// clicks made with xdotool arrive as window messages, and the window is
// saved as a picture.
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace uitest;

namespace {

constexpr const char *TITLE = "varn-ui-real-window";

bool OnX() {
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  return platform != nullptr && std::strcmp(platform, "xcb") == 0;
}

// Starts xdotool on our window in the background: the loop must keep
// running meanwhile so that the window answers the X server.
void Xdotool(const std::string &actions) {
  std::string command = "xdotool search --sync --name " + std::string(TITLE) + " " + actions + " &";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool SeenChars(const std::vector<int> &want) {
  std::vector<int> got;
  for (const Seen &s : seen)
    if (s.message == WM_CHAR)
      got.push_back(s.wParam);
  return got == want;
}

} // namespace

TEST(UiRealWindow, TypedKeysClicksAndAScreenshot) {
  if (!OnX())
    GTEST_SKIP() << "needs QT_QPA_PLATFORM=xcb on an X server";
  const char *cls = RegisterTestClass("UITEST", CS_DBLCLKS);
  int frameW = 2 * GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXVSCROLL);
  int frameH = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU) + 2 * GetSystemMetrics(SM_CYFRAME);
  HWND h = CreateWindow(cls, TITLE, WS_OVERLAPPEDWINDOW | WS_VSCROLL, 0, 0, frameW + 320, frameH + 200, 0,
                        LoadMenu(1, "UiWindowMenu"), 1, nullptr);
  ASSERT_NE(h, 0);
  ShowWindow(h, SW_SHOW);
  SetScrollRange(h, SB_VERT, 0, 10, TRUE);
  TestPump(300);
  seen.clear();

  // Keys: characters, Ctrl+A, Enter, a grey arrow and a keypad arrow.
  Xdotool("windowfocus --sync %1 type --delay 30 'ab'");
  ASSERT_TRUE(TestPumpUntil([] { return SeenChars({'a', 'b'}); }, 5000));
  Xdotool("windowfocus --sync %1 key --delay 30 ctrl+a Return Up KP_Up");
  ASSERT_TRUE(TestPumpUntil(
      [] {
        int ups = 0;
        for (const Seen &s : seen)
          ups += s.message == WM_KEYDOWN && s.wParam == VK_UP;
        return ups == 2;
      },
      5000));
  EXPECT_TRUE(SeenChars({'a', 'b', 1, 13}));
  std::vector<LPARAM> upData;
  for (const Seen &s : seen)
    if (s.message == WM_KEYDOWN && s.wParam == VK_UP)
      upData.push_back(s.lParam);
  ASSERT_EQ(upData.size(), 2u);
  EXPECT_NE(upData[0] & KF_EXTENDED_BIT, 0); // the grey arrow
  EXPECT_EQ(upData[1] & KF_EXTENDED_BIT, 0); // the keypad arrow

  // Alt with a letter opens that menu, which sends WM_INITMENU; its item's
  // letter chooses it.
  seen.clear();
  Xdotool("windowfocus --sync %1 key --delay 100 alt+f x");
  ASSERT_TRUE(TestPumpUntil([] { return !SeenOf(WM_COMMAND).empty(); }, 5000));
  EXPECT_EQ(SeenOf(WM_INITMENU).size(), 1u);
  EXPECT_EQ(SeenOf(WM_COMMAND)[0].wParam, 1);

  // A click in the client area, below the menu bar.
  seen.clear();
  int menu = GetSystemMetrics(SM_CYMENU);
  Xdotool("mousemove --window %1 60 " + std::to_string(menu + 70) + " click 1");
  ASSERT_TRUE(TestPumpUntil([] { return !SeenOf(WM_LBUTTONUP).empty(); }, 5000));
  std::vector<Seen> downs = SeenOf(WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(LOWORD(downs[0].lParam), 60);
  EXPECT_EQ(HIWORD(downs[0].lParam), 70);

  // A click low on the scroll bar asks to scroll down; the thumb waits for
  // the program.
  seen.clear();
  Xdotool("mousemove --window %1 " + std::to_string(320 + GetSystemMetrics(SM_CXVSCROLL) / 2) + " " +
          std::to_string(menu + 150) + " click 1");
  ASSERT_TRUE(TestPumpUntil([] { return !SeenOf(WM_VSCROLL).empty(); }, 5000));
  WPARAM code = SeenOf(WM_VSCROLL)[0].wParam;
  EXPECT_TRUE(code == SB_PAGEDOWN || code == SB_LINEDOWN) << code;
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);

  // Something to look at: text in two colours and an inverted cell.
  HDC dc = GetDC(h);
  LOGFONT lf{};
  lf.lfHeight = -16;
  std::strcpy(lf.lfFaceName, "Courier");
  HFONT font = CreateFontIndirect(&lf);
  SelectObject(dc, font);
  TextOut(dc, 4, 4, "Varnay on a real X server", 25);
  SetTextColor(dc, RGB(255, 0, 0));
  TextOut(dc, 4, 24, "red text, then inverted:", 24);
  PatBlt(dc, 4, 44, 100, 20, DSTINVERT);
  ReleaseDC(h, dc);
  DeleteObject(font);
  TestPump(200);
  std::string shot = std::string(VARN_BINARY_DIR) + "/ui_real_window.png";
  EXPECT_TRUE(TestSaveWindowImage(h, shot.c_str()));
  std::string root = "import -window root " + std::string(VARN_BINARY_DIR) + "/ui_real_screen.png";
  EXPECT_EQ(std::system(root.c_str()), 0);
  DestroyWindow(h);
}

namespace {

constexpr UINT WM_PING = WM_USER + 100;
std::string typedName;

BOOL NameDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_COMMAND && wParam == IDOK) {
    char buf[32];
    GetDlgItemText(dlg, 10, buf, sizeof buf);
    typedName = buf;
    EndDialog(dlg, 5);
    return TRUE;
  }
  return msg == WM_INITDIALOG;
}

// Presses keys in the window named title once it is shown, after a pause
// of the given seconds (boxes ignore keys in their first half second). The
// keys go through the X server's input (not sent events) to the focused
// window.
void KeysLater(const char *title, const std::string &keys, const char *pause = "1.0") {
  std::string command = "(w=$(xdotool search --sync --onlyvisible --name '" + std::string(title) +
                        "' | head -1); xdotool windowfocus --sync $w; sleep " + pause + "; xdotool " + keys + ") &";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

} // namespace

TEST(UiRealWindow, RealBoxesRunTheQueueAndTakeInput) {
  if (!OnX())
    GTEST_SKIP() << "needs QT_QPA_PLATFORM=xcb on an X server";
  HWND h = MakeWindow();
  TestUseRealBoxes(true);

  // A message box on the screen: the queue is served while it waits.
  PostMessage(h, WM_PING, 1, 0);
  KeysLater("Real Box", "key Return");
  EXPECT_EQ(MessageBox(h, "Press Enter", "Real Box", MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(SeenOf(WM_PING).size(), 1u);
  KeysLater("Real Question", "key Escape");
  EXPECT_EQ(MessageBox(h, "Escape says no", "Real Question", MB_YESNO), IDNO);
  // A Return typed ahead as the box comes up is ignored; a later one
  // presses the named default button.
  // The guard is widened so that a loaded machine cannot make the first
  // Return late.
  TestSetBoxKeyGuard(2500);
  KeysLater("Typed Ahead", "key Return; sleep 0.3; xdotool key Return; sleep 2.7; xdotool key Escape", "0");
  EXPECT_EQ(MessageBox(h, "Return typed ahead", "Typed Ahead", MB_YESNO), IDNO);
  TestSetBoxKeyGuard(500);
  KeysLater("Default No", "key Return");
  EXPECT_EQ(MessageBox(h, "Return says no", "Default No", MB_YESNO | MB_DEFBUTTON2), IDNO);

  // A dialog from its template: typing goes to the first control, Enter
  // presses the default button.
  KeysLater("Test Dialog", "key ctrl+a type abc; xdotool key Return");
  EXPECT_EQ(DialogBox(1, "UiTestDialog", h, NameDlgProc), 5);
  EXPECT_EQ(typedName, "abc");

  // The font dialog starts from the given font and hands it back.
  LOGFONT lf{};
  lf.lfHeight = -16;
  lf.lfPitchAndFamily = 0x31;
  std::strcpy(lf.lfFaceName, "Courier");
  CHOOSEFONT cf{h, &lf, CF_SCREENFONTS | CF_FIXEDPITCHONLY | CF_INITTOLOGFONTSTRUCT};
  KeysLater("Select Font", "key Return");
  ASSERT_TRUE(ChooseFont(&cf));
  EXPECT_NEAR(lf.lfHeight, -16, 1);
  EXPECT_EQ(lf.lfPitchAndFamily & 0x03, 1) << lf.lfFaceName; // fixed pitch
  EXPECT_STRNE(lf.lfFaceName, "");
  KeysLater("Select Font", "key Escape");
  EXPECT_FALSE(ChooseFont(&cf));

  TestUseRealBoxes(false);
  DestroyWindow(h);
}
