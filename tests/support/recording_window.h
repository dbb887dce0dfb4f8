// A stand-in for the screen window that records each call the terminal
// makes on it, so that terminal tests read the repaints asked for in cells
// without a window.
#pragma once

#include "intern/intern.h"

#include <ostream>
#include <string>
#include <vector>

struct WindowCall {
  enum Kind { Damage, DamageAll, DrawText, ScrollBack, Bell, ShowLive, Cursor } kind;
  int firstCol = 0, lastCol = 0, firstRow = 0, lastRow = 0; // Damage; DrawText: the cells drawn
  std::string text;                                         // DrawText
  int lines = 0;                                            // ScrollBack
};

// The repaint asked for: none, the whole window, or the box that holds every
// cell asked for.
struct Damage {
  bool whole = false;
  int firstCol = 0, lastCol = -1, firstRow = 0, lastRow = -1; // lastCol < firstCol: none
  bool operator==(const Damage &) const = default;
};
void PrintTo(const Damage &d, std::ostream *os);

inline Damage CellBox(int firstCol, int lastCol, int firstRow, int lastRow) {
  return {false, firstCol, lastCol, firstRow, lastRow};
}
inline Damage WholeWindow() {
  return {true, 0, -1, 0, -1};
}

extern const SCREENWINDOW RecordingWindow;
// Every call since the last ClearWindowCalls, oldest first.
std::vector<WindowCall> &WindowCalls();
void ClearWindowCalls();
// The repaint the recorded calls ask for together.
Damage RecordedDamage();
// How many recorded calls are of the kind.
int CountCalls(WindowCall::Kind kind);
