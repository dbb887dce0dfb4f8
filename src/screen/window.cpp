// The screen window class, new screen records, and creating a screen with
// its window, font and 24 blank lines.
#include "screen/screen.h"

#include "screen/screen_debug.h"
#include "wdebug/wdebug.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// InitNewScreen drives the code here: GetNewScreen allocates a zeroed global-memory record and
// links it in at ScreenList, then the record gets its window, fonts and lines. The record's handle
// goes into word 0 of the window, and LockScreenOfWindow finds the record again from there. Sizes
// depend on one another in a chain: the font gives the cell, the cell times columns and rows gives
// the outer window size, and a window too large for the work area sends the font back to be made
// smaller.
HGLOBAL ScreenList = 0;

static HINSTANCE hInst = 0;
static int16_t screenCounter = 0;
static bool libInitDone = false;
static bool firstScreenDone = false;

static constexpr const char *kScreenClass = "VARN:SCREEN";
static constexpr const char *kIniFile = "varn.ini";
// Scaling a font down to fit the screen stops at this height in pixels.
static constexpr int kSmallestFont = 6;
// Bounds the scaling loop, which makes new fonts on every pass.
static constexpr int kFitTries = 32;

int ScreenLibInit(HINSTANCE hInstance) {
  if (libInitDone)
    return 1;
  // Set before registering, so a failed registration is reported once and not tried again; later
  // calls return 1 at once.
  libInitDone = true;
  hInst = hInstance;

  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = ScreenWndProc;
  wc.cbClsExtra = 0;
  // Room for one word per window: the record's handle, stored at offset 0.
  wc.cbWndExtra = 2;
  wc.hInstance = hInstance;
  wc.hIcon = LoadIcon(hInstance, "VARN");
  wc.hCursor = LoadCursor(0, IDC_IBEAM);
  wc.hbrBackground = GetStockObject(WHITE_BRUSH);
  wc.lpszMenuName = "ScreenMenu";
  wc.lpszClassName = kScreenClass;
  if (!RegisterClass(&wc))
    MessageBox(0, "Couldn't register Class!", nullptr, MB_OK);
  return 1;
}

// Returns the new screen's number, counted from 0, or -1 on failure. The handle itself is left in
// ScreenList, where InitNewScreen picks it up.
int GetNewScreen() {
  ScreenDebugStartup();
  if (screen_dbglev)
    DBGWPrintf("GetNewScreen\n");

  HGLOBAL hScr = GlobalAlloc(GHND, sizeof(SCREEN));
  if (!hScr)
    return -1;
  auto *scr = static_cast<SCREEN *>(GlobalLock(hScr));
  if (!scr) {
    GlobalFree(hScr);
    return -1;
  }

  if (ScreenList == 0) {
    scr->next = 0;
    scr->prev = 0;
  } else {
    auto *head = static_cast<SCREEN *>(GlobalLock(ScreenList));
    if (head) {
      // A lone record has 0 in both links, not its own handle. Adding B to a lone A makes each the
      // other's next and prev. Adding C then takes before = A from B's prev and gives the ring C,
      // B, A and back to C. Code that walks the list must therefore expect 0 for a single screen
      // and no 0 at the end for several.
      if (head->next == 0) {
        head->next = head->prev = hScr;
        scr->next = scr->prev = ScreenList;
      } else {
        HGLOBAL before = head->prev;
        scr->next = ScreenList;
        scr->prev = before;
        if (auto *last = static_cast<SCREEN *>(GlobalLock(before))) {
          last->next = hScr;
          GlobalUnlock(before);
        }
        head->prev = hScr;
      }
      GlobalUnlock(ScreenList);
    }
  }

  GlobalUnlock(hScr);
  ScreenList = hScr;
  return screenCounter++;
}

void ScreenWindowSize(const SCREEN *fpScr, int *cx, int *cy) {
  *cx = 2 * GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXVSCROLL) + fpScr->cxChar * fpScr->width;
  *cy = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU) + 2 * GetSystemMetrics(SM_CYFRAME) +
        fpScr->cyChar * fpScr->height;
}

bool ScreenWindowFits(const SCREEN *fpScr) {
  RECT work;
  // With the work area unknown the window counts as fitting, so the font is left as it is.
  if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0))
    return true;
  int cx, cy;
  ScreenWindowSize(fpScr, &cx, &cy);
  return cx <= work.right - work.left && cy <= work.bottom - work.top;
}

void ScreenCellSize(HWND hWnd, HFONT font, int16_t *cxChar, int16_t *cyChar) {
  HDC hdc = GetDC(hWnd);
  HGDIOBJ old = SelectObject(hdc, font);
  // Zeroed so that a failed metrics call gives a 0 by 0 cell, which DrawTextScreen and
  // FitFontToScreen both check for.
  TEXTMETRIC tm{};
  GetTextMetrics(hdc, &tm);
  *cxChar = tm.tmAveCharWidth;
  *cyChar = static_cast<int16_t>(tm.tmHeight + tm.tmExternalLeading);
  SelectObject(hdc, old);
  ReleaseDC(hWnd, hdc);
}

// On success the caller must unlock the record through *hScr. After a failed lock *hScr is still
// set, so test the returned pointer, not the handle.
SCREEN *LockScreenOfWindow(HWND hWnd, HGLOBAL *hScr) {
  *hScr = GetWindowWord(hWnd, 0);
  if (!*hScr) {
    OutputDebugString("Hosed #1.\r\n");
    return nullptr;
  }
  auto *scr = static_cast<SCREEN *>(GlobalLock(*hScr));
  if (!scr)
    OutputDebugString("Hosed #2.\r\n");
  return scr;
}

// Fills lf from section "font" of the settings file.
static void ReadScreenFont(LOGFONT *lf) {
  // Fields not read below, such as underline and strikeout, stay 0.
  std::memset(lf, 0, sizeof(*lf));
  GetPrivateProfileString("font", "FaceName", "Courier", lf->lfFaceName, LF_FACESIZE, kIniFile);
  lf->lfHeight = static_cast<int16_t>(GetPrivateProfileInt("font", "Height", 0, kIniFile));
  lf->lfWidth = static_cast<int16_t>(GetPrivateProfileInt("font", "Width", 0, kIniFile));
  lf->lfPitchAndFamily = static_cast<BYTE>(GetPrivateProfileInt("font", "PitchAndFamily", 0, kIniFile));
  lf->lfCharSet = static_cast<BYTE>(GetPrivateProfileInt("font", "CharSet", 0, kIniFile));
  lf->lfEscapement = static_cast<BYTE>(GetPrivateProfileInt("font", "Escapement", 0, kIniFile));
  lf->lfWeight = static_cast<int16_t>(std::clamp<int>(GetPrivateProfileInt("font", "Weight", 0, kIniFile), 0, 1000));
  lf->lfItalic = GetPrivateProfileInt("font", "Italic", 0, kIniFile) ? 1 : 0;
  lf->lfQuality = PROOF_QUALITY;
}

// Makes the normal and the underline font from lf and reads the cell size.
static void MakeScreenFonts(SCREEN *scr) {
  // Needs scr->hWnd, whose device context measures the cell. Fonts already in the record are
  // overwritten, not deleted, so a caller replacing them deletes them first.
  scr->ghSelectedFont = CreateFontIndirect(&scr->lf);
  LOGFONT ul = scr->lf;
  ul.lfUnderline = 1;
  scr->ghSelectedULFont = CreateFontIndirect(&ul);
  ScreenCellSize(scr->hWnd, scr->ghSelectedFont, &scr->cxChar, &scr->cyChar);
}

// A saved font whose window would not fit this screen (one chosen on a
// larger screen) is scaled down until the window fits: by the room there
// is for the cells, and by at least a pixel each time.
static void FitFontToScreen(SCREEN *scr) {
  RECT work;
  if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0))
    return;
  for (int tries = 0; tries < kFitTries && !ScreenWindowFits(scr); tries++) {
    int cx, cy;
    ScreenWindowSize(scr, &cx, &cy);
    const long cellsW = static_cast<long>(scr->cxChar) * scr->width;
    const long cellsH = static_cast<long>(scr->cyChar) * scr->height;
    const long roomW = work.right - work.left - (cx - cellsW);
    const long roomH = work.bottom - work.top - (cy - cellsH);
    // A height of 0 is the default cell height: scale the cell in use.
    const int height = scr->lf.lfHeight ? std::abs(scr->lf.lfHeight) : scr->cyChar;
    // Besides avoiding a division by zero, this guarantees height - 1 is at least kSmallestFont,
    // which keeps the clamp range below valid.
    if (cellsW <= 0 || cellsH <= 0 || roomW <= 0 || roomH <= 0 || height <= kSmallestFont)
      return;
    // The tighter direction decides. With height 20, cells of 800 x 480 and room for 700 x 400,
    // the width allows 17 and the height 16, so 16 is taken. The clamp to height - 1 forces
    // progress when rounding would leave the height unchanged.
    long smaller = std::min(height * roomW / cellsW, height * roomH / cellsH);
    smaller = std::clamp<long>(smaller, kSmallestFont, height - 1);
    scr->lf.lfWidth = static_cast<int16_t>(scr->lf.lfWidth * smaller / height);
    // The sign is kept because a negative lfHeight asks for a character height and a positive one
    // for a cell height.
    scr->lf.lfHeight = static_cast<int16_t>(scr->lf.lfHeight < 0 ? -smaller : smaller);
    DeleteObject(scr->ghSelectedFont);
    DeleteObject(scr->ghSelectedULFont);
    MakeScreenFonts(scr);
  }
}

HGLOBAL InitNewScreen(CONFIG *Config) {
  if (!firstScreenDone) {
    firstScreenDone = true;
    ScreenLibInit(hInst);
    ScreenDebugStartup();
  }

  int number = GetNewScreen();
  if (number < 0)
    return 0;
  HGLOBAL hScr = ScreenList;
  auto *scr = static_cast<SCREEN *>(GlobalLock(hScr));
  if (!scr) {
    // Going on would write through a null record.
    if (screen_dbglev)
      DBGWPrintf("Scr is NULL!\r\n");
    return 0;
  }

  HMENU hMenu = LoadMenu(hInst, "ScreenMenu");
  if (!hMenu && screen_dbglev)
    DBGWPrintf("hMenu is NULL! \r\n");
  // Created at the default size, since the cell can't be measured before the window exists; the
  // real size is set at the end. WM_CREATE arrives during this call and sets word 0 to 0, so the
  // handle can be stored only afterwards, and messages until then find no record.
  scr->hWnd = CreateWindow(kScreenClass, Config->title, WS_OVERLAPPEDWINDOW | WS_VSCROLL, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, 0, hMenu, hInst, nullptr);
  if (!scr->hWnd) {
    if (screen_dbglev)
      DBGWPrintf("Couldn't Create Window!! \r\n");
    GlobalUnlock(hScr);
    return 0;
  }

  SetScrollRange(scr->hWnd, SB_VERT, 0, 1, FALSE);
  SetScrollPos(scr->hWnd, SB_VERT, 0, TRUE);

  scr->hwndTel = Config->hwndTel;
  ScreenCheckBackspace(scr->hWnd, Config->backspace != 0);
  SetWindowWord(scr->hWnd, 0, hScr);

  ReadScreenFont(&scr->lf);
  MakeScreenFonts(scr);

  ScreenSetupRecord(scr, &ScreenWindowCalls, Config->width, Config->height);
  scr->ID = static_cast<int16_t>(number);
  scr->bAlert = 0;
  // Must follow the font creation and ScreenSetupRecord, which is handed the columns and rows,
  // because the fit multiplies the cell by the record's width and height.
  FitFontToScreen(scr);

  if (!ScreenBuildLines(scr)) {
    // A window without lines could only show errors: take it away again.
    SetWindowWord(scr->hWnd, 0, 0);
    // Word 0 is cleared beforehand so that messages sent during destruction find no record.
    DestroyWindow(scr->hWnd);
    scr->hWnd = 0;
    GlobalUnlock(hScr);
    return 0;
  }

  int cx, cy;
  // Computed after the fit, so it uses the final cell size.
  ScreenWindowSize(scr, &cx, &cy);
  SetWindowPos(scr->hWnd, 0, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
  GlobalUnlock(hScr);
  return hScr;
}
