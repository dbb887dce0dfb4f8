// Painting the screen window: attributes to font and colours, the text of
// the update region, the underscore cursor, and the paint sequence that
// applies the counted scrolls as one image move.
#include "screen/screen.h"

#include "wdebug/wdebug.h"

#include <algorithm>

// The attribute whose font and colours were applied last.
enum AttrState : int16_t {
  ATTR_STATE_NONE,
  ATTR_STATE_REVERSE,
  ATTR_STATE_BLINK,
  ATTR_STATE_UNDERLINE,
  ATTR_STATE_NORMAL
};
static int16_t attr_state = ATTR_STATE_NONE;

static constexpr COLORREF kWhite = RGB(255, 255, 255);
static constexpr COLORREF kBlack = RGB(0, 0, 0);
static constexpr COLORREF kRed = RGB(255, 0, 0);
// The window shows columns 0 to 79 whatever the terminal's width.
static constexpr int kLastShownColumn = 79;

void InitAttribute() {
  attr_state = ATTR_STATE_NONE;
}

namespace {

struct Look {
  int16_t state;
  bool underlineFont;
  COLORREF text, back;
};

// How a cell with the attribute looks: reverse, blink, underline, normal.
Look LookOf(int attrib) {
  if (attrib & ATTR_REVERSE)
    return {ATTR_STATE_REVERSE, false, kWhite, kBlack};
  if (attrib & ATTR_BLINK)
    return {ATTR_STATE_BLINK, false, kRed, kWhite};
  if (attrib & ATTR_UNDERLINE)
    return {ATTR_STATE_UNDERLINE, true, kRed, kWhite};
  return {ATTR_STATE_NORMAL, false, kBlack, kWhite};
}

} // namespace

void SetAttribute(HDC hDc, SCREEN *fpScr, int attrib) {
  const Look look = LookOf(attrib);
  if (look.state == attr_state)
    return;
  // Without an underline font the font already selected stays.
  if (HFONT font = look.underlineFont ? fpScr->ghSelectedULFont : fpScr->ghSelectedFont)
    SelectObject(hDc, font);
  SetTextColor(hDc, look.text);
  SetBkColor(hDc, look.back);
  attr_state = look.state;
}

static char Shown(char c) {
  return c ? c : ' ';
}

int DrawTextScreen(RECT rcInvalid, SCREEN *fpScr, HDC hDC) {
  HGDIOBJ oldFont = SelectObject(hDC, fpScr->ghSelectedFont);
  InitAttribute();
  const int cx = fpScr->cxChar, cy = fpScr->cyChar;
  if (cx <= 0 || cy <= 0) {
    SelectObject(hDC, oldFont);
    return 0;
  }
  const int firstCol = std::max(rcInvalid.left / cx - 1, 0);
  const int lastCol = std::min(rcInvalid.right / cx + 1, kLastShownColumn);

  // Every row of the view is a candidate, so that rows outside a narrow
  // scroll region are repainted too. Each run of cells that look alike is
  // one text call, every cell at its column whatever the font's advances.
  int advances[SCREEN_CELLS];
  std::fill(advances, advances + SCREEN_CELLS, cx);
  char shown[SCREEN_CELLS];
  for (int row = 0; row < fpScr->height && row < SCREEN_ROWS; row++) {
    const int top = row * cy;
    if (top < rcInvalid.top - cy || top > rcInvalid.bottom + cy)
      continue;
    HGLOBAL hLine = fpScr->rows[row];
    auto *line = static_cast<SCREENLINE *>(GlobalLock(hLine));
    if (!line)
      continue;
    for (int col = firstCol; col <= lastCol;) {
      const int16_t state = LookOf(static_cast<unsigned char>(line->attrib[col])).state;
      int end = col;
      for (; end <= lastCol && LookOf(static_cast<unsigned char>(line->attrib[end])).state == state; end++)
        shown[end] = Shown(line->text[end]);
      SetAttribute(hDC, fpScr, static_cast<unsigned char>(line->attrib[col]));
      ExtTextOut(hDC, col * cx, top, 0, nullptr, shown + col, static_cast<UINT>(end - col), advances);
      col = end;
    }
    GlobalUnlock(hLine);
  }

  SelectObject(hDC, oldFont);
  return 0;
}

void UnDrawCursor(SCREEN *fpScr) {
  if (fpScr->Oldx == -1 || fpScr->Oldy == -1)
    return;
  if (!GetScreenLineFromY(fpScr, fpScr->Oldy)) {
    MessageBox(fpScr->hWnd, "We have a problem in UnDrawCursor!", "INTERNAL ERROR", MB_OK);
    return;
  }
  HDC hdc = GetDC(fpScr->hWnd);
  InitAttribute();
  SetAttribute(hdc, fpScr, fpScr->cursorAttrib);
  SetBkMode(hdc, OPAQUE);
  char c = Shown(static_cast<char>(fpScr->cursorChar));
  TextOut(hdc, fpScr->Oldx * fpScr->cxChar, fpScr->Oldy * fpScr->cyChar, &c, 1);
  ReleaseDC(fpScr->hWnd, hdc);
  fpScr->Oldx = fpScr->Oldy = -1;
}

void DrawCursor(SCREEN *fpScr) {
  UnDrawCursor(fpScr);
  HGLOBAL hLine = GetScreenLineFromY(fpScr, fpScr->y);
  if (hLine && fpScr->x >= 0 && fpScr->x < SCREEN_CELLS) {
    if (auto *line = static_cast<SCREENLINE *>(GlobalLock(hLine))) {
      fpScr->cursorChar = static_cast<unsigned char>(line->text[fpScr->x]);
      fpScr->cursorAttrib = static_cast<unsigned char>(line->attrib[fpScr->x]);
      GlobalUnlock(hLine);
    }
  }
  fpScr->Oldx = fpScr->x;
  fpScr->Oldy = fpScr->y;

  HDC hdc = GetDC(fpScr->hWnd);
  HGDIOBJ oldFont = SelectObject(hdc, fpScr->ghSelectedFont);
  SetTextColor(hdc, kBlack);
  SetBkMode(hdc, TRANSPARENT);
  TextOut(hdc, fpScr->x * fpScr->cxChar, fpScr->y * fpScr->cyChar, "_", 1);
  SelectObject(hdc, oldFont);
  ReleaseDC(fpScr->hWnd, hdc);
}

void ScreenPaint(HWND hWnd, SCREEN *fpScr) {
  UnDrawCursor(fpScr);
  if (fpScr->scrollCount > 0) {
    // More rows than the view holds uncover the whole view anyway.
    const int rows = std::min<int>(fpScr->scrollCount, fpScr->height);
    // The cells already marked invalid name rows as they stand after the
    // scrolls: they stay invalid where they are, whether or not the move
    // carries the update region along.
    RECT pending;
    const BOOL hadPending = GetUpdateRect(hWnd, &pending, FALSE);
    ScrollWindow(hWnd, 0, -rows * fpScr->cyChar, nullptr, nullptr);
    if (hadPending)
      InvalidateRect(hWnd, &pending, FALSE);
    fpScr->scrollCount = 0;
  }

  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hWnd, &ps);
  int saved = SaveDC(hdc);
  HGDIOBJ oldFont = SelectObject(hdc, fpScr->ghSelectedFont);
  if (fpScr->screen_bottom)
    DrawTextScreen(ps.rcPaint, fpScr, hdc);
  else if (screen_dbglev)
    DBGWPrintf("screen_bottom is NULL.\r\n");
  SelectObject(hdc, oldFont);
  RestoreDC(hdc, saved);
  EndPaint(hWnd, &ps);

  DrawCursor(fpScr);
}
