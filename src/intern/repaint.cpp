// Repaint requests of the terminal operations. During one interpreter call
// nothing can paint, so the requests of the call are gathered in the screen
// record as the box of cells they cover and made together at its end: one
// request for the window instead of several per line. The box is hardly
// larger than the cells asked for: a text flood writes the last row, and a
// full-screen program rewrites most of the screen. The requests go to the
// screen's window in cells. ScreenInvalidateCells, which takes a request
// in, and MoveCursor are in intern.h.
#include "intern/intern.h"

#include <climits>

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
