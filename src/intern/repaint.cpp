// Repaint requests of the terminal operations. During one interpreter call
// nothing can paint, so the requests of the call are gathered, one column
// span per row, and made together at its end: the window gets the same
// update area with a handful of requests instead of several per line.
#include "intern/intern.h"

#include <algorithm>

namespace {

struct RepaintBatch {
  SCREEN *screen = nullptr; // the screen whose requests are being gathered
  bool whole = false;
  bool any = false;
  int16_t firstCol[SCREEN_ROWS];
  int16_t lastCol[SCREEN_ROWS]; // below firstCol: nothing on the row
};

RepaintBatch batch;

void InvalidateRow(SCREEN *fpScr, int firstCol, int lastCol, int firstRow, int lastRow) {
  RECT rc;
  rc.left = static_cast<int16_t>(firstCol * fpScr->cxChar);
  rc.right = static_cast<int16_t>((lastCol + 1) * fpScr->cxChar);
  rc.top = static_cast<int16_t>(firstRow * fpScr->cyChar);
  rc.bottom = static_cast<int16_t>((lastRow + 1) * fpScr->cyChar);
  InvalidateRect(fpScr->hWnd, &rc, FALSE);
}

} // namespace

void ScreenInvalidateCells(SCREEN *fpScr, int firstCol, int lastCol, int firstRow, int lastRow) {
  // After counted scrolls the next paint moves the window image up by their
  // number, and the update area with it; a request for a row as it is now
  // goes where that move will carry it onto the row. A row that ends up
  // below the image lies in the strip the move uncovers, which is repainted
  // anyway; it is kept on the last row so that a paint stays due.
  const int shift = std::max<int>(fpScr->scrollCount, 0);
  firstRow = std::min(firstRow + shift, SCREEN_ROWS - 1);
  lastRow = std::min(lastRow + shift, SCREEN_ROWS - 1);
  if (batch.screen != fpScr || firstRow != lastRow || firstRow < 0) {
    InvalidateRow(fpScr, firstCol, lastCol, firstRow, lastRow);
    return;
  }
  if (batch.whole)
    return;
  int16_t &first = batch.firstCol[firstRow];
  int16_t &last = batch.lastCol[firstRow];
  if (first > last) {
    first = static_cast<int16_t>(firstCol);
    last = static_cast<int16_t>(lastCol);
  } else {
    first = static_cast<int16_t>(std::min<int>(first, firstCol));
    last = static_cast<int16_t>(std::max<int>(last, lastCol));
  }
  batch.any = true;
}

void ScreenInvalidateAll(SCREEN *fpScr) {
  if (batch.screen == fpScr)
    batch.whole = true;
  else
    InvalidateRect(fpScr->hWnd, nullptr, FALSE);
}

void ScreenCollectRepaints(SCREEN *fpScr) {
  batch.screen = fpScr;
  batch.whole = false;
  batch.any = false;
  std::fill(batch.firstCol, batch.firstCol + SCREEN_ROWS, 0);
  std::fill(batch.lastCol, batch.lastCol + SCREEN_ROWS, -1);
}

void ScreenFlushRepaints(SCREEN *fpScr) {
  if (batch.screen != fpScr)
    return;
  batch.screen = nullptr;
  if (batch.whole) {
    InvalidateRect(fpScr->hWnd, nullptr, FALSE);
    return;
  }
  if (!batch.any)
    return;
  for (int row = 0; row < SCREEN_ROWS; row++)
    if (batch.firstCol[row] <= batch.lastCol[row])
      InvalidateRow(fpScr, batch.firstCol[row], batch.lastCol[row], row, row);
}
