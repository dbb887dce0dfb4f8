// The screen window's text for assistive tools: the rows the window shows
// (the live screen or the scroll-back view), the cursor as the caret while
// the live screen is shown, and the mouse selection.
#include "screen/screen.h"

#include "edit/edit.h"

#include <algorithm>

static_assert(EDIT_ROWS * (EDIT_COLUMNS + 1) < ACCESSTEXT_SIZE, "the rows fit the text");

namespace {

// Where each row's text begins and how long it is, blanks at its end dropped.
struct RowSpans {
  int rows = 0;
  int start[EDIT_ROWS];
  int length[EDIT_ROWS];

  // The offset of a cell; a cell past its row's text gives the row's end.
  int OffsetOf(int row, int col) const { return start[row] + std::clamp(col, 0, length[row]); }
};

// Writes the rows shown into info's text, one line per row.
RowSpans ShownRows(SCREEN *scr, ACCESSTEXT *info) {
  RowSpans spans;
  spans.rows = std::clamp<int>(scr->height, 0, EDIT_ROWS);
  int len = 0;
  HGLOBAL hLine = scr->screen_top;
  for (int row = 0; row < spans.rows; row++) {
    if (row > 0)
      info->text[len++] = '\n';
    spans.start[row] = len;
    spans.length[row] = 0;
    auto *line = hLine ? static_cast<SCREENLINE *>(GlobalLock(hLine)) : nullptr;
    if (!line) {
      hLine = 0; // the rows below stay empty
      continue;
    }
    int shown = EDIT_COLUMNS;
    while (shown > 0 && (line->text[shown - 1] == ' ' || line->text[shown - 1] == 0))
      shown--;
    for (int col = 0; col < shown; col++)
      info->text[len++] = line->text[col] ? line->text[col] : ' ';
    spans.length[row] = shown;
    const HGLOBAL next = line->next;
    GlobalUnlock(hLine);
    hLine = next;
  }
  info->text[len] = '\0';
  return spans;
}

} // namespace

void ScreenAccessibleText(HWND hWnd, ACCESSTEXT *info) {
  const HGLOBAL hScr = GetWindowWord(hWnd, 0);
  auto *scr = hScr ? static_cast<SCREEN *>(GlobalLock(hScr)) : nullptr;
  if (!scr)
    return; // no record yet: no text
  const RowSpans spans = ShownRows(scr, info);
  const bool live = scr->screen_bottom == scr->buffer_bottom;
  if (live && scr->y >= 0 && scr->y < spans.rows)
    info->caret = spans.OffsetOf(scr->y, scr->x);

  int first, last;
  if (Edit_InvertedSpan(&first, &last) && last / EDIT_COLUMNS < spans.rows) {
    info->selStart = spans.OffsetOf(first / EDIT_COLUMNS, first % EDIT_COLUMNS);
    info->selEnd = spans.OffsetOf(last / EDIT_COLUMNS, last % EDIT_COLUMNS + 1);
  }
  info->cellWidth = scr->cxChar;
  info->cellHeight = scr->cyChar;
  GlobalUnlock(hScr);
}
