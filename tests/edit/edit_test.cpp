// Mouse selection on a real screen window: drags, double and triple clicks,
// the inversion read back from the window image, copy to the clipboard,
// paste to a stand-in main window, the right button, and failures.
#include "support/screen_window_fixture.h"

#include "edit/edit.h"

#include <cstring>
#include <string>

namespace {

// What the main window was handed with WM_SCREENPASTE, read on arrival.
struct Pasted {
  std::string text;
  HGLOBAL block;
  LPARAM lParam;
};

std::vector<Pasted> &PasteLog() {
  static std::vector<Pasted> log;
  return log;
}

LRESULT PasteMainProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_SCREENPASTE)
    return StandInMainProc(hWnd, message, wParam, lParam);
  auto *text = static_cast<const char *>(GlobalLock(wParam));
  PasteLog().push_back({text ? std::string(text, strnlen(text, GlobalSize(wParam))) : "<no block>", wParam, lParam});
  if (text)
    GlobalUnlock(wParam);
  return 0;
}

HWND PasteMainWindow() {
  static HWND hwnd = [] {
    StandInMainWindow();
    return MakeMainWindow(PasteMainProc, "EditTestMain");
  }();
  return hwnd;
}

std::string ClipboardText() {
  if (!OpenClipboard(0))
    return "<clipboard busy>";
  std::string text = "<no text>";
  HGLOBAL h = GetClipboardData(CF_TEXT);
  if (auto *data = h ? static_cast<const char *>(GlobalLock(h)) : nullptr) {
    text.assign(data, strnlen(data, GlobalSize(h)));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return text;
}

// Puts text on the clipboard, or empties it for null.
void SetClipboardText(const char *text) {
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  if (text) {
    HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(std::strlen(text) + 1));
    std::memcpy(GlobalLock(h), text, std::strlen(text));
    GlobalUnlock(h);
    SetClipboardData(CF_TEXT, h);
  }
  CloseClipboard();
}

struct At {
  int col, row;
};

// Row texts the tests select from; cells past each text are never written.
const std::string kRow2 = "abcdefghijklmnopqrstuvwxyz0123"; // 30 characters
const std::string kRow3 = [] {
  std::string s;
  for (int i = 0; i < 80; i++)
    s += static_cast<char>('A' + i % 26);
  return s;
}();
const std::string kRow4 = "hello world 12345678"; // 20 characters, blanks among them
const std::string kWords = "foo_bar42 x9";        // row 5

} // namespace

class EditTest : public ScreenWindowTest {
protected:
  void SetUp() override {
    ScreenWindowTest::SetUp();
    if (HasFatalFailure())
      return;
    scr->hwndTel = PasteMainWindow();
    bSelection = bMouseDown = bDoubleClick = 0;
    iLocStart = iLocEnd = 0;
    PasteLog().clear();
    SetText(2, 0, kRow2.c_str(), 0);
    SetText(3, 0, kRow3.c_str(), 0);
    SetText(4, 0, kRow4.c_str(), 0);
    SetText(5, 0, kWords.c_str(), 0);
    SetText(7, 0, kRow3.c_str(), 0);
    SetText(8, 0, kRow3.c_str(), 0);
    PaintNow();
    SetClipboardText("before");
  }

  LPARAM Pos(At at) { return MAKELONG(at.col * scr->cxChar + scr->cxChar / 2, at.row * scr->cyChar + scr->cyChar / 2); }
  void Mouse(UINT message, At at) {
    TestMouse(hWnd, message, at.col * scr->cxChar + scr->cxChar / 2, at.row * scr->cyChar + scr->cyChar / 2);
    DrainQueue();
  }
  void Drag(At from, const std::vector<At> &through, At to) {
    Mouse(WM_LBUTTONDOWN, from);
    for (At at : through)
      Mouse(WM_MOUSEMOVE, at);
    Mouse(WM_MOUSEMOVE, to);
    Mouse(WM_LBUTTONUP, to);
  }
  void DoubleClick(At at) {
    Mouse(WM_LBUTTONDOWN, at);
    Mouse(WM_LBUTTONUP, at);
    Mouse(WM_LBUTTONDBLCLK, at);
    Mouse(WM_LBUTTONUP, at);
  }
  void CtrlInsert() {
    TestKeyPress(hWnd, VK_INSERT, "", TEST_CTRL);
    DrainQueue();
  }

  // The cells the window image shows inverted (most of their pixels dark),
  // as runs "row:first-last" in grid order; each must agree with the map.
  std::string Inverted() {
    std::string runs;
    for (int row = 0; row < 24; row++) {
      int start = -1;
      for (int col = 0; col <= 80; col++) {
        bool dark = false;
        if (col < 80) {
          std::vector<COLORREF> px = Cell(col, row);
          dark = CountNear(px, kBlack, 80) * 2 > static_cast<int>(px.size());
          EXPECT_EQ(dark, cInvertedArray[row * 80 + col] != 0) << "row " << row << " column " << col;
        }
        if (dark && start < 0)
          start = col;
        if (!dark && start >= 0) {
          if (!runs.empty())
            runs += ' ';
          runs += std::to_string(row) + ":" + std::to_string(start) + "-" + std::to_string(col - 1);
          start = -1;
        }
      }
    }
    return runs;
  }
  bool CopyLooksEnabled() {
    bool checked = false, enabled = false;
    EXPECT_TRUE(TestMenuItemLook(hWnd, IDM_COPY, &checked, &enabled));
    return enabled;
  }
};

TEST_F(EditTest, DragSelectsCellsInGridOrderWhicheverWayItGoes) {
  const std::string crlf = "\r\n";
  std::string emptyRows;
  for (int row = 9; row < 24; row++) // the last cell, 1919, is the selection's end
    emptyRows += crlf;
  struct Case {
    const char *name;
    At from;
    std::vector<At> through;
    At to;
    const char *inverted;
    std::string text;
  } cases[] = {
      {"down across rows, overshooting and coming back",
       {10, 2},
       {{40, 3}, {0, 6}},
       {5, 4},
       "2:10-29 3:0-79 4:0-4",
       kRow2.substr(10) + crlf + kRow3 + "hello"},
      {"up across the same rows",
       {5, 4},
       {{0, 0}, {20, 2}},
       {10, 2},
       "2:10-29 3:0-79 4:0-4",
       kRow2.substr(10) + crlf + kRow3 + "hello"},
      {"within a row, blanks included", {3, 4}, {}, {14, 4}, "4:3-13", "lo world 12"},
      {"two full rows: no line end between them", {0, 7}, {}, {0, 9}, "7:0-79 8:0-79", kRow3 + kRow3},
      {"from before the grid to beyond it",
       {-5, -5},
       {},
       {500, 500},
       "2:0-29 3:0-79 4:0-19 5:0-11 7:0-79 8:0-79",
       crlf + crlf + kRow2 + crlf + kRow3 + kRow4 + crlf + kWords + crlf + crlf + kRow3 + kRow3 + emptyRows},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Drag(c.from, c.through, c.to);
    EXPECT_EQ(bSelection, 1);
    EXPECT_EQ(bMouseDown, 0);
    EXPECT_EQ(Inverted(), c.inverted);
    EXPECT_TRUE(CopyLooksEnabled());
    CtrlInsert();
    EXPECT_EQ(ClipboardText(), c.text);
    // Copy takes the selection away.
    EXPECT_EQ(Inverted(), "");
    EXPECT_EQ(bSelection, 0);
    EXPECT_FALSE(CopyLooksEnabled());
  }
}

TEST_F(EditTest, ClickWithoutDragSelectsNothingAndCopiesAnEmptyText) {
  Drag({2, 2}, {}, {8, 2});
  ASSERT_EQ(Inverted(), "2:2-7");
  Mouse(WM_LBUTTONDOWN, {3, 2});
  Mouse(WM_LBUTTONUP, {3, 2});
  EXPECT_EQ(bSelection, 0);
  EXPECT_EQ(Inverted(), "");
  EXPECT_FALSE(CopyLooksEnabled());
  // The menu greys Copy when it opens, so choosing it copies nothing...
  TestChooseMenuItem(hWnd, IDM_COPY);
  DrainQueue();
  EXPECT_EQ(ClipboardText(), "before");
  // ...but Ctrl+Insert copies the empty selection.
  CtrlInsert();
  EXPECT_EQ(ClipboardText(), "");
}

TEST_F(EditTest, DoubleClickSelectsTheWordUnderTheMouse) {
  struct Case {
    int col; // on row 5, "foo_bar42 x9"
    const char *inverted;
    const char *text;
  } cases[] = {
      {1, "5:0-2", "foo"},   {0, "5:0-2", "foo"},   {8, "5:4-8", "bar42"},
      {4, "5:4-8", "bar42"}, {11, "5:10-11", "x9"}, {3, "", ""}, // the underscore
      {9, "", ""},                                               // a blank
      {40, "", ""},                                              // a cell never written
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.col);
    DoubleClick({c.col, 5});
    EXPECT_EQ(bDoubleClick, 1);
    EXPECT_EQ(bSelection, 1);
    EXPECT_EQ(Inverted(), c.inverted);
    TestChooseMenuItem(hWnd, IDM_COPY); // enabled: a selection exists, if empty
    DrainQueue();
    EXPECT_EQ(ClipboardText(), c.text);
    EXPECT_EQ(Inverted(), "");
    SendMessage(hWnd, WM_TIMER, EDIT_DOUBLE_CLICK_TIMER, 0);
    EXPECT_EQ(bDoubleClick, 0);
  }
}

TEST_F(EditTest, TripleClickSelectsTheRowUpToItsFirstUnwrittenCell) {
  SetText(6, 0, "ab de", 0);
  SetText(6, 10, "z", 0);
  PaintNow();
  struct Case {
    int row;
    const char *inverted;
    std::string text;
  } cases[] = {
      {6, "6:0-4", "ab de"},
      {3, "3:0-79", kRow3},
      {10, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    DoubleClick({2, c.row});
    Mouse(WM_LBUTTONDOWN, {2, c.row});
    Mouse(WM_LBUTTONUP, {2, c.row});
    EXPECT_EQ(bSelection, 1);
    EXPECT_EQ(Inverted(), c.inverted);
    CtrlInsert();
    EXPECT_EQ(ClipboardText(), c.text);
    SendMessage(hWnd, WM_TIMER, EDIT_DOUBLE_CLICK_TIMER, 0);
  }

  // Once the double-click time has run out, a press starts a new drag.
  DoubleClick({2, 6});
  ASSERT_TRUE(TestPumpUntil([] { return bDoubleClick == 0; }, 5000));
  Mouse(WM_LBUTTONDOWN, {2, 6});
  EXPECT_EQ(bMouseDown, 1);
  EXPECT_EQ(bSelection, 0);
  EXPECT_EQ(Inverted(), "");
  Mouse(WM_LBUTTONUP, {2, 6});
}

TEST_F(EditTest, PasteHandsTheClipboardTextToTheMainWindowOnce) {
  SetClipboardText("ab\r\n");
  TestKeyPress(hWnd, VK_INSERT, "", TEST_SHIFT);
  DrainQueue();
  ASSERT_EQ(PasteLog().size(), 1u);
  EXPECT_EQ(PasteLog()[0].text, "ab\r\n");
  EXPECT_EQ(PasteLog()[0].block, hMyClipBuffer);
  EXPECT_EQ(PasteLog()[0].lParam, MAKELONG(hScr, 0));

  // The next paste gives the last one's block back.
  const int live = TestLiveBlocks();
  TestChooseMenuItem(hWnd, IDM_PASTE);
  DrainQueue();
  ASSERT_EQ(PasteLog().size(), 2u);
  EXPECT_EQ(PasteLog()[1].text, "ab\r\n");
  EXPECT_EQ(TestLiveBlocks(), live);

  // Pastes made before the main window has had the first one's message
  // each arrive with their own text, and every block is given back later.
  SetClipboardText("one");
  Edit_Paste(hWnd);
  SetClipboardText("two");
  Edit_Paste(hWnd);
  DrainQueue();
  ASSERT_EQ(PasteLog().size(), 4u);
  EXPECT_EQ(PasteLog()[2].text, "one");
  EXPECT_EQ(PasteLog()[3].text, "two");
  TestChooseMenuItem(hWnd, IDM_PASTE);
  DrainQueue();
  EXPECT_EQ(TestLiveBlocks(), live);
  PasteLog().resize(2);

  // Without text on the clipboard nothing is pasted, and the menu greys Paste.
  SetClipboardText(nullptr);
  TestKeyPress(hWnd, VK_INSERT, "", TEST_SHIFT);
  DrainQueue();
  TestChooseMenuItem(hWnd, IDM_PASTE);
  DrainQueue();
  EXPECT_EQ(PasteLog().size(), 2u);
  bool checked, enabled;
  ASSERT_TRUE(TestMenuItemLook(hWnd, IDM_PASTE, &checked, &enabled));
  EXPECT_FALSE(enabled);
}

TEST_F(EditTest, RightButtonSendsTheSelectionAndClearsIt) {
  Drag({0, 4}, {}, {5, 4});
  ASSERT_EQ(Inverted(), "4:0-4");
  Mouse(WM_RBUTTONDOWN, {30, 10});
  Mouse(WM_RBUTTONUP, {30, 10});
  ASSERT_EQ(PasteLog().size(), 1u);
  EXPECT_EQ(PasteLog()[0].text, "hello");
  EXPECT_EQ(Inverted(), "");
  EXPECT_EQ(bSelection, 0);

  // With nothing selected the clipboard is left empty and nothing is sent.
  PasteLog().clear();
  Mouse(WM_RBUTTONDOWN, {30, 10});
  Mouse(WM_RBUTTONUP, {30, 10});
  EXPECT_EQ(ClipboardText(), "");
  for (const Pasted &p : PasteLog())
    EXPECT_EQ(p.text, "");
}

TEST_F(EditTest, FailedAllocationOrLockCopiesAndPastesNothing) {
  Drag({0, 2}, {}, {3, 2});
  ASSERT_EQ(Inverted(), "2:0-2");
  struct Case {
    const char *name;
    bool paste;
    int allocation, lock; // which one from now fails
  } cases[] = {
      {"copy: text block", false, 1, 0},        {"copy: record", false, 0, 1},
      {"copy: text block lock", false, 0, 2},   {"paste: first allocation", true, 1, 0},
      {"paste: second allocation", true, 2, 0}, {"paste: first lock", true, 0, 1},
      {"paste: second lock", true, 0, 2},       {"paste: third lock", true, 0, 3},
      {"paste: fourth lock", true, 0, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetClipboardText("before");
    ASSERT_EQ(ClipboardText(), "before"); // the layer's block for reading is made
    const int live = TestLiveBlocks();
    PasteLog().clear();
    TestFailAllocation(c.allocation);
    TestFailLock(c.lock);
    if (c.paste)
      Edit_Paste(hWnd);
    else
      Edit_Copy(hWnd);
    TestFailAllocation(0);
    TestFailLock(0);
    DrainQueue();
    EXPECT_TRUE(PasteLog().empty());
    EXPECT_EQ(ClipboardText(), "before");
    EXPECT_LE(TestLiveBlocks(), live);
    // A block given back is not kept.
    EXPECT_TRUE(hMyClipBuffer == 0 || GlobalSize(hMyClipBuffer) > 0);
  }
  // With nothing failing both work, on the selection still there.
  Edit_Copy(hWnd);
  Edit_Paste(hWnd);
  DrainQueue();
  ASSERT_EQ(PasteLog().size(), 1u);
  EXPECT_EQ(PasteLog()[0].text, "abc");
}

TEST_F(EditTest, WindowWithoutItsRecordLeavesTheSelectionAlone) {
  Drag({0, 2}, {}, {3, 2});
  const std::string before = Inverted();
  ASSERT_EQ(before, "2:0-2");
  SetWindowWord(hWnd, 0, 0);
  testing::internal::CaptureStderr();
  Edit_LbuttonDown(hWnd, Pos({5, 3}));
  Edit_MouseMove(hWnd, Pos({9, 3}));
  Edit_LbuttonUp(hWnd, Pos({9, 3}));
  Edit_LbuttonDblclk(hWnd, Pos({5, 3}));
  Edit_TripleClick(hWnd, Pos({5, 3}));
  Edit_Copy(hWnd);
  Edit_Paste(hWnd);
  SetWindowWord(hWnd, 0, hScr);
  TestFailLock(1);
  Edit_LbuttonDown(hWnd, Pos({5, 3}));
  TestFailLock(0);
  const std::string said = testing::internal::GetCapturedStderr();
  DrainQueue();

  size_t hosed1 = 0;
  for (size_t at = said.find("Hosed #1.\r\n"); at != std::string::npos; at = said.find("Hosed #1.\r\n", at + 1))
    hosed1++;
  EXPECT_EQ(hosed1, 7u);
  EXPECT_NE(said.find("Hosed #2.\r\n"), std::string::npos);
  EXPECT_EQ(Inverted(), before);
  EXPECT_EQ(bSelection, 1);
  EXPECT_EQ(iLocStart, 2 * 80);
  EXPECT_EQ(iLocEnd, 2 * 80 + 3);
  EXPECT_EQ(ClipboardText(), "before");
  EXPECT_TRUE(PasteLog().empty());
}

TEST_F(EditTest, NewScreenWindowStartsWithNoInvertedCells) {
  Drag({0, 3}, {}, {0, 4});
  ASSERT_EQ(Inverted(), "3:0-79");
  const HGLOBAL first = hScr;
  GlobalUnlock(first);
  hScr = 0;
  FreeScreen(first);
  ASSERT_TRUE(MakeScreen(1));
  for (char c : cInvertedArray)
    ASSERT_EQ(c, 0);
}
