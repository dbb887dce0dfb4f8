// A window class for the window-system tests: its procedure records every
// message it is given and paints through BeginPaint/EndPaint.
#pragma once

#include "platform/platform_test.h"

#include <string>
#include <vector>

namespace uitest {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  RECT paint; // rcPaint for WM_PAINT
};

inline std::vector<Seen> seen;
// Called for every message before it is recorded; a test may act on it.
inline LRESULT (*hook)(HWND, UINT, WPARAM, LPARAM) = nullptr;

inline LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Seen s{hwnd, msg, wParam, lParam, {}};
  if (hook != nullptr) {
    LRESULT r = hook(hwnd, msg, wParam, lParam);
    if (r != 0)
      return r;
  }
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    s.paint = ps.rcPaint;
    EndPaint(hwnd, &ps);
    seen.push_back(s);
    return 0;
  }
  seen.push_back(s);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

inline const char *RegisterTestClass(const char *name, UINT style) {
  WNDCLASS wc{};
  wc.style = style;
  wc.lpfnWndProc = RecordingProc;
  wc.cbWndExtra = 4;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = name;
  RegisterClass(&wc); // a second registration of the same name fails harmlessly
  return name;
}

// A shown top-level window whose first paint is done and whose record is empty.
inline HWND MakeWindow(const char *cls = RegisterTestClass("UITEST", CS_DBLCLKS), DWORD style = WS_OVERLAPPEDWINDOW,
                       int width = 400, int height = 300) {
  HWND h = CreateWindow(cls, "test window", style, 10, 10, width, height, 0, 0, 1, nullptr);
  ShowWindow(h, SW_SHOW);
  TestPumpUntil([h] { return !GetUpdateRect(h, nullptr, FALSE); }, 2000);
  TestPump(20);
  seen.clear();
  hook = nullptr;
  return h;
}

inline std::vector<Seen> SeenOf(UINT message) {
  std::vector<Seen> out;
  for (const Seen &s : seen)
    if (s.message == message)
      out.push_back(s);
  return out;
}

} // namespace uitest
