// Repaint requests of the terminal operations. During one interpreter call
// nothing can paint, so the requests of the call are gathered in the screen
// record as the box of cells they cover and made together at its end: one
// request for the window instead of several per line. The box is hardly
// larger than the cells asked for: a text flood writes the last row, and a
// full-screen program rewrites most of the screen. The requests go to the
// screen's window in cells.
#include "intern/intern.h"

#include <algorithm>
#include <climits>

void ScreenInvalidateCells(SCREEN *fpScr, int firstCol, int lastCol, int firstRow, int lastRow) {
  // After counted scrolls the next paint moves the window image up by their
  // number, and the update area with it; a request for a row as it is now
  // goes where that move will carry it onto the row. A row that ends up
  // below the image lies in the strip the move uncovers, which is repainted
  // anyway; it is kept on the last row so that a paint stays due.
  const int shift = std::max<int>(fpScr->scrollCount, 0);
  firstRow = std::min(firstRow + shift, SCREEN_ROWS - 1);
  lastRow = std::min(lastRow + shift, SCREEN_ROWS - 1);
  if (!fpScr->collecting) {
    fpScr->window->damage(fpScr, firstCol, lastCol, firstRow, lastRow);
    return;
  }
  if (firstCol > lastCol || firstRow > lastRow)
    return;
  // The box starts out inverted (ScreenCollectRepaints), so taking a request
  // in is four comparisons, on the interpreter's hottest path. Each side is
  // stored only when it grows: the box soon stops growing, and a store of all
  // four at once would hold up the loads of the next request.
  if (firstCol < fpScr->dirtyLeft)
    fpScr->dirtyLeft = firstCol;
  if (lastCol > fpScr->dirtyRight)
    fpScr->dirtyRight = lastCol;
  if (firstRow < fpScr->dirtyTop)
    fpScr->dirtyTop = firstRow;
  if (lastRow > fpScr->dirtyBottom)
    fpScr->dirtyBottom = lastRow;
}

void ScreenInvalidateAll(SCREEN *fpScr) {
  if (fpScr->collecting)
    fpScr->dirtyWhole = 1;
  else
    fpScr->window->damageAll(fpScr);
}

void ScreenCollectRepaints(SCREEN *fpScr) {
  fpScr->collecting = 1;
  fpScr->dirtyWhole = 0;
  fpScr->dirtyLeft = fpScr->dirtyTop = INT_MAX;
  fpScr->dirtyRight = fpScr->dirtyBottom = INT_MIN;
}

void ScreenFlushRepaints(SCREEN *fpScr) {
  if (!fpScr->collecting)
    return;
  fpScr->collecting = 0;
  if (fpScr->dirtyWhole)
    fpScr->window->damageAll(fpScr);
  else if (fpScr->dirtyLeft <= fpScr->dirtyRight)
    fpScr->window->damage(fpScr, fpScr->dirtyLeft, fpScr->dirtyRight, fpScr->dirtyTop, fpScr->dirtyBottom);
}

void MoveCursor(SCREEN *fpScr) {
  ScreenInvalidateCells(fpScr, fpScr->x, fpScr->x, fpScr->y, fpScr->y);
  // Oldx, Oldy are -1 once the cursor has been taken down: no cell to repaint.
  if (fpScr->Oldx >= 0 && fpScr->Oldy >= 0)
    ScreenInvalidateCells(fpScr, fpScr->Oldx, fpScr->Oldx, fpScr->Oldy, fpScr->Oldy);
}
