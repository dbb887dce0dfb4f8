// The screen window's side of the terminal's calls (intern/screen_window.h):
// repaint requests in cells turned into pixels, text drawn at once, the
// scroll bar, the cursor after host output and the bell with its marked
// title; and the Backspace/Delete menu check.
#include "screen/screen.h"

#include <cstdio>

namespace {

constexpr int TITLE_KEPT = 75; // the marked title "! ... !" fits 80 bytes

void Damage(SCREEN *fpScr, int firstCol, int lastCol, int firstRow, int lastRow) {
  RECT rc;
  rc.left = static_cast<int16_t>(firstCol * fpScr->cxChar);
  rc.right = static_cast<int16_t>((lastCol + 1) * fpScr->cxChar);
  rc.top = static_cast<int16_t>(firstRow * fpScr->cyChar);
  rc.bottom = static_cast<int16_t>((lastRow + 1) * fpScr->cyChar);
  InvalidateRect(fpScr->hWnd, &rc, FALSE);
}

void DamageAll(SCREEN *fpScr) {
  InvalidateRect(fpScr->hWnd, nullptr, FALSE);
}

void TextNow(SCREEN *fpScr, int col, int row, const char *text, int len) {
  HDC hdc = GetDC(fpScr->hWnd);
  HGDIOBJ oldFont = SelectObject(hdc, fpScr->ghSelectedFont);
  TextOut(hdc, col * fpScr->cxChar, row * fpScr->cyChar, text, len);
  SelectObject(hdc, oldFont);
  ReleaseDC(fpScr->hWnd, hdc);
}

void ScrollBack(SCREEN *fpScr, int lines) {
  SetScrollRange(fpScr->hWnd, SB_VERT, 0, lines, TRUE);
  SetScrollPos(fpScr->hWnd, SB_VERT, lines, FALSE);
}

// A paint that is due draws the cursor itself.
void Cursor(SCREEN *fpScr) {
  if (!GetUpdateRect(fpScr->hWnd, nullptr, FALSE))
    DrawCursor(fpScr);
}

} // namespace

const SCREENWINDOW ScreenWindowCalls = {Damage, DamageAll, TextNow, ScrollBack, ScreenBell, ScreenShowLive, Cursor};

void ScreenBell(SCREEN *fpScr) {
  MessageBeep(MB_ICONEXCLAMATION);
  if (GetActiveWindow() == fpScr->hWnd)
    return;
  FlashWindow(fpScr->hWnd, TRUE);
  FlashWindow(fpScr->hWnd, FALSE);
  if (fpScr->bAlert)
    return;
  char title[TITLE_KEPT + 1];
  GetWindowText(fpScr->hWnd, title, sizeof title);
  fpScr->bAlert = 1;
  ScreenSetTitle(fpScr, title);
}

void ScreenSetTitle(SCREEN *fpScr, const char *title) {
  if (!fpScr->bAlert) {
    SetWindowText(fpScr->hWnd, title);
    return;
  }
  char marked[TITLE_KEPT + 5];
  std::snprintf(marked, sizeof marked, "! %.*s !", TITLE_KEPT, title);
  SetWindowText(fpScr->hWnd, marked);
}

void ScreenCheckBackspace(HWND hWnd, bool backspace) {
  HMENU hMenu = GetMenu(hWnd);
  if (!hMenu)
    return;
  CheckMenuItem(hMenu, IDM_BACKSPACE, MF_BYCOMMAND | (backspace ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(hMenu, IDM_DELETE, MF_BYCOMMAND | (backspace ? MF_UNCHECKED : MF_CHECKED));
}
