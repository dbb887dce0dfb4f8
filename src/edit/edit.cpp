// Selection by mouse: cells are inverted in place on the window image and
// recorded in cInvertedArray, from which copy takes its text, and a finished
// selection is offered as the X primary selection; paste hands a copy of
// the clipboard's text, or of the primary selection's, to the main window.
#include "edit/edit.h"

#include "screen/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

char cInvertedArray[EDIT_CELLS];
int16_t iLocStart = 0;
int16_t iLocEnd = 0;
int16_t bSelection = 0;
int16_t bMouseDown = 0;
int16_t bDoubleClick = 0;
HGLOBAL hMyClipBuffer = 0;

namespace {

// One operation's hold on the screen window: its record, locked, and a
// drawing context of the window.
struct Grid {
  SCREEN *scr;
  HDC hdc;
};

// Runs op with the window's record and a drawing context, or does nothing
// (after the system debug line that says why) when there is no record.
template <typename Op> void WithGrid(HWND hWnd, Op op) {
  HGLOBAL hScr;
  SCREEN *scr = LockScreenOfWindow(hWnd, &hScr);
  if (!scr)
    return;
  HDC hdc = GetDC(hWnd);
  op(Grid{scr, hdc});
  ReleaseDC(hWnd, hdc);
  GlobalUnlock(hScr);
}

int CellWidth(const SCREEN *scr) {
  return std::max<int>(scr->cxChar, 1);
}
int CellHeight(const SCREEN *scr) {
  return std::max<int>(scr->cyChar, 1);
}

// The cell under the mouse; a position beyond the grid counts as the
// nearest cell of the grid.
int CellUnderMouse(const SCREEN *scr, LPARAM lParam) {
  const int x = static_cast<int16_t>(LOWORD(lParam));
  const int y = static_cast<int16_t>(HIWORD(lParam));
  const int col = std::clamp(x / CellWidth(scr), 0, EDIT_COLUMNS - 1);
  const int row = std::clamp(y / CellHeight(scr), 0, EDIT_ROWS - 1);
  return row * EDIT_COLUMNS + col;
}

// The characters of columns 0 to 79 of a visible row; false when the row's
// line cannot be had.
bool RowText(SCREEN *scr, int row, char *text) {
  HGLOBAL hLine = GetScreenLineFromY(scr, row);
  auto *line = hLine ? static_cast<SCREENLINE *>(GlobalLock(hLine)) : nullptr;
  if (!line)
    return false;
  std::memcpy(text, line->text, EDIT_COLUMNS);
  GlobalUnlock(hLine);
  return true;
}

void InvertCell(const Grid &g, int cell) {
  const int cx = CellWidth(g.scr), cy = CellHeight(g.scr);
  PatBlt(g.hdc, cell % EDIT_COLUMNS * cx, cell / EDIT_COLUMNS * cy, cx, cy, DSTINVERT);
}

// Takes the inverted cells among first..end-1 out of the selection.
void TakeOut(const Grid &g, int first, int end) {
  for (int cell = std::max(first, 0); cell < std::min(end, EDIT_CELLS); cell++) {
    if (cInvertedArray[cell]) {
      InvertCell(g, cell);
      cInvertedArray[cell] = 0;
    }
  }
}

void TakeOutAll(const Grid &g) {
  TakeOut(g, 0, EDIT_CELLS);
}

// Puts the cells among first..end-1 that hold a character and are not yet
// inverted into the selection.
void PutIn(const Grid &g, int first, int end) {
  char text[EDIT_COLUMNS];
  int row = -1;
  bool haveRow = false;
  for (int cell = std::max(first, 0); cell < std::min(end, EDIT_CELLS); cell++) {
    if (cell / EDIT_COLUMNS != row) {
      row = cell / EDIT_COLUMNS;
      haveRow = RowText(g.scr, row, text);
    }
    const char c = text[cell % EDIT_COLUMNS];
    if (!haveRow || cInvertedArray[cell] || !c)
      continue;
    InvertCell(g, cell);
    cInvertedArray[cell] = c;
  }
}

void EnableCopy(HWND hWnd, bool enable) {
  EnableMenuItem(GetMenu(hWnd), IDM_COPY, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The copied text, kept inside its block: the last byte stays for the 0.
struct CopyText {
  char *data;
  int len = 0;
  void Add(char c) {
    if (len < EDIT_COPY_SIZE - 1)
      data[len++] = c;
  }
};

// The selected text, rows ended by CR LF, into data (EDIT_COPY_SIZE bytes)
// with its 0.
void SelectionText(char *data) {
  if (iLocStart > iLocEnd)
    std::swap(iLocStart, iLocEnd);
  CopyText text{data};
  // Without a selection the range is stale and its cells are all out: the
  // text is empty, not a line end for each row of that range.
  const int end = bSelection ? std::clamp<int>(iLocEnd, 0, EDIT_CELLS) : 0;
  for (int cell = std::max<int>(iLocStart, 0); cell < end;) {
    if (cInvertedArray[cell]) {
      text.Add(cInvertedArray[cell]);
      cell++;
    } else {
      // A cell left out ends the row's text.
      text.Add('\r');
      text.Add('\n');
      cell = (cell / EDIT_COLUMNS + 1) * EDIT_COLUMNS;
    }
  }
  data[text.len] = '\0';
}

// A finished selection is offered as the X primary selection too, with the
// line ends X programs use.
void OfferPrimary() {
  char data[EDIT_COPY_SIZE];
  SelectionText(data);
  char *out = data;
  for (const char *in = data; *in; in++)
    if (*in != '\r')
      *out++ = *in;
  *out = '\0';
  SetPrimarySelection(data);
}

} // namespace

void Edit_LbuttonDown(HWND hWnd, LPARAM lParam) {
  WithGrid(hWnd, [&](const Grid &g) {
    TakeOutAll(g);
    bSelection = 0;
    EnableCopy(hWnd, false);
    iLocStart = static_cast<int16_t>(CellUnderMouse(g.scr, lParam));
    bMouseDown = 1;
  });
}

void Edit_MouseMove(HWND hWnd, LPARAM lParam) {
  WithGrid(hWnd, [&](const Grid &g) {
    const int current = CellUnderMouse(g.scr, lParam);
    const int anchor = std::clamp<int>(iLocStart, 0, EDIT_CELLS - 1);
    const int first = std::min(anchor, current), end = std::max(anchor, current);
    TakeOut(g, 0, first);
    PutIn(g, first, end);
    TakeOut(g, end, EDIT_CELLS);
  });
}

void Edit_LbuttonUp(HWND hWnd, LPARAM lParam) {
  WithGrid(hWnd, [&](const Grid &g) {
    bMouseDown = 0;
    if (!bSelection) { // else a double or triple click made the selection
      bSelection = 1;
      iLocEnd = static_cast<int16_t>(CellUnderMouse(g.scr, lParam));
      if (iLocEnd == iLocStart)
        bSelection = 0; // a click without a drag
      else
        EnableCopy(hWnd, true);
    }
    if (bSelection)
      OfferPrimary();
  });
}

void Edit_LbuttonDblclk(HWND hWnd, LPARAM lParam) {
  WithGrid(hWnd, [&](const Grid &g) {
    TakeOutAll(g);
    bSelection = 0;
    const int cell = CellUnderMouse(g.scr, lParam);
    const int row = cell / EDIT_COLUMNS, col = cell % EDIT_COLUMNS;
    int start = col, end = col;
    char text[EDIT_COLUMNS];
    if (RowText(g.scr, row, text) && IsWordChar(text[col])) {
      while (end < EDIT_COLUMNS && IsWordChar(text[end]))
        end++;
      while (start > 0 && IsWordChar(text[start - 1]))
        start--;
      PutIn(g, row * EDIT_COLUMNS + start, row * EDIT_COLUMNS + end);
    }
    iLocStart = static_cast<int16_t>(row * EDIT_COLUMNS + start);
    iLocEnd = static_cast<int16_t>(row * EDIT_COLUMNS + end);
    bSelection = 1;
  });
}

void Edit_TripleClick(HWND hWnd, LPARAM lParam) {
  WithGrid(hWnd, [&](const Grid &g) {
    TakeOutAll(g);
    bSelection = 0;
    const int row = CellUnderMouse(g.scr, lParam) / EDIT_COLUMNS;
    int stop = 0;
    char text[EDIT_COLUMNS];
    if (RowText(g.scr, row, text)) {
      while (stop < EDIT_COLUMNS && text[stop])
        stop++;
      PutIn(g, row * EDIT_COLUMNS, row * EDIT_COLUMNS + stop);
    }
    iLocStart = static_cast<int16_t>(row * EDIT_COLUMNS);
    iLocEnd = static_cast<int16_t>(row * EDIT_COLUMNS + stop);
    bSelection = 1;
  });
}

void Edit_Mouse(HWND hWnd, UINT message, LPARAM lParam) {
  switch (message) {
  case WM_MOUSEMOVE:
    if (bMouseDown)
      Edit_MouseMove(hWnd, lParam);
    break;
  case WM_LBUTTONDOWN:
    if (bDoubleClick)
      Edit_TripleClick(hWnd, lParam);
    else
      Edit_LbuttonDown(hWnd, lParam);
    break;
  case WM_LBUTTONUP:
    Edit_LbuttonUp(hWnd, lParam);
    break;
  case WM_LBUTTONDBLCLK:
    bDoubleClick = 1;
    SetTimer(hWnd, EDIT_DOUBLE_CLICK_TIMER, GetDoubleClickTime(), nullptr);
    Edit_LbuttonDblclk(hWnd, lParam);
    break;
  default:
    break;
  }
}

void Edit_DoubleClickOver(HWND hWnd) {
  // One tick is all the period needs.
  KillTimer(hWnd, EDIT_DOUBLE_CLICK_TIMER);
  bDoubleClick = 0;
}

void Edit_NewWindow() {
  std::memset(cInvertedArray, 0, sizeof cInvertedArray);
}

bool Edit_HasSelection() {
  return bSelection != 0;
}

bool Edit_InvertedSpan(int *first, int *last) {
  int cell = 0;
  while (cell < EDIT_CELLS && !cInvertedArray[cell])
    cell++;
  if (cell == EDIT_CELLS)
    return false;
  *first = cell;
  for (cell = EDIT_CELLS - 1; cell > *first && !cInvertedArray[cell];)
    cell--;
  *last = cell;
  return true;
}

void Edit_ClearSelection(SCREEN *fpScr) {
  HDC hdc = GetDC(fpScr->hWnd);
  TakeOutAll(Grid{fpScr, hdc});
  bSelection = 0;
  EnableCopy(fpScr->hWnd, false);
  ReleaseDC(fpScr->hWnd, hdc);
}

void Edit_Copy(HWND hWnd) {
  HGLOBAL hScr;
  SCREEN *scr = LockScreenOfWindow(hWnd, &hScr);
  if (!scr)
    return;
  GlobalUnlock(hScr);

  HGLOBAL hText = GlobalAlloc(GHND, EDIT_COPY_SIZE);
  auto *data = hText ? static_cast<char *>(GlobalLock(hText)) : nullptr;
  if (!data) {
    if (hText)
      GlobalFree(hText);
    return;
  }
  SelectionText(data);
  GlobalUnlock(hText);

  if (!OpenClipboard(hWnd)) {
    GlobalFree(hText);
    return;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_TEXT, hText))
    GlobalFree(hText); // not taken: still ours
  CloseClipboard();
}

// A paste's block lives until the main window has had its message. The next
// paste gives back the earlier blocks, but only once no paste message waits
// in the queue: a block freed earlier would leave a message naming a block
// that is gone or, reused, holds another paste's text.
constexpr int MAX_WAITING_PASTES = 16;
static HGLOBAL waitingPastes[MAX_WAITING_PASTES];
static int waitingCount = 0;

static void FreePasteBlocks() {
  for (int i = 0; i < waitingCount; i++)
    GlobalFree(waitingPastes[i]);
  waitingCount = 0;
  if (hMyClipBuffer)
    GlobalFree(hMyClipBuffer);
  hMyClipBuffer = 0;
}

// Makes room for a new paste; false when too many still wait.
static bool RetireLastPaste(HWND hwndTel) {
  MSG msg;
  if (!PeekMessage(&msg, hwndTel, WM_SCREENPASTE, WM_SCREENPASTE, PM_NOREMOVE)) {
    FreePasteBlocks();
    return true;
  }
  if (!hMyClipBuffer)
    return true;
  if (waitingCount == MAX_WAITING_PASTES)
    return false;
  waitingPastes[waitingCount++] = hMyClipBuffer;
  hMyClipBuffer = 0;
  return true;
}

// Copies the clipboard's block into a block of the paste's own, which the
// main window is sent; one byte more than the source, so that a text
// without its 0 still ends inside the copy.
static void PasteBlock(SCREEN *scr, HGLOBAL hScr, HGLOBAL hClip) {
  const DWORD size = GlobalSize(hClip);
  auto *src = static_cast<const char *>(GlobalLock(hClip));
  if (!src)
    return;
  HGLOBAL hCopy = GlobalAlloc(GHND, size + 1);
  auto *dst = hCopy ? static_cast<char *>(GlobalLock(hCopy)) : nullptr;
  if (!dst) {
    if (hCopy)
      GlobalFree(hCopy);
    GlobalUnlock(hClip);
    return;
  }
  std::memcpy(dst, src, strnlen(src, size));
  GlobalUnlock(hCopy);
  GlobalUnlock(hClip);
  static bool freedAtExit = false;
  if (!freedAtExit) {
    freedAtExit = true;
    std::atexit(FreePasteBlocks);
  }
  hMyClipBuffer = hCopy;
  PostMessage(scr->hwndTel, WM_SCREENPASTE, hMyClipBuffer, MAKELONG(hScr, 0));
}

// Pastes the clipboard's text, or the X primary selection's.
static void Paste(HWND hWnd, bool primary) {
  HGLOBAL hScr;
  SCREEN *scr = LockScreenOfWindow(hWnd, &hScr);
  if (!scr)
    return;
  if (!RetireLastPaste(scr->hwndTel)) {
    OutputDebugString("Paste dropped: earlier pastes are still waiting.\r\n");
    GlobalUnlock(hScr);
    return;
  }
  if (primary) {
    if (HGLOBAL hSelection = GetPrimarySelectionData())
      PasteBlock(scr, hScr, hSelection);
  } else if (OpenClipboard(hWnd)) {
    if (HGLOBAL hClip = GetClipboardData(CF_TEXT))
      PasteBlock(scr, hScr, hClip);
    CloseClipboard();
  }
  GlobalUnlock(hScr);
}

void Edit_Paste(HWND hWnd) {
  Paste(hWnd, false);
}

void Edit_PastePrimary(HWND hWnd) {
  Paste(hWnd, true);
}
