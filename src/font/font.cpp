// The Font command: the font dialog starts from the screen's font; a
// confirmed choice makes new normal and underline fonts, a new cell size, a
// window resized to hold 80 x 24 cells and a full repaint, unless that
// window would not fit the screen. The font in force is then written to the
// settings file, confirmed or not, weight and italic included.
#include "font/font.h"

#include "screen/screen.h"
#include "wdebug/wdebug.h"

#include <cstdio>

static constexpr const char *kIniFile = "varn.ini";
static constexpr const char *kSection = "font";
static constexpr const char *kTooLarge =
    "In this size the window would not fit on the screen.\nPlease choose a smaller size.";

// Makes the normal and the underline font from lf; false, with nothing
// made, when either cannot be had.
static bool MakeFonts(const LOGFONT &lf, HFONT *normal, HFONT *underline) {
  LOGFONT ul = lf;
  ul.lfUnderline = 1;
  *normal = CreateFontIndirect(&lf);
  *underline = CreateFontIndirect(&ul);
  if (*normal && *underline)
    return true;
  if (*normal)
    DeleteObject(*normal);
  if (*underline)
    DeleteObject(*underline);
  return false;
}

// Puts the new fonts and their cell in force: the window sized for the
// terminal, everything repainted.
static void ApplyFonts(HWND hWnd, SCREEN *scr, HFONT normal, HFONT underline, int16_t cxChar, int16_t cyChar) {
  if (scr->ghSelectedFont)
    DeleteObject(scr->ghSelectedFont);
  if (scr->ghSelectedULFont)
    DeleteObject(scr->ghSelectedULFont);
  scr->ghSelectedFont = normal;
  scr->ghSelectedULFont = underline;
  if (screen_dbglev)
    DBGWPrintf("font=%X ul_font=%X \r\n", normal, underline);
  scr->cxChar = cxChar;
  scr->cyChar = cyChar;

  int cx, cy;
  ScreenWindowSize(scr, &cx, &cy);
  SetWindowPos(hWnd, 0, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
  InvalidateRect(hWnd, nullptr, TRUE);
}

static void WriteNumber(const char *key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  WritePrivateProfileString(kSection, key, text, kIniFile);
}

static void WriteScreenFont(const LOGFONT &lf) {
  WritePrivateProfileString(kSection, "FaceName", lf.lfFaceName, kIniFile);
  WriteNumber("Height", lf.lfHeight);
  WriteNumber("Width", lf.lfWidth);
  WriteNumber("Escapement", lf.lfEscapement);
  WriteNumber("CharSet", lf.lfCharSet);
  WriteNumber("PitchAndFamily", lf.lfPitchAndFamily);
  WriteNumber("Weight", lf.lfWeight);
  WriteNumber("Italic", lf.lfItalic);
}

void ProcessFontChange(HWND hWnd) {
  HGLOBAL hScr;
  SCREEN *scr = LockScreenOfWindow(hWnd, &hScr);
  if (!scr)
    return;

  // The dialog works on a copy, so that a cancelled dialog leaves the
  // record's font as it was whatever the dialog did to it.
  LOGFONT chosen = scr->lf;
  chosen.lfFaceName[LF_FACESIZE - 1] = '\0';
  CHOOSEFONT cf{};
  cf.hwndOwner = hWnd;
  cf.lpLogFont = &chosen;
  cf.Flags = CF_INITTOLOGFONTSTRUCT | CF_SCREENFONTS | CF_FIXEDPITCHONLY;
  // A font whose window would not fit the screen is refused, and the
  // dialog opens again on it for a smaller size.
  while (ChooseFont(&cf)) {
    chosen.lfFaceName[LF_FACESIZE - 1] = '\0';
    HFONT normal, underline;
    if (!MakeFonts(chosen, &normal, &underline))
      break;
    SCREEN trial = *scr;
    ScreenCellSize(hWnd, normal, &trial.cxChar, &trial.cyChar);
    if (ScreenWindowFits(&trial)) {
      scr->lf = chosen;
      ApplyFonts(hWnd, scr, normal, underline, trial.cxChar, trial.cyChar);
      break;
    }
    DeleteObject(normal);
    DeleteObject(underline);
    MessageBox(hWnd, kTooLarge, "Font", MB_OK | MB_ICONEXCLAMATION);
  }
  WriteScreenFont(scr->lf);
  GlobalUnlock(hScr);
}
