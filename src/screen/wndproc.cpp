// The screen window's procedure: paint, menu, keyboard, mouse selection
// with copy and paste, the font command, scroll-back viewing through the
// scroll bar, the size limit and closing.
#include "screen/screen.h"

#include "edit/edit.h"
#include "font/font.h"
#include "wdebug/wdebug.h"

#include <cstring>

static constexpr int kTitleSize = 80;

static LPARAM ScreenParam(HGLOBAL hScr, WORD kind = 0) {
  return MAKELONG(hScr, kind);
}

// The record behind the window, locked, or null after the trace that says why.
static SCREEN *LockWindowScreen(HWND hWnd, HGLOBAL *hScr, const char *zeroTrace, const char *lockTrace) {
  *hScr = GetWindowWord(hWnd, 0);
  if (!*hScr) {
    if (screen_dbglev)
      DBGWPrintf("%s", zeroTrace);
    return nullptr;
  }
  auto *scr = static_cast<SCREEN *>(GlobalLock(*hScr));
  if (!scr && screen_dbglev)
    DBGWPrintf("%s", lockTrace);
  return scr;
}

// Removes the bell's marks "! " and " !" from the title.
static void ClearBellMarks(HWND hWnd, SCREEN *scr) {
  char title[kTitleSize] = {};
  GetWindowText(hWnd, title, kTitleSize);
  const size_t len = std::strlen(title);
  if (title[0] != '!')
    return;
  if (len >= 4) {
    title[len - 2] = '\0';
    SetWindowText(hWnd, title + 2);
  } else {
    SetWindowText(hWnd, "");
  }
  scr->bAlert = 0;
}

// The line before (older) or after a line of the list; 0 at the end or
// when the line cannot be locked.
static HGLOBAL Neighbour(HGLOBAL hLine, bool older) {
  auto *line = static_cast<SCREENLINE *>(GlobalLock(hLine));
  if (!line)
    return 0;
  HGLOBAL h = older ? line->prev : line->next;
  GlobalUnlock(hLine);
  return h;
}

// Moves the view one line toward the older (line up) or the newer lines;
// false when it already shows the end of the list or a link is missing.
static bool StepView(SCREEN *scr, bool older) {
  if (older ? scr->screen_top == scr->buffer_top : scr->screen_bottom == scr->buffer_bottom)
    return false;
  HGLOBAL top = Neighbour(scr->screen_top, older);
  HGLOBAL bottom = Neighbour(scr->screen_bottom, older);
  if (!top || !bottom)
    return false;
  scr->screen_top = top;
  scr->screen_bottom = bottom;
  if (older)
    ScreenRowsInsert(scr, 0, top);
  else
    ScreenRowsScrollUp(scr, 0, SCREEN_ROWS - 1, bottom);
  return true;
}

// Takes up to maxSteps steps, then moves the image by the rows stepped:
// down for older lines, up for newer ones, and the scroll position with it.
static void ScrollView(HWND hWnd, SCREEN *scr, bool older, int maxSteps) {
  int steps = 0;
  while (steps < maxSteps && StepView(scr, older))
    steps++;
  if (!steps)
    return;
  const int rows = older ? steps : -steps;
  ScrollWindow(hWnd, 0, rows * scr->cyChar, nullptr, nullptr);
  SetScrollPos(hWnd, SB_VERT, GetScrollPos(hWnd, SB_VERT) - rows, TRUE);
}

void ScreenShowLive(SCREEN *fpScr) {
  if (fpScr->screen_bottom == fpScr->buffer_bottom)
    return;
  if (Edit_HasSelection())
    Edit_ClearSelection(fpScr);
  UnDrawCursor(fpScr);
  ScrollView(fpScr->hWnd, fpScr, false, fpScr->maxlines);
  DrawCursor(fpScr);
}

static void VerticalScroll(HWND hWnd, SCREEN *scr, WPARAM code, LPARAM lParam) {
  switch (code) {
  case SB_LINEUP:
    ScrollView(hWnd, scr, true, 1);
    break;
  case SB_LINEDOWN:
    ScrollView(hWnd, scr, false, 1);
    break;
  case SB_PAGEUP:
    ScrollView(hWnd, scr, true, scr->height);
    break;
  case SB_PAGEDOWN:
    ScrollView(hWnd, scr, false, scr->height);
    break;
  case SB_THUMBPOSITION:
  case SB_THUMBTRACK: {
    const int target = LOWORD(lParam);
    const int d = GetScrollPos(hWnd, SB_VERT) - target;
    for (int i = 0; i < d; i++)
      SendMessage(hWnd, WM_VSCROLL, SB_LINEUP, 0);
    for (int i = 0; i < -d; i++)
      SendMessage(hWnd, WM_VSCROLL, SB_LINEDOWN, 0);
    SetScrollPos(hWnd, SB_VERT, target, TRUE);
    break;
  }
  default:
    break;
  }
}

static void KeyDown(HWND hWnd, HGLOBAL hScr, SCREEN *scr, WPARAM vk, LPARAM lParam) {
  if (vk == VK_INSERT) {
    if (GetKeyState(VK_SHIFT) < 0)
      PostMessage(hWnd, WM_COMMAND, IDM_PASTE, 0);
    else if (GetKeyState(VK_CONTROL) < 0)
      PostMessage(hWnd, WM_COMMAND, IDM_COPY, 0);
    return;
  }
  if (vk >= VK_PRIOR && vk <= VK_DOWN && (lParam & KF_EXTENDED_BIT)) {
    ScreenShowLive(scr);
    SendMessage(scr->hwndTel, WM_SCREENCHAR, vk, ScreenParam(hScr, SCREENCHAR_KEY));
  }
}

static void SetBackspaceChoice(HWND hWnd, HGLOBAL hScr, SCREEN *scr, bool backspace) {
  ScreenCheckBackspace(hWnd, backspace);
  SendMessage(scr->hwndTel, WM_SETBACKSPACE, backspace ? BACKSPACE_BS : BACKSPACE_DEL, ScreenParam(hScr));
}

static void Command(HWND hWnd, HGLOBAL hScr, SCREEN *scr, WPARAM id) {
  switch (id) {
  case IDM_FONT:
    ProcessFontChange(hWnd);
    break;
  case IDM_COPY:
    Edit_Copy(hWnd);
    Edit_ClearSelection(scr);
    break;
  case IDM_PASTE:
    Edit_Paste(hWnd);
    break;
  case IDM_BACKSPACE:
    SetBackspaceChoice(hWnd, hScr, scr, true);
    break;
  case IDM_DELETE:
    SetBackspaceChoice(hWnd, hScr, scr, false);
    break;
  case IDM_REFRESH:
    InvalidateRect(hWnd, nullptr, FALSE);
    UpdateWindow(hWnd);
    break;
  default:
    SendMessage(scr->hwndTel, WM_COMMAND, id, MAKELONG(hWnd, 0));
    break;
  }
}

// The messages that need the window's record.
static LRESULT WithScreen(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, HGLOBAL hScr, SCREEN *scr) {
  switch (message) {
  case WM_ACTIVATE:
    if (wParam != WA_INACTIVE && scr->bAlert)
      ClearBellMarks(hWnd, scr);
    return DefWindowProc(hWnd, message, wParam, lParam);
  case WM_PAINT:
    ScreenPaint(hWnd, scr);
    return 0;
  case WM_CLOSE:
    SendMessage(scr->hwndTel, WM_SCREENCLOSE, 0, ScreenParam(hScr));
    return DefWindowProc(hWnd, message, wParam, lParam);
  case WM_GETMINMAXINFO: {
    int cx, cy;
    ScreenWindowSize(scr, &cx, &cy);
    MINMAXINFO *mmi = GetMinMaxInfoParam(lParam);
    mmi->ptMaxSize = {static_cast<int16_t>(cx), static_cast<int16_t>(cy)};
    mmi->ptMaxTrackSize = mmi->ptMaxSize;
    return 0;
  }
  case WM_KEYDOWN:
    KeyDown(hWnd, hScr, scr, wParam, lParam);
    return 0;
  case WM_CHAR:
    ScreenShowLive(scr);
    SendMessage(scr->hwndTel, WM_SCREENCHAR, wParam, ScreenParam(hScr));
    return 0;
  case WM_COMMAND:
    Command(hWnd, hScr, scr, wParam);
    return 0;
  case WM_VSCROLL:
    UnDrawCursor(scr);
    VerticalScroll(hWnd, scr, wParam, lParam);
    DrawCursor(scr);
    return 0;
  case WM_RBUTTONUP:
    // The selection goes to the host at once, by way of the clipboard.
    Edit_Copy(hWnd);
    Edit_ClearSelection(scr);
    Edit_Paste(hWnd);
    return 0;
  default:
    return DefWindowProc(hWnd, message, wParam, lParam);
  }
}

LRESULT ScreenWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_CREATE:
    SetWindowWord(hWnd, 0, 0);
    SetScrollRange(hWnd, SB_VERT, 0, 0, FALSE);
    SetWindowAccessibleText(hWnd, ScreenAccessibleText);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    Edit_NewWindow();
    return 0;
  case WM_TIMER:
    if (wParam == EDIT_DOUBLE_CLICK_TIMER)
      Edit_DoubleClickOver(hWnd);
    return 0;
  case WM_INITMENU: {
    HMENU hMenu = static_cast<HMENU>(wParam);
    EnableMenuItem(hMenu, IDM_PASTE, MF_BYCOMMAND | (IsClipboardFormatAvailable(CF_TEXT) ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(hMenu, IDM_COPY, MF_BYCOMMAND | (Edit_HasSelection() ? MF_ENABLED : MF_GRAYED));
    return 0;
  }
  case WM_MOUSEMOVE:
  case WM_LBUTTONDOWN:
  case WM_LBUTTONUP:
  case WM_LBUTTONDBLCLK:
    Edit_Mouse(hWnd, message, lParam);
    return 0;
  case WM_RBUTTONDOWN:
  case WM_MBUTTONDOWN:
    return 0;
  case WM_MBUTTONUP:
    Edit_PastePrimary(hWnd);
    return 0;
  case WM_ACTIVATE:
  case WM_PAINT:
  case WM_CLOSE:
  case WM_GETMINMAXINFO:
  case WM_KEYDOWN:
  case WM_CHAR:
  case WM_COMMAND:
  case WM_VSCROLL:
  case WM_RBUTTONUP:
    break;
  default:
    return DefWindowProc(hWnd, message, wParam, lParam);
  }

  HGLOBAL hScr;
  const bool sizeLimit = message == WM_GETMINMAXINFO;
  SCREEN *scr = LockWindowScreen(hWnd, &hScr, sizeLimit ? "Hosed in GetMinMaxInfo.\r\n" : "Hosed #1.\r\n",
                                 sizeLimit ? "Hosed in GetMinMaxInfo.\r\n" : "Hosed #2.\r\n");
  if (!scr) {
    switch (message) {
    case WM_PAINT: {
      // Validate the region, or the paint would come back at once.
      PAINTSTRUCT ps;
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_ACTIVATE:
    case WM_CLOSE:
    case WM_GETMINMAXINFO:
      return DefWindowProc(hWnd, message, wParam, lParam);
    default:
      return 0;
    }
  }
  LRESULT result = WithScreen(hWnd, message, wParam, lParam, hScr, scr);
  GlobalUnlock(hScr);
  return result;
}
