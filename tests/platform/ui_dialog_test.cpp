// Dialogs, controls, message boxes, the font dialog seam, menus and the
// clipboard, all built from resource data registered here.
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace uitest;

namespace {

// Taken from the WM_USER range, so a recorded WM_PING cannot be mistaken for a system message.
constexpr UINT WM_PING = WM_USER + 100;
constexpr int ID_EDIT = 10, ID_CHECK = 11, ID_COMBO = 12, ID_LIST = 13, ID_STOP = 20;
constexpr DWORD CHILD = WS_CHILD | WS_VISIBLE;

// Positions and sizes are in dialog units. The layout checks in
// BuiltFromResourceWithControlsAtDialogUnits repeat the numbers of ID_EDIT and ID_LIST, so change
// both together.
const DLGITEMDATA testItems[] = {
    {"STATIC", "Name:", -1, 4, 6, 40, 10, CHILD | SS_LEFT},
    {"EDIT", "start", ID_EDIT, 50, 4, 80, 12, CHILD | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {"BUTTON", "Tick", ID_CHECK, 4, 20, 40, 12, CHILD | BS_AUTOCHECKBOX | BS_LEFTTEXT | WS_TABSTOP},
    {"COMBOBOX", "", ID_COMBO, 50, 20, 80, 60, CHILD | CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {"LISTBOX", "", ID_LIST, 4, 36, 126, 40, CHILD | WS_BORDER | WS_VSCROLL | LBS_USETABSTOPS},
    {"BUTTON", "OK", IDOK, 4, 80, 40, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"BUTTON", "Stop", ID_STOP, 50, 80, 40, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED},
};
const DLGRESOURCE testDialog = {"UiTestDialog",
                                "Test Dialog",
                                10,
                                10,
                                140,
                                100,
                                WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                0,
                                nullptr,
                                testItems,
                                static_cast<int>(sizeof testItems / sizeof testItems[0])};

// MF_END closes a level. Item 103 ends the File popup, the Help popup is the last entry of the
// bar, and item 300 ends Help.
const MENUITEMDATA testMenuItems[] = {
    {MF_POPUP, 0, "&File"},
    {0, 101, "&Open"},
    {MF_CHECKED, 102, "&Checked"},
    {MF_SEPARATOR, 0, ""},
    {MF_GRAYED | MF_END, 103, "&Greyed"},
    {MF_POPUP | MF_END, 0, "\bHelp"},
    {MF_END, 300, "&About"},
};
const MENURESOURCE testMenu = {"UiTestMenu", testMenuItems,
                               static_cast<int>(sizeof testMenuItems / sizeof testMenuItems[0])};

// The constructor runs during static initialisation, so the tests can look both resources up by
// name. The resources have static storage, so the pointers passed here stay valid.
struct Registered {
  Registered() {
    RegisterDialogResource(&testDialog);
    RegisterMenuResource(&testMenu);
  }
} registered;

// What TestDlgProc recorded, in order of arrival. It is shared between tests and grows until
// cleared, so a test that looks at fixed positions or sizes has to clear it first.
std::vector<std::pair<UINT, WPARAM>> dialogSeen;
// The value TestDlgProc ends a dialog with, for OK and Stop alike. It keeps its value from one
// test to the next.
int stopResult = 0;

// Records just three kinds of message, so that painting or focus traffic cannot disturb checks on
// dialogSeen. IDCANCEL is recorded but does not end the dialog.
BOOL TestDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG || msg == WM_COMMAND || msg == WM_PING)
    dialogSeen.emplace_back(msg, wParam);
  if (msg == WM_COMMAND && (wParam == ID_STOP || wParam == IDOK)) {
    EndDialog(dlg, stopResult);
    return TRUE;
  }
  // TRUE for WM_INITDIALOG accepts the default focus; FALSE for the rest leaves them to the
  // default dialog handling.
  return msg == WM_INITDIALOG;
}

RECT RectOf(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r;
}

// Works for combo and list alike, since the caller picks the message. The buffer starts zeroed, so
// a message that writes nothing yields an empty string.
std::string ItemText(HWND dlg, int id, UINT msg, int index) {
  char buf[64] = {};
  SendDlgItemMessage(dlg, id, msg, static_cast<WPARAM>(index), BufferParam(buf, sizeof buf));
  return buf;
}

} // namespace

TEST(UiMessageBox, LoopDispatchesQueueWhileOpen) {
  HWND h = MakeWindow();
  PostMessage(h, WM_PING, 5, 0);
  int asked = 0;
  TestClearMessageBoxLog();
  // The box stays open until the posted message has been handled inside it.
  TestOnMessageBox([&](const ShownMessageBox &) {
    asked++;
    // 0 keeps the box open and a button id closes it. The first call finds no WM_PING yet and
    // returns 0; a later one finds it and answers IDNO, hence at least two calls.
    return SeenOf(WM_PING).empty() ? 0 : IDNO;
  });
  EXPECT_EQ(MessageBox(h, "Question?", "Caption", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(SeenOf(WM_PING).size(), 1u);
  EXPECT_GE(asked, 2);
  // WM_PING has been seen by now, so a handler left in place would answer IDNO to the next boxes
  // as well.
  TestOnMessageBox(nullptr);
  // Unanswered boxes take their first button; a null caption is "Error".
  EXPECT_EQ(MessageBox(h, "sure?", nullptr, MB_YESNO), IDYES);
  EXPECT_EQ(MessageBox(h, "note", "N", MB_OK | MB_ICONEXCLAMATION), IDOK);
  const auto &log = TestMessageBoxLog();
  // One entry for each MessageBox call, however often the handler was asked about the first box.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].text, "Question?");
  EXPECT_EQ(log[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(log[1].caption, "Error");
  EXPECT_EQ(log[2].caption, "N");
  DestroyWindow(h);
}

TEST(UiDialog, BuiltFromResourceWithControlsAtDialogUnits) {
  HWND owner = MakeWindow();
  dialogSeen.clear();
  stopResult = 42;
  // Shows that the callback ran; otherwise its expectations would be skipped without a failure.
  bool ran = false;
  TestOnDialog([&](HWND dlg, const char *name) {
    ran = true;
    // The name arrives as the caller spelled it, although the resource was registered as
    // "UiTestDialog": the lookup ignores case.
    EXPECT_STREQ(name, "uitestdialog");
    // A failed ASSERT leaves only this lambda. The OK click is then never reached, so the
    // DialogBox result below is wrong too.
    ASSERT_FALSE(dialogSeen.empty());
    EXPECT_EQ(dialogSeen[0].first, WM_INITDIALOG);
    char title[32];
    GetWindowText(dlg, title, sizeof title);
    EXPECT_STREQ(title, "Test Dialog");
    // Positions: dialog units through the base units.
    LONG units = GetDialogBaseUnits();
    int bx = LOWORD(units), by = HIWORD(units);
    RECT d = RectOf(dlg), e = RectOf(GetDlgItem(dlg, ID_EDIT)), l = RectOf(GetDlgItem(dlg, ID_LIST));
    // Comparing two controls cancels out the dialog's own position and frame. With bx = 8 the
    // edges lie at 100 and 8, so the difference is 92 pixels.
    EXPECT_EQ(e.left - l.left, 50 * bx / 4 - 4 * bx / 4);
    EXPECT_EQ(l.top - e.top, 36 * by / 8 - 4 * by / 8);
    EXPECT_EQ(e.right - e.left, 80 * bx / 4);
    EXPECT_EQ(l.bottom - l.top, 40 * by / 8);
    // With bx = 8 and by = 16, the 140 by 100 units of the template make a window of 280 by 200
    // pixels.
    EXPECT_EQ(d.right - d.left, 140 * bx / 4);
    EXPECT_EQ(d.bottom - d.top, 100 * by / 8);
    // Edit text, bounded by the buffer.
    char buf[8];
    EXPECT_EQ(GetDlgItemText(dlg, ID_EDIT, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "start");
    SetDlgItemText(dlg, ID_EDIT, "a longer text");
    // A size of 4 leaves room for three characters and the terminator; the result counts the
    // characters only.
    EXPECT_EQ(GetDlgItemText(dlg, ID_EDIT, buf, 4), 3);
    EXPECT_STREQ(buf, "a l");
    // An automatic check box toggles on a click, then WM_COMMAND arrives.
    EXPECT_EQ(IsDlgButtonChecked(dlg, ID_CHECK), 0);
    TestClickButton(dlg, ID_CHECK);
    EXPECT_EQ(IsDlgButtonChecked(dlg, ID_CHECK), 1);
    EXPECT_EQ(dialogSeen.back(), std::make_pair(WM_COMMAND, static_cast<WPARAM>(ID_CHECK)));
    CheckDlgButton(dlg, ID_CHECK, 0);
    EXPECT_EQ(IsDlgButtonChecked(dlg, ID_CHECK), 0);
    // A disabled button cannot be clicked.
    size_t before = dialogSeen.size();
    TestClickButton(dlg, ID_STOP);
    EXPECT_EQ(dialogSeen.size(), before);
    // Messages posted to the dialog come through the same queue.
    PostMessage(dlg, WM_PING, 1, 0);
    // This pumps from inside the callback, while DialogBox has not yet returned.
    EXPECT_TRUE(TestPumpUntil([] { return dialogSeen.back().first == WM_PING; }, 1000));
    // Has to come last: TestDlgProc answers IDOK with EndDialog, which hands stopResult, 42, to
    // DialogBox.
    TestClickButton(dlg, IDOK);
  });
  EXPECT_EQ(DialogBox(1, "uitestdialog", owner, TestDlgProc), 42);
  EXPECT_TRUE(ran);
  EXPECT_EQ(DialogBox(1, "no such template", owner, TestDlgProc), -1);
  // The handler refers to the local variable ran, so it must not outlive this test.
  TestOnDialog(nullptr);
  DestroyWindow(owner);
}

TEST(UiDialog, UnendedModalDialogIsCancelled) {
  // With -1 the procedure never calls EndDialog and DialogBox gives 0. With 7 it answers IDCANCEL
  // by ending the dialog, and 7 comes back.
  struct Case {
    int onCancel; // what the procedure ends with on IDCANCEL; -1: it ignores IDCANCEL
    int expected;
  } cases[] = {{-1, 0}, {7, 7}};
  for (const Case &c : cases) {
    // Being static, it can be read by proc without a capture, and a lambda without captures still
    // converts to a plain procedure pointer.
    static int onCancel;
    onCancel = c.onCancel;
    TestOnDialog([](HWND, const char *) {});
    auto proc = [](HWND dlg, UINT msg, WPARAM wParam, LPARAM) -> BOOL {
      if (msg == WM_COMMAND && wParam == IDCANCEL && onCancel >= 0) {
        EndDialog(dlg, onCancel);
        return TRUE;
      }
      return msg == WM_INITDIALOG;
    };
    EXPECT_EQ(DialogBox(1, "UITESTDIALOG", 0, proc), c.expected) << c.onCancel;
  }
  TestOnDialog(nullptr);
}

TEST(UiDialog, ComboAndListMessages) {
  HWND dlg = CreateDialog(1, "UiTestDialog", 0, TestDlgProc);
  ASSERT_NE(dlg, 0);
  struct Case {
    UINT add, count, reset, getText;
    int id;
  } kinds[] = {{CB_ADDSTRING, CB_GETCOUNT, CB_RESETCONTENT, CB_GETLBTEXT, ID_COMBO},
               {LB_ADDSTRING, LB_GETCOUNT, LB_RESETCONTENT, LB_GETTEXT, ID_LIST}};
  for (const Case &k : kinds) {
    // Adding returns the index of the new string, so the results are 0 and then 1.
    EXPECT_EQ(SendDlgItemMessage(dlg, k.id, k.add, 0, TextParam("alpha")), 0);
    EXPECT_EQ(SendDlgItemMessage(dlg, k.id, k.add, 0, TextParam("beta")), 1);
    EXPECT_EQ(SendDlgItemMessage(dlg, k.id, k.count, 0, 0), 2);
    EXPECT_EQ(ItemText(dlg, k.id, k.getText, 1), "beta");
    char small[3];
    EXPECT_EQ(SendDlgItemMessage(dlg, k.id, k.getText, 0, BufferParam(small, sizeof small)), 2);
    EXPECT_STREQ(small, "al");
    // Index 5 is past the two strings. The check serves both kinds, so the combo's error value has
    // to equal LB_ERR.
    EXPECT_EQ(SendDlgItemMessage(dlg, k.id, k.getText, 5, BufferParam(small, sizeof small)), LB_ERR);
    SendDlgItemMessage(dlg, k.id, k.reset, 0, 0);
    EXPECT_EQ(SendDlgItemMessage(dlg, k.id, k.count, 0, 0), 0);
  }
  // Adding to the combo's list leaves its edit field alone.
  SetDlgItemText(dlg, ID_COMBO, "typed");
  SendDlgItemMessage(dlg, ID_COMBO, CB_ADDSTRING, 0, TextParam("host"));
  char buf[16];
  GetDlgItemText(dlg, ID_COMBO, buf, sizeof buf);
  EXPECT_STREQ(buf, "typed");
  // Tabs expand to stops of eight columns in a tab-stop list.
  SendDlgItemMessage(dlg, ID_LIST, LB_ADDSTRING, 0, TextParam("ab\tc"));
  // "ab" fills columns 0 and 1, so the tab becomes six spaces and "c" lands in column 8. The list
  // hands back the expanded text.
  EXPECT_EQ(ItemText(dlg, ID_LIST, LB_GETTEXT, 0), "ab      c");
  EXPECT_EQ(SendDlgItemMessage(dlg, ID_LIST, LB_SETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendDlgItemMessage(dlg, ID_LIST, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendDlgItemMessage(dlg, ID_LIST, LB_SETCURSEL, 9, 0), LB_ERR);
  SendDlgItemMessage(dlg, ID_LIST, LB_SETHORIZONTALEXTENT, 1000, 0);
  SendDlgItemMessage(dlg, ID_LIST, WM_SETFONT, GetStockObject(SYSTEM_FIXED_FONT), 0);
  // A full list refuses further lines.
  SendDlgItemMessage(dlg, ID_LIST, LB_RESETCONTENT, 0, 0);
  // ASSERT stops at the first wrong index instead of reporting a failure for each remaining line.
  for (int i = 0; i < LB_MAXITEMS; i++)
    ASSERT_EQ(SendDlgItemMessage(dlg, ID_LIST, LB_ADDSTRING, 0, TextParam("x")), i);
  EXPECT_EQ(SendDlgItemMessage(dlg, ID_LIST, LB_ADDSTRING, 0, TextParam("one too many")), LB_ERRSPACE);
  EXPECT_EQ(SendDlgItemMessage(dlg, ID_LIST, LB_GETCOUNT, 0, 0), LB_MAXITEMS);
  EXPECT_EQ(SendDlgItemMessage(dlg, ID_LIST, LB_SETCURSEL, LB_MAXITEMS - 1, 0), LB_MAXITEMS - 1);
  DestroyWindow(dlg);
  // The controls go with their dialog, and a lookup through the destroyed handle finds nothing.
  EXPECT_EQ(GetDlgItem(dlg, ID_LIST), 0);
}

TEST(UiDialog, ModelessDialogGetsItsMessagesFromTheQueue) {
  dialogSeen.clear();
  HWND seenDlg = 0;
  TestOnDialog([&](HWND dlg, const char *) { seenDlg = dlg; });
  HWND dlg = CreateDialog(1, "UITESTDIALOG", 0, TestDlgProc);
  // Creation has already called the handler, so it can go before the queue is pumped.
  TestOnDialog(nullptr);
  ASSERT_NE(dlg, 0);
  EXPECT_EQ(seenDlg, dlg);
  // WM_INITDIALOG is delivered inside CreateDialog, before anything is pumped.
  ASSERT_EQ(dialogSeen.size(), 1u);
  EXPECT_EQ(dialogSeen[0].first, WM_INITDIALOG);
  // Posted to the dialog, a message reaches the dialog's procedure.
  ASSERT_TRUE(PostMessage(dlg, WM_PING, 3, 0));
  EXPECT_TRUE(TestPumpUntil([] { return dialogSeen.back().first == WM_PING; }, 2000));
  EXPECT_EQ(dialogSeen.back(), std::make_pair(WM_PING, static_cast<WPARAM>(3)));
  // The close button of a dialog arrives as WM_CLOSE for the procedure.
  EXPECT_TRUE(DestroyWindow(dlg));
  EXPECT_FALSE(IsWindow(dlg));
}

TEST(UiMenu, BuiltFromResourceSendsInitMenuAndCommand) {
  HMENU menu = LoadMenu(1, "uitestmenu");
  ASSERT_NE(menu, 0);
  EXPECT_EQ(LoadMenu(1, "no such menu"), 0);
  const char *cls = RegisterTestClass("UITEST", CS_DBLCLKS);
  HWND h = CreateWindow(cls, "menu", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0, menu, 1, nullptr);
  ShowWindow(h, SW_SHOW);
  TestPump(20);
  EXPECT_EQ(GetMenu(h), menu);
  EXPECT_EQ(GetMenuState(menu, 102, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(GetMenuState(menu, 103, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(GetMenuState(menu, 999, MF_BYCOMMAND), 0xFFFF);
  struct Look {
    UINT id;
    bool checked, enabled;
  } looks[] = {{101, false, true}, {102, true, true}, {103, false, false}, {300, false, true}};
  for (const Look &l : looks) {
    // Starting from the opposite values makes the checks fail if the helper leaves either one
    // unwritten.
    bool checked = !l.checked, enabled = !l.enabled;
    ASSERT_TRUE(TestMenuItemLook(h, l.id, &checked, &enabled)) << l.id;
    EXPECT_EQ(checked, l.checked) << l.id;
    EXPECT_EQ(enabled, l.enabled) << l.id;
  }
  // The marks follow the calls.
  EXPECT_EQ(CheckMenuItem(menu, 101, MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(CheckMenuItem(menu, 102, MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(EnableMenuItem(menu, 103, MF_ENABLED), MF_GRAYED);
  bool checked, enabled;
  TestMenuItemLook(h, 101, &checked, &enabled);
  EXPECT_TRUE(checked);
  TestMenuItemLook(h, 102, &checked, &enabled);
  EXPECT_FALSE(checked);
  TestMenuItemLook(h, 103, &checked, &enabled);
  EXPECT_TRUE(enabled);

  // Drops what creating and showing the window recorded, so the indices below count from the menu
  // choice.
  seen.clear();
  TestChooseMenuItem(h, 300);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, WM_INITMENU);
  EXPECT_EQ(seen[0].wParam, menu);
  EXPECT_EQ(seen[1].message, WM_COMMAND);
  EXPECT_EQ(seen[1].wParam, 300);
  // WM_INITMENU may grey the item just before it would be chosen.
  hook = [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_INITMENU)
      EnableMenuItem(GetMenu(hwnd), 101, MF_GRAYED);
    return 0;
  };
  seen.clear();
  TestChooseMenuItem(h, 101);
  hook = nullptr;
  // The hook greys 101 during WM_INITMENU, so no WM_COMMAND follows.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, WM_INITMENU);
  DestroyWindow(h);
}

TEST(UiClipboard, TextBlocksGoInAndComeBack) {
  int live = TestLiveBlocks();
  auto put = [](const char *text) {
    HGLOBAL block = GlobalAlloc(GHND, static_cast<DWORD>(std::strlen(text) + 1));
    std::strcpy(static_cast<char *>(GlobalLock(block)), text);
    GlobalUnlock(block);
    EXPECT_TRUE(OpenClipboard(0));
    EXPECT_FALSE(OpenClipboard(0)); // already open
    EmptyClipboard();
    // Once this succeeds the block belongs to the clipboard, so put must not free it.
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    CloseClipboard();
  };
  auto get = []() {
    // Tells a clipboard without text apart from one holding an empty string, which put("") stores
    // below.
    std::string text = "<none>";
    OpenClipboard(0);
    if (HANDLE block = GetClipboardData(CF_TEXT)) {
      text = static_cast<const char *>(GlobalLock(block));
      GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
  };
  put("ab\r\ncd\r\n");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(get(), "ab\r\ncd\r\n");
  // The clipboard frees the block it held when it gets a new one.
  int held = TestLiveBlocks();
  put("second");
  // The new block replaces the freed one, so the count stays level.
  EXPECT_EQ(TestLiveBlocks(), held);
  EXPECT_EQ(get(), "second");
  put("");
  EXPECT_EQ(get(), "");
  OpenClipboard(0);
  EmptyClipboard();
  CloseClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(get(), "<none>");
  EXPECT_FALSE(EmptyClipboard());        // not open
  EXPECT_LE(TestLiveBlocks(), live + 1); // at most the layer's last read block
}

TEST(UiChooseFont, HandlerAnswersOrCancels) {
  LOGFONT lf{};
  // cf points at lf, so what the handler writes shows up in lf after the call.
  CHOOSEFONT cf{0, &lf, CF_SCREENFONTS | CF_FIXEDPITCHONLY | CF_INITTOLOGFONTSTRUCT};
  EXPECT_FALSE(ChooseFont(&cf)); // nobody to answer: cancelled
  TestOnChooseFont([](LOGFONT *chosen) {
    chosen->lfHeight = -20;
    std::strcpy(chosen->lfFaceName, "Courier");
    return TRUE;
  });
  EXPECT_TRUE(ChooseFont(&cf));
  EXPECT_EQ(lf.lfHeight, -20);
  EXPECT_STREQ(lf.lfFaceName, "Courier");
  TestOnChooseFont(nullptr);
  // The procedure comes back unchanged, so a dialog can be given either pointer.
  EXPECT_EQ(MakeProcInstance(TestDlgProc, 1), TestDlgProc);
}
