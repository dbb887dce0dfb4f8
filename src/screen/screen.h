// The screen window: creation, painting, cursor, scrolling, messages, keys.
#pragma once

#include "intern/intern.h"
#include "varn/connection.h"

extern HGLOBAL ScreenList;
extern int16_t screen_dbglev;

int ScreenLibInit(HINSTANCE hInstance);
int ScreenDbgInit(int level);
int GetNewScreen();
HGLOBAL ScreenNewLine();
HGLOBAL InitNewScreen(CONFIG *Config);
void InitAttribute();
void SetAttribute(HDC hDc, SCREEN *fpScr, int attrib);
void MoveCursor(SCREEN *fpScr);
void UnDrawCursor(SCREEN *fpScr);
void DrawCursor(SCREEN *fpScr);
void DeleteTopLine(SCREEN *fpScr);
int ScreenScroll(SCREEN *fpScr);
int DrawTextScreen(RECT rcInvalid, SCREEN *fpScr, HDC hDC);
void ScreenBell(SCREEN *fpScr);
void ScreenBackspace(SCREEN *fpScr);
void ScreenTab(SCREEN *fpScr);
void ScreenCarriageFeed(SCREEN *fpScr);
LRESULT ScreenWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The main window's private messages.
constexpr UINT WM_SCREENCHAR = 1126;
constexpr UINT WM_SCREENPASTE = 1127;
constexpr UINT WM_SCREENCONTROL = 1128;
constexpr UINT WM_SCREENCLOSE = 1129;
constexpr UINT WM_SETBACKSPACE = 1136;
constexpr UINT WM_NETEVENT = 1137;
constexpr UINT WM_HOSTLOOKUP = 1138;
constexpr UINT WM_REOPEN = 1139;
