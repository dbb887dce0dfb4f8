// The screen window: creation, painting, cursor, scrolling, messages, keys.
#pragma once

#include "intern/intern.h"
#include "varn/config.h"

extern HGLOBAL ScreenList;
// The calls the terminal makes on a screen window; every screen's record
// names this table.
extern const SCREENWINDOW ScreenWindowCalls;

int ScreenLibInit(HINSTANCE hInstance);
int ScreenDbgInit(int level);
int GetNewScreen();
HGLOBAL InitNewScreen(CONFIG *Config);
void InitAttribute();
void SetAttribute(HDC hDc, SCREEN *fpScr, int attrib);
void UnDrawCursor(SCREEN *fpScr);
void DrawCursor(SCREEN *fpScr);
int DrawTextScreen(RECT rcInvalid, SCREEN *fpScr, HDC hDC);
void ScreenBell(SCREEN *fpScr);
// Sets the window title; while the bell's marks are up, the new title
// carries them too.
void ScreenSetTitle(SCREEN *fpScr, const char *title);
// Checks "&Backspace" (backspace true) or "&Delete" in the window's menu.
void ScreenCheckBackspace(HWND hWnd, bool backspace);
// Brings the view back from the scroll-back to the live screen, where host
// output writes and typed keys belong; a selection made in the view goes.
// Does nothing while the live screen is shown.
void ScreenShowLive(SCREEN *fpScr);
LRESULT ScreenWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The outer window size that holds width x height cells beside the scroll
// bar, with caption, menu bar and sizing frame.
void ScreenWindowSize(const SCREEN *fpScr, int *cx, int *cy);
// Whether that window fits the screen's work area.
bool ScreenWindowFits(const SCREEN *fpScr);
// The cell of a font on the window: the average character width, and the
// character height plus the external leading.
void ScreenCellSize(HWND hWnd, HFONT font, int16_t *cxChar, int16_t *cyChar);
// The record behind a screen window, locked; null, after "Hosed #1.\r\n"
// (no record) or "Hosed #2.\r\n" (lock failed) on the system debug output,
// when there is none.
SCREEN *LockScreenOfWindow(HWND hWnd, HGLOBAL *hScr);
// What the window shows, for assistive tools (SetWindowAccessibleText).
void ScreenAccessibleText(HWND hWnd, ACCESSTEXT *info);
// The paint sequence: erase the cursor, apply the counted scrolls as one
// image move, redraw the update region, draw the cursor.
void ScreenPaint(HWND hWnd, SCREEN *fpScr);

// Items of the menu "ScreenMenu".
constexpr UINT IDM_FONT = 100;
constexpr UINT IDM_BACKSPACE = 101;
constexpr UINT IDM_DELETE = 102;
constexpr UINT IDM_COPY = 200;
constexpr UINT IDM_PASTE = 201;
constexpr UINT IDM_ABOUT = 300;
constexpr UINT IDM_USING = 301;
constexpr UINT IDM_EXIT = 302;
constexpr UINT IDM_OPEN = 303;
constexpr UINT IDM_DETAILS = 304;
constexpr UINT IDM_REFRESH = 305;
constexpr UINT IDM_LOG = 306;

// The two bytes a Backspace key can send. The key comes to the main window
// as BACKSPACE_BS, with Ctrl as BACKSPACE_DEL; the session's choice (the
// menu, or the host list) is the byte the key sends, and with Ctrl it sends
// the other one.
constexpr int BACKSPACE_BS = 8;
constexpr int BACKSPACE_DEL = 127;
constexpr int other_backspace(int byte) {
  return byte == BACKSPACE_DEL ? BACKSPACE_BS : BACKSPACE_DEL;
}

// The main window's private messages. WM_SCREENCHAR's lParam holds the
// screen's handle in its low word and, when wParam is a cursor or page
// key's virtual-key code rather than a character, SCREENCHAR_KEY in its high
// word.
constexpr UINT WM_SCREENCHAR = 1126;
constexpr WORD SCREENCHAR_KEY = 1;
constexpr UINT WM_SCREENPASTE = 1127;
constexpr UINT WM_SCREENCONTROL = 1128;
constexpr UINT WM_SCREENCLOSE = 1129;
// wParam: the byte the Backspace key sends from now on, BACKSPACE_BS or
// BACKSPACE_DEL.
constexpr UINT WM_SETBACKSPACE = 1136;
constexpr UINT WM_NETEVENT = 1137;
constexpr UINT WM_HOSTLOOKUP = 1138;
constexpr UINT WM_REOPEN = 1139;
// Posted by the session log when a write failed and the log stopped.
constexpr UINT WM_SESSIONLOGFAILED = 1140;
