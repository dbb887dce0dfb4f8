// The program's window of the world: window manager, drawing, memory,
// settings, files, sockets, clipboard and time under their classic names,
// written on Qt 6 and POSIX. Nothing outside src/platform includes Qt or
// POSIX headers; everything reaches the system through this header.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- basic types
using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint16_t;
using WPARAM = uint16_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using COLORREF = uint32_t;

using HANDLE = uint16_t;
using HWND = uint16_t;
using HINSTANCE = uint16_t;
using HGLOBAL = uint16_t;
using HMENU = uint16_t;
using HDC = uint16_t;
using HFONT = uint16_t;
using HGDIOBJ = uint16_t;
using HBRUSH = uint16_t;
using HICON = uint16_t;
using HCURSOR = uint16_t;
using HTASK = uint16_t;
using HFILE = int;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr HFILE HFILE_ERROR = -1;

constexpr WORD LOWORD(LONG l) {
  return static_cast<WORD>(static_cast<DWORD>(l) & 0xFFFF);
}
constexpr WORD HIWORD(LONG l) {
  return static_cast<WORD>((static_cast<DWORD>(l) >> 16) & 0xFFFF);
}
constexpr LONG MAKELONG(WORD lo, WORD hi) {
  return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr BYTE LOBYTE(WORD w) {
  return static_cast<BYTE>(w & 0xFF);
}
// Colours are blue-green-red bytes: red is 0x0000FF.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r | (g << 8) | (b << 16));
}

struct RECT {
  int16_t left, top, right, bottom;
};
struct POINT {
  int16_t x, y;
};

// ---------------------------------------------------------------- messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_QUERYOPEN = 0x0013;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE word parameter
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

// WM_VSCROLL request codes
constexpr WPARAM SB_LINEUP = 0;
constexpr WPARAM SB_LINEDOWN = 1;
constexpr WPARAM SB_PAGEUP = 2;
constexpr WPARAM SB_PAGEDOWN = 3;
constexpr WPARAM SB_THUMBPOSITION = 4;
constexpr WPARAM SB_THUMBTRACK = 5;
constexpr WPARAM SB_ENDSCROLL = 8;
constexpr int SB_VERT = 1;

// Virtual-key codes
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_F1 = 0x70;
constexpr WPARAM VK_NUMPAD0 = 0x60;
// Bit 24 of a key message's long parameter: a separate (not keypad) key.
constexpr LONG KF_EXTENDED_BIT = 0x01000000;
// State of a key (VK_SHIFT, VK_CONTROL, VK_MENU) as of the key message being
// handled: negative while it is held down.
int16_t GetKeyState(int vk);

// Mouse message word parameter: buttons and keys held.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using FARPROC = DLGPROC;

BOOL GetMessage(MSG *msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessage(MSG *msg, HWND hwnd, UINT first, UINT last, UINT remove);
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
BOOL TranslateMessage(const MSG *msg);
LRESULT DispatchMessage(const MSG *msg);
// Thread-safe: the host lookup thread posts its answer with it.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs, void *unused);
BOOL KillTimer(HWND hwnd, UINT id);
UINT GetDoubleClickTime();
DWORD GetTickCount();

// ---------------------------------------------------------------- windows
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_GLOBALCLASS = 0x4000;

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr int16_t CW_USEDEFAULT = static_cast<int16_t>(0x8000);

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const char *lpszMenuName;
  const char *lpszClassName;
};

BOOL RegisterClass(const WNDCLASS *wc);
HWND CreateWindow(const char *className, const char *title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE inst, void *param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
WORD GetWindowWord(HWND hwnd, int index);
WORD SetWindowWord(HWND hwnd, int index, WORD value);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsIconic(HWND hwnd);
BOOL UpdateWindow(HWND hwnd);
void SetWindowText(HWND hwnd, const char *text);
int GetWindowText(HWND hwnd, char *buf, int size);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
BOOL FlashWindow(HWND hwnd, BOOL invert);
void MessageBeep(UINT type);

constexpr HWND HWND_BOTTOM = 1;
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
void GetWindowRect(HWND hwnd, RECT *rc);
void GetClientRect(HWND hwnd, RECT *rc);

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};
// WM_GETMINMAXINFO carries a pointer that does not fit a 32-bit long
// parameter; the procedure reads it with this call.
MINMAXINFO *GetMinMaxInfoParam(LPARAM lParam);

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CYMENU = 15;
int GetSystemMetrics(int index);
// The work area: the screen less the desktop's panels, for window sizes.
constexpr UINT SPI_GETWORKAREA = 0x0030;
BOOL SystemParametersInfo(UINT action, UINT param, void *pv, UINT winIni);

void SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
void GetScrollRange(HWND hwnd, int bar, int *minPos, int *maxPos);

// ---------------------------------------------------------------- drawing
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

struct TEXTMETRIC {
  int16_t tmHeight;
  int16_t tmAscent;
  int16_t tmDescent;
  int16_t tmInternalLeading;
  int16_t tmExternalLeading;
  int16_t tmAveCharWidth;
  int16_t tmMaxCharWidth;
};

constexpr int LF_FACESIZE = 32;
struct LOGFONT {
  int16_t lfHeight;
  int16_t lfWidth;
  int16_t lfEscapement;
  int16_t lfOrientation;
  int16_t lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};
constexpr BYTE PROOF_QUALITY = 2;

HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps);
void EndPaint(HWND hwnd, const PAINTSTRUCT *ps);
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj);
HFONT CreateFontIndirect(const LOGFONT *lf);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC *tm);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
int SetBkMode(HDC hdc, int mode);
BOOL TextOut(HDC hdc, int x, int y, const char *text, int len);
// TextOut with the advance of each character taken from dx (null: the
// font's own). No options and no rectangle are supported: options must be 0.
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT *rect, const char *text, UINT len, const int *dx);
constexpr DWORD DSTINVERT = 0x00550009;
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);

constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int SYSTEM_FIXED_FONT = 16;
HGDIOBJ GetStockObject(int index);

// Update region and image moves. rect may be null for the whole client area.
void InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase);
void ValidateRect(HWND hwnd, const RECT *rect);
BOOL GetUpdateRect(HWND hwnd, RECT *rect, BOOL erase);
void ScrollWindow(HWND hwnd, int dx, int dy, const RECT *scroll, const RECT *clip);

// ---------------------------------------------------------------- resources
// Menus and dialog templates are data (resources/), registered at start-up
// and built into widgets by the layer when loaded by name (any letter case).
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_RIGHTJUSTIFY = 0x4000;
constexpr UINT MF_END = 0x0080; // last item of a popup or of the bar

struct MENUITEMDATA {
  UINT flags; // MF_POPUP opens a popup whose items follow; MF_END closes a level
  UINT id;
  const char *text;
};
struct MENURESOURCE {
  const char *name;
  const MENUITEMDATA *items;
  int count;
};

constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_LEFTTEXT = 0x0020;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_SORT = 0x0100;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_USETABSTOPS = 0x0080;
constexpr DWORD LBS_DISABLENOSCROLL = 0x1000;
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_ICON = 0x0003;

struct DLGITEMDATA {
  const char *className; // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "LISTBOX"
  const char *text;
  int id;               // -1 for none
  int16_t x, y, cx, cy; // dialog units
  DWORD style;
};
struct DLGRESOURCE {
  const char *name;
  const char *caption;
  int16_t x, y, cx, cy; // dialog units
  DWORD style;
  int pointSize;
  const char *faceName;
  const DLGITEMDATA *items;
  int count;
};
// An icon: width x height pixels, rows of 0xAARRGGBB.
struct ICONRESOURCE {
  const char *name;
  int width, height;
  const uint32_t *pixels;
};

void RegisterMenuResource(const MENURESOURCE *menu);
void RegisterDialogResource(const DLGRESOURCE *dialog);
void RegisterIconResource(const ICONRESOURCE *icon);

HMENU LoadMenu(HINSTANCE inst, const char *name);
HMENU GetMenu(HWND hwnd);
UINT CheckMenuItem(HMENU menu, UINT id, UINT flags);
UINT EnableMenuItem(HMENU menu, UINT id, UINT flags);
UINT GetMenuState(HMENU menu, UINT id, UINT flags); // MF_CHECKED / MF_GRAYED bits
HICON LoadIcon(HINSTANCE inst, const char *name);
// Writes the icon as a PNG file of size x size pixels; needs no display.
BOOL SaveIconImage(HICON icon, int size, const char *pngPath);
constexpr const char *IDC_IBEAM = "#32513";
constexpr const char *IDC_ARROW = "#32512";
HCURSOR LoadCursor(HINSTANCE inst, const char *name);

// ---------------------------------------------------------------- dialogs
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

FARPROC MakeProcInstance(DLGPROC proc, HINSTANCE inst);
void FreeProcInstance(FARPROC proc);
int DialogBox(HINSTANCE inst, const char *templateName, HWND owner, DLGPROC proc);
HWND CreateDialog(HINSTANCE inst, const char *templateName, HWND owner, DLGPROC proc);
BOOL EndDialog(HWND dlg, int result);
HWND GetDlgItem(HWND dlg, int id);
void SetDlgItemText(HWND dlg, int id, const char *text);
int GetDlgItemText(HWND dlg, int id, char *buf, int size);
void CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
LONG GetDialogBaseUnits(); // low word: horizontal, high word: vertical, in pixels

// Control messages. A text argument is passed with TextParam().
constexpr UINT CB_ADDSTRING = WM_USER + 3;
constexpr UINT CB_GETCOUNT = WM_USER + 6;
constexpr UINT CB_GETLBTEXT = WM_USER + 8;
constexpr UINT CB_GETLBTEXTLEN = WM_USER + 9;
constexpr UINT CB_RESETCONTENT = WM_USER + 11;
constexpr LRESULT CB_ERR = -1;
constexpr UINT LB_ADDSTRING = WM_USER + 1;
constexpr UINT LB_RESETCONTENT = WM_USER + 5;
constexpr UINT LB_SETCURSEL = WM_USER + 7;
constexpr UINT LB_GETCURSEL = WM_USER + 9;
constexpr UINT LB_GETTEXT = WM_USER + 10;
constexpr UINT LB_GETTEXTLEN = WM_USER + 11;
constexpr UINT LB_GETCOUNT = WM_USER + 12;
constexpr UINT LB_SETHORIZONTALEXTENT = WM_USER + 21;
constexpr LRESULT LB_ERR = -1;
constexpr LRESULT LB_ERRSPACE = -2;
constexpr int LB_MAXITEMS = 32000; // a full list refuses further lines
// Pointers do not fit a 32-bit long parameter: text arguments of control
// messages go through a slot that the layer resolves.
// A slot holds its pointer until sixteen more have been handed out. A
// buffer given without its size must hold the whole text (LB_GETTEXTLEN).
LPARAM TextParam(const char *text);
LPARAM BufferParam(char *buffer, int size = -1);

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONSTOP = 0x0010;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
// The default button, which Return presses; the first when none is named.
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFMASK = 0x0F00;
// Runs its own loop that dispatches the program's queue. A null caption
// gives the default error caption "Error". Keys that arrive in the box's
// first half second are ignored: they were typed ahead, not at the box.
int MessageBox(HWND owner, const char *text, const char *caption, UINT type);
// A message box with a button of the program's own after the type's
// buttons; pressing it returns buttonId. Escape still gives the type's
// last button.
int MessageBoxWithButton(HWND owner, const char *text, const char *caption, UINT type, const char *buttonText,
                         int buttonId);

// The save dialog. lpstrFilter holds pairs of a description and a pattern,
// each ended by a 0, the list by a second 0; nFilterIndex (1 for the first
// pair) is the pair proposed and, on return, the pair chosen. lpstrFile
// holds the path proposed and, on return, the path chosen.
struct OPENFILENAME {
  HWND hwndOwner;
  const char *lpstrFilter;
  DWORD nFilterIndex;
  char *lpstrFile;
  DWORD nMaxFile;
  const char *lpstrTitle;
  DWORD Flags;
};
constexpr DWORD OFN_OVERWRITEPROMPT = 0x0002;
// Runs its own loop that dispatches the program's queue, so the session
// goes on while the dialog is open; the dialog never opens the files it
// lists. FALSE when cancelled or when the path does not fit lpstrFile.
BOOL GetSaveFileName(OPENFILENAME *ofn);

struct CHOOSEFONT {
  HWND hwndOwner;
  LOGFONT *lpLogFont;
  DWORD Flags;
};
constexpr DWORD CF_SCREENFONTS = 0x0001;
constexpr DWORD CF_FIXEDPITCHONLY = 0x4000;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x0040;
// The dialog offers no effects (underline, strike-out): the chosen font
// comes back without them. Confirmed without a change, it leaves the font
// description as it was.
BOOL ChooseFont(CHOOSEFONT *cf);

// ---------------------------------------------------------------- clipboard
constexpr UINT CF_TEXT = 1;
BOOL OpenClipboard(HWND hwnd);
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE block); // the clipboard owns the block
HANDLE GetClipboardData(UINT format);
BOOL CloseClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
// The X primary selection, beside the clipboard: the text of a finished
// mouse selection, and what the middle button pastes. Where the window
// system has no such selection (Qt's offscreen platform), setting it gives
// FALSE and reading it 0. A block read belongs to the layer, as one from
// GetClipboardData does, until the next read.
BOOL SetPrimarySelection(const char *text);
HANDLE GetPrimarySelectionData();

// ---------------------------------------------------------------- accessibility
// A window's client area can be offered to assistive tools (screen readers)
// as the text of a terminal. The program registers a procedure that tells
// what the area shows: rows of characters on a grid of cells, joined by
// '\n' (row r's column c lies at the cell c cells across and r down); the
// caret and the selection as offsets into that text. While a tool listens,
// the layer asks after each message the window handles from the queue
// (paints, input, scrolling) and announces what changed; otherwise all it
// does is test a flag.
constexpr int ACCESSTEXT_SIZE = 4096; // the text with its terminating 0
struct ACCESSTEXT {
  char text[ACCESSTEXT_SIZE];
  int caret;            // -1: no caret
  int selStart, selEnd; // equal: nothing selected
  int cellWidth, cellHeight;
};
// info comes zero-filled with caret -1.
using ACCESSTEXTPROC = void (*)(HWND hwnd, ACCESSTEXT *info);
void SetWindowAccessibleText(HWND hwnd, ACCESSTEXTPROC proc);

// ---------------------------------------------------------------- memory
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
HGLOBAL GlobalAlloc(UINT flags, DWORD size);
void *GlobalLock(HGLOBAL h);
BOOL GlobalUnlock(HGLOBAL h);
HGLOBAL GlobalFree(HGLOBAL h); // 0 on success
DWORD GlobalSize(HGLOBAL h);

// ---------------------------------------------------------------- settings
// "varn.ini" is $VARN_INI, else $XDG_CONFIG_HOME/varn/varn.ini
// (~/.config/varn/varn.ini). Names match without regard to letter case.
int GetPrivateProfileString(const char *section, const char *key, const char *def, char *buf, int size,
                            const char *file);
UINT GetPrivateProfileInt(const char *section, const char *key, int def, const char *file);
BOOL WritePrivateProfileString(const char *section, const char *key, const char *value, const char *file);

// Files of the program's own in the settings folder $XDG_CONFIG_HOME/varn
// (~/.config/varn); name is a plain file name. The full path, for messages:
// its length, or 0 when it does not fit buf.
int GetConfigFilePath(const char *name, char *buf, int size);
// The whole file into buf: the count read, 0 for a missing file, -1 when
// it cannot be read, is no regular file or holds more than size bytes.
LONG ReadConfigFile(const char *name, char *buf, LONG size);
// Replaces the file with data (0600; the folder is made 0700 when missing):
// written to a temporary file beside it, flushed, then renamed over it.
BOOL WriteConfigFile(const char *name, const void *data, DWORD len);

// ---------------------------------------------------------------- files
// "c:/tmp/NAME" names $XDG_STATE_HOME/varn/NAME (~/.local/state/varn/NAME),
// a folder made 0700; files are made 0600 and never opened through a
// symbolic link.
constexpr int OF_READ = 0x0000;
constexpr int OF_WRITE = 0x0001;
constexpr int OF_READWRITE = 0x0002;
constexpr int OF_SHARE_DENY_NONE = 0x0040;
HFILE _lopen(const char *path, int mode);
HFILE _lcreat(const char *path, int attribute);
UINT _lwrite(HFILE f, const void *buf, UINT len);
LONG _llseek(HFILE f, LONG offset, int origin); // origin 0 start, 1 current, 2 end
HFILE _lclose(HFILE f);
// The path a file name stands for, as the user finds it on disk; the
// length, or the size needed (terminator included) when buf is too small.
DWORD GetFullPathName(const char *name, DWORD size, char *buf);

// ---------------------------------------------------------------- strings
// Compares two texts without regard to letter case: <0, 0 or >0.
int lstrcmpi(const char *a, const char *b);

// ---------------------------------------------------------------- time, tasks, debug output
struct dostime_t {
  unsigned char hour, minute, second, hsecond;
};
struct dosdate_t {
  unsigned char day, month;
  unsigned int year;
  unsigned char dayofweek;
};
void _dos_gettime(dostime_t *t);
void _dos_getdate(dosdate_t *d);
HTASK GetCurrentTask();
void OutputDebugString(const char *text);

// ---------------------------------------------------------------- sockets
using SOCKET = uint16_t;
constexpr SOCKET INVALID_SOCKET = 0xFFFF;
constexpr int SOCKET_ERROR = -1;
constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int IPPROTO_TCP = 6;
constexpr uint32_t INADDR_ANY = 0;

constexpr int WSAEACCES = 10013;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEFAULT = 10014;
constexpr int WSAENOBUFS = 10055;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

constexpr LONG FD_READ = 0x01;
constexpr LONG FD_WRITE = 0x02;
constexpr LONG FD_OOB = 0x04;
constexpr LONG FD_ACCEPT = 0x08;
constexpr LONG FD_CONNECT = 0x10;
constexpr LONG FD_CLOSE = 0x20;
constexpr WORD WSAGETSELECTEVENT(LPARAM l) {
  return LOWORD(l);
}
constexpr WORD WSAGETSELECTERROR(LPARAM l) {
  return HIWORD(l);
}

// The classic socket addresses live in a namespace of their own: the
// layer's POSIX side uses the system's structures of the same names, and
// one program must not hold two different types under one name. The host
// entry stays outside, as the TLS library's headers name it there.
namespace classic {
struct in_addr {
  uint32_t s_addr; // network order
};
struct sockaddr {
  uint16_t sa_family;
  char sa_data[14];
};
struct sockaddr_in {
  int16_t sin_family;
  uint16_t sin_port; // network order
  in_addr sin_addr;
  char sin_zero[8];
};
} // namespace classic
using classic::in_addr;
using classic::sockaddr;
using classic::sockaddr_in;
// The host entry that WSAAsyncGetHostByName writes into its buffer.
struct hostent {
  char *h_name;
  char **h_aliases;
  int16_t h_addrtype;
  int16_t h_length;
  char **h_addr_list;
};

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  uint16_t iMaxSockets;
  uint16_t iMaxUdpDg;
  char *lpVendorInfo;
};

int WSAStartup(WORD version, WSADATA *data);
int WSACleanup();
int WSAGetLastError();
SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const sockaddr *addr, int len);
int connect(SOCKET s, const sockaddr *addr, int len);
int recv(SOCKET s, char *buf, int len, int flags);
int send(SOCKET s, const char *buf, int len, int flags);
int closesocket(SOCKET s);
uint16_t htons(uint16_t v);
uint32_t htonl(uint32_t v);
// Socket events arrive as msg to hwnd: wParam the socket, lParam the event
// code in the low word and the error in the high word. Makes s non-blocking.
int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, LONG events);
// Posts msg to hwnd when done: wParam the task handle, lParam's high word the
// error (0 on success, with a hostent laid out in buf). Nothing in the
// program calls it since the open looks up every address with
// AsyncGetHostAddresses (below); it stays as the host lookup of the
// classic socket operations the program is built on.
HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char *name, char *buf, int buflen);

// Beyond Windows Sockets 1.1: every address of a name, IPv6 and IPv4, and
// a connect that tries them in turn on one socket.
constexpr int AF_INET6 = 23;
constexpr int HOST_ADDRESSES_MAX = 16;
struct HOSTADDRESS {
  int16_t family;    // AF_INET or AF_INET6
  uint8_t addr[16];  // network order; the first 4 bytes for AF_INET
  uint32_t scope_id; // the interface of an IPv6 link-local address, else 0
};
struct HOSTADDRESSES {
  int16_t count; // 1 to HOST_ADDRESSES_MAX once a lookup has succeeded
  HOSTADDRESS list[HOST_ADDRESSES_MAX];
};
// Looks name up (a host name or a numeric address of either family) on a
// worker thread and posts msg to hwnd as WSAAsyncGetHostByName does; on
// success out holds the first HOST_ADDRESSES_MAX addresses in the order the
// resolver gives them, without repeats. out must stay valid until the
// message arrives or WSACleanup.
HANDLE AsyncGetHostAddresses(HWND hwnd, UINT msg, const char *name, HOSTADDRESSES *out);
// Connects s (made by socket, bound to nothing but any address and port
// 0) to port (network order) at the first of addrs that answers. The
// addresses are tried in order: the next starts when the one before has
// failed or has not answered within 250 ms; the first that connects becomes
// s and the others are closed. The outcome is FD_CONNECT, with the last
// failure's error when none connects, after the result WSAEWOULDBLOCK.
// When every address fails at once, the result is SOCKET_ERROR with the
// last failure's error and no FD_CONNECT follows. Until the outcome, recv
// and send give WSAEWOULDBLOCK.
int ConnectToAny(SOCKET s, const HOSTADDRESSES *addrs, uint16_t port);

// ---------------------------------------------------------------- entry
// The layer's main() starts the window system and calls the program's
// WinMain with the arguments joined by single blanks as its command line.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char *lpCmdLine, int nCmdShow);
