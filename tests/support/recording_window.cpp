/*
 * Supplies a SCREENWINDOW whose functions append a WindowCall to one process-wide list instead of
 * drawing. Tests clear the list, run the terminal code, then read the calls directly, count them
 * by kind, or let RecordedDamage merge the repaint requests into one result. Since the list is
 * shared, calls from earlier work stay in it until ClearWindowCalls.
 */
#include "support/recording_window.h"

#include <algorithm>

namespace {

void Record(WindowCall::Kind kind, int firstCol = 0, int lastCol = 0, int firstRow = 0, int lastRow = 0,
            std::string text = {}, int lines = 0) {
  WindowCalls().push_back({kind, firstCol, lastCol, firstRow, lastRow, std::move(text), lines});
}

void RecordDamage(SCREEN *, int firstCol, int lastCol, int firstRow, int lastRow) {
  Record(WindowCall::Damage, firstCol, lastCol, firstRow, lastRow);
}
void RecordDamageAll(SCREEN *) {
  Record(WindowCall::DamageAll);
}
void RecordDrawText(SCREEN *, int col, int row, const char *text, int len) {
  // The columns are inclusive: 3 characters at column 5 cover 5..7. The text is copied with len,
  // as the caller's buffer need not outlive the call.
  Record(WindowCall::DrawText, col, col + len - 1, row, row, std::string(text, static_cast<size_t>(len)));
}
void RecordScrollBack(SCREEN *, int lines) {
  Record(WindowCall::ScrollBack, 0, 0, 0, 0, {}, lines);
}
void RecordBell(SCREEN *) {
  Record(WindowCall::Bell);
}
void RecordShowLive(SCREEN *) {
  Record(WindowCall::ShowLive);
}
void RecordCursor(SCREEN *) {
  Record(WindowCall::Cursor);
}

} // namespace

// The entries are matched by position, so their order must follow the fields of SCREENWINDOW.
const SCREENWINDOW RecordingWindow = {RecordDamage, RecordDamageAll, RecordDrawText, RecordScrollBack,
                                      RecordBell,   RecordShowLive,  RecordCursor};

std::vector<WindowCall> &WindowCalls() {
  static std::vector<WindowCall> calls;
  return calls;
}

void ClearWindowCalls() {
  WindowCalls().clear();
}

Damage RecordedDamage() {
  Damage d;
  for (const WindowCall &call : WindowCalls()) {
    // Once the whole window is asked for, d.whole makes the loop skip later boxes, as they can add
    // nothing. Boxes with last below first are empty and skipped too.
    if (call.kind == WindowCall::DamageAll)
      d = WholeWindow();
    if (call.kind != WindowCall::Damage || d.whole || call.firstCol > call.lastCol || call.firstRow > call.lastRow)
      continue;
    // The first box is taken as it is; merging it with the empty default would pull its first
    // column and row down to 0. After that, columns 5..7 of row 2 and 10..12 of row 4 give 5..12
    // of rows 2..4.
    if (d.firstCol > d.lastCol) {
      d = CellBox(call.firstCol, call.lastCol, call.firstRow, call.lastRow);
      continue;
    }
    d.firstCol = std::min(d.firstCol, call.firstCol);
    d.lastCol = std::max(d.lastCol, call.lastCol);
    d.firstRow = std::min(d.firstRow, call.firstRow);
    d.lastRow = std::max(d.lastRow, call.lastRow);
  }
  return d;
}

int CountCalls(WindowCall::Kind kind) {
  return static_cast<int>(std::count_if(WindowCalls().begin(), WindowCalls().end(),
                                        [kind](const WindowCall &c) { return c.kind == kind; }));
}

void PrintTo(const Damage &d, std::ostream *os) {
  if (d.whole)
    *os << "the whole window";
  else if (d.firstCol > d.lastCol)
    *os << "no repaint";
  else
    *os << "columns " << d.firstCol << ".." << d.lastCol << " of rows " << d.firstRow << ".." << d.lastRow;
}
