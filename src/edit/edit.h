// Mouse selection in the screen window's grid of 80 x 24 cells, copy of the
// selected text to the clipboard and, once the selection is finished, to
// the X primary selection, and paste of either's text to the host through
// the main window.
#pragma once

#include "intern/intern.h"

constexpr int EDIT_COLUMNS = SCREEN_COLUMNS;
constexpr int EDIT_ROWS = SCREEN_ROWS;
constexpr int EDIT_CELLS = EDIT_COLUMNS * EDIT_ROWS;
// The longest copied text: 24 rows of 79 characters and CR LF, and the 0.
constexpr int EDIT_COPY_SIZE = EDIT_ROWS * (EDIT_COLUMNS - 1 + 2) + 1;
// The screen window's timer that ends the double-click period.
constexpr UINT EDIT_DOUBLE_CLICK_TIMER = 1000;

// One byte per cell (row x 80 + column): 0 when the cell is not shown
// inverted, else the character it held when it was inverted.
extern char cInvertedArray[EDIT_CELLS];
extern int16_t iLocStart;     // the anchor cell
extern int16_t iLocEnd;       // the other end, excluded
extern int16_t bSelection;    // a selection exists
extern int16_t bMouseDown;    // a drag selection is being made
extern int16_t bDoubleClick;  // a left press now is a triple click
extern HGLOBAL hMyClipBuffer; // the text of the last paste

// The screen window's mouse messages WM_MOUSEMOVE, WM_LBUTTONDOWN,
// WM_LBUTTONUP and WM_LBUTTONDBLCLK, handed on as they come: a press within
// the double-click period after a double click is a triple click.
void Edit_Mouse(HWND hWnd, UINT message, LPARAM lParam);
// The double-click period started by the last double click is over.
void Edit_DoubleClickOver(HWND hWnd);
// A new screen window shows no inverted cells.
void Edit_NewWindow();
bool Edit_HasSelection();
// The first and the last inverted cell (row x 80 + column); false when no
// cell is inverted.
bool Edit_InvertedSpan(int *first, int *last);

// The mouse handlers take the screen window and the message's position
// (x in the low word, y in the high word, in pixels).
void Edit_LbuttonDown(HWND hWnd, LPARAM lParam);
void Edit_MouseMove(HWND hWnd, LPARAM lParam);
void Edit_LbuttonUp(HWND hWnd, LPARAM lParam);
void Edit_LbuttonDblclk(HWND hWnd, LPARAM lParam);
void Edit_TripleClick(HWND hWnd, LPARAM lParam);
void Edit_ClearSelection(SCREEN *fpScr);
void Edit_Copy(HWND hWnd);
void Edit_Paste(HWND hWnd);
// The middle button's paste: the X primary selection's text to the host.
void Edit_PastePrimary(HWND hWnd);
