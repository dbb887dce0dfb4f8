// A screen with its real window, made by InitNewScreen for a stand-in main
// window that records what the screen window sends it, with helpers to fill
// cells and read the window image cell by cell. The terminal's own tests use
// TerminalTest (support/terminal_fixture.h), a record without a window.
#pragma once

#include "platform/platform_test.h"
#include "screen/screen.h"
#include "support/screen_config.h"
#include "support/screen_lines.h"

#include <gtest/gtest.h>

#include <vector>

struct SentToMain {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

inline std::vector<SentToMain> &MainLog() {
  static std::vector<SentToMain> log;
  return log;
}

inline LRESULT StandInMainProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_SCREENCHAR:
  case WM_SCREENCLOSE:
  case WM_SETBACKSPACE:
  case WM_COMMAND:
    MainLog().push_back({message, wParam, lParam});
    return 0;
  default:
    return DefWindowProc(hWnd, message, wParam, lParam);
  }
}

// A hidden stand-in for the program's main window, of a class of its own
// with proc as its procedure.
inline HWND MakeMainWindow(WNDPROC proc, const char *className) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = 1;
  wc.lpszClassName = className;
  RegisterClass(&wc);
  return CreateWindow(className, "main", WS_OVERLAPPED, 0, 0, 100, 100, 0, 0, 1, nullptr);
}

inline HWND StandInMainWindow() {
  static HWND hwnd = [] {
    TestPlatformInit();
    ScreenLibInit(1);
    return MakeMainWindow(StandInMainProc, "ScreenTestMain");
  }();
  return hwnd;
}

// Dispatches what the queue holds, paints included, without waiting for
// more; at most limit messages.
inline int DrainQueue(int limit = 1000) {
  MSG msg;
  int n = 0;
  while (n < limit && PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    DispatchMessage(&msg);
    n++;
  }
  return n;
}

// Screens live as long as the program; a test gives back what it made:
// the window, the lines, and the record, taken out of the ring first.
inline void FreeScreen(HGLOBAL hScr) {
  auto *scr = static_cast<SCREEN *>(GlobalLock(hScr));
  if (!scr)
    return;
  if (scr->hWnd && IsWindow(scr->hWnd))
    DestroyWindow(scr->hWnd);
  ScreenFreeLines(scr->buffer_top);
  HGLOBAL next = scr->next, prev = scr->prev;
  if (next) {
    auto *n = static_cast<SCREEN *>(GlobalLock(next));
    auto *p = static_cast<SCREEN *>(GlobalLock(prev));
    n->prev = prev;
    p->next = next;
    if (next == prev) // one screen left: alone again
      n->next = n->prev = 0;
    GlobalUnlock(prev);
    GlobalUnlock(next);
  }
  if (ScreenList == hScr)
    ScreenList = next;
  GlobalUnlock(hScr);
  GlobalFree(hScr);
}

inline int Red(COLORREF c) {
  return c & 0xFF;
}
inline int Green(COLORREF c) {
  return (c >> 8) & 0xFF;
}
inline int Blue(COLORREF c) {
  return (c >> 16) & 0xFF;
}
inline bool Near(COLORREF a, COLORREF b, int tolerance = 60) {
  return std::abs(Red(a) - Red(b)) <= tolerance && std::abs(Green(a) - Green(b)) <= tolerance &&
         std::abs(Blue(a) - Blue(b)) <= tolerance;
}

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

class ScreenWindowTest : public ::testing::Test {
protected:
  HGLOBAL hScr = 0;
  SCREEN *scr = nullptr;
  HWND hWnd = 0;
  char title[16] = "host";

  void SetUp() override { ASSERT_TRUE(MakeScreen(1)); }

  bool MakeScreen(int16_t backspace) {
    CONFIG config = ScreenConfig(title, StandInMainWindow(), backspace);
    hScr = InitNewScreen(&config);
    if (!hScr)
      return false;
    scr = static_cast<SCREEN *>(GlobalLock(hScr));
    hWnd = scr->hWnd;
    PaintNow();
    MainLog().clear();
    return true;
  }

  void TearDown() override {
    if (hScr) {
      EXPECT_EQ(RowTableBroken(scr), "");
      GlobalUnlock(hScr);
      FreeScreen(hScr);
    }
  }

  // Runs the queue until every pending paint is done.
  void PumpPaints() {
    DrainQueue();
    RECT r;
    EXPECT_FALSE(GetUpdateRect(hWnd, &r, FALSE)) << "a paint left its region invalid";
  }
  void PaintNow() {
    InvalidateRect(hWnd, nullptr, FALSE);
    PumpPaints();
  }

  HGLOBAL LineAt(int row) { return GetScreenLineFromY(scr, row); }
  void SetText(int row, int col, const char *text, int attrib) {
    HGLOBAL h = LineAt(row);
    ASSERT_NE(h, 0);
    auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
    for (int i = 0; text[i]; i++) {
      line->text[col + i] = text[i];
      line->attrib[col + i] = static_cast<char>(attrib);
    }
    GlobalUnlock(h);
  }

  std::vector<COLORREF> Cell(int col, int row) {
    std::vector<COLORREF> px;
    for (int y = 0; y < scr->cyChar; y++)
      for (int x = 0; x < scr->cxChar; x++)
        px.push_back(TestGetPixel(hWnd, col * scr->cxChar + x, row * scr->cyChar + y));
    return px;
  }
  int CountNear(const std::vector<COLORREF> &px, COLORREF c, int tolerance = 60) {
    int n = 0;
    for (COLORREF p : px)
      n += Near(p, c, tolerance);
    return n;
  }
  // The longest run of pixels near c in one pixel row of the cell.
  int WidestRowNear(int col, int row, COLORREF c) {
    int widest = 0;
    for (int y = 0; y < scr->cyChar; y++) {
      int n = 0;
      for (int x = 0; x < scr->cxChar; x++)
        n += Near(TestGetPixel(hWnd, col * scr->cxChar + x, row * scr->cyChar + y), c);
      widest = std::max(widest, n);
    }
    return widest;
  }
};
