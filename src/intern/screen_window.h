// What the terminal (the screen record's operations and the interpreter)
// asks of the window that shows a screen: the whole of it, one table of
// calls. The screen window fills in one table; tests fill in a recording
// one. A screen's record names its table in `window`.
//
// Positions are cells: columns 0..SCREEN_ALLWIDTH, rows 0..SCREEN_ROWS - 1
// of the window image as it stands. Scrolls of the whole screen are not a
// call: ScreenScroll counts them in the record's scrollCount, and the
// window's next paint moves its image up by that many rows at once and sets
// the count back to 0; until then the terminal names rows where that move
// will carry them.
#pragma once

struct SCREEN;

struct SCREENWINDOW {
  // Columns firstCol..lastCol of rows firstRow..lastRow are to be repainted.
  void (*damage)(SCREEN *scr, int firstCol, int lastCol, int firstRow, int lastRow);
  // The whole window is to be repainted.
  void (*damageAll)(SCREEN *scr);
  // Draws len characters of text at once at column col of row row, in the
  // normal look; only while no counted scroll waits.
  void (*drawText)(SCREEN *scr, int col, int row, const char *text, int len);
  // The scroll-back now holds `lines` lines and the view shows the live
  // screen below them.
  void (*scrollBack)(SCREEN *scr, int lines);
  // The bell character arrived.
  void (*bell)(SCREEN *scr);
  // Host output is about to change the screen: the view goes back from the
  // scroll-back to the live screen.
  void (*showLive)(SCREEN *scr);
  // An interpreter call is over: the cursor stands at the record's x, y.
  void (*cursor)(SCREEN *scr);
};
