/*
 * Walks the linked lines of a screen through their global memory handles and checks the list
 * against the record's counters and row table. The checkers return the first broken rule as text,
 * or an empty string, so a test can compare the result with "".
 */
#include "support/screen_lines.h"

#include <algorithm>

std::vector<HGLOBAL> LineChain(HGLOBAL from, bool older, size_t limit) {
  std::vector<HGLOBAL> chain;
  for (HGLOBAL h = from; h && chain.size() < limit;) {
    auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
    if (!line)
      break;
    chain.push_back(h);
    // The link is read while the line is locked, since the pointer is good just for that time.
    HGLOBAL step = older ? line->prev : line->next;
    GlobalUnlock(h);
    h = step;
  }
  return chain;
}

std::string RowTableBroken(const SCREEN *scr) {
  const std::vector<HGLOBAL> shown = LineChain(scr->screen_top, false, SCREEN_ROWS);
  for (int row = 0; row < SCREEN_ROWS; row++) {
    // Rows past the end of a short chain must hold 0 in the table.
    const HGLOBAL line = row < static_cast<int>(shown.size()) ? shown[row] : 0;
    if (scr->rows[row] != line)
      return "the row table names another line at row " + std::to_string(row);
  }
  return "";
}

std::string LineListBroken(const SCREEN *scr, int *lines) {
  const std::vector<HGLOBAL> chain = LineChain(scr->buffer_top);
  if (lines)
    *lines = static_cast<int>(chain.size());
  if (chain.empty() || chain.back() != scr->buffer_bottom)
    return "the chain from buffer_top does not end at buffer_bottom (" + std::to_string(chain.size()) + " lines)";
  // Walking back and reversing must give the same handles; this catches a prev link that disagrees
  // with its next link.
  std::vector<HGLOBAL> back = LineChain(scr->buffer_bottom, true);
  std::reverse(back.begin(), back.end());
  if (back != chain)
    return "the chain walked back from buffer_bottom is another";
  if (scr->numlines < 0 || scr->numlines > SCREEN_STORE_LINES - 1)
    return "numlines out of 0..149: " + std::to_string(scr->numlines);
  // Together with the range check above, this makes numlines a valid index into chain for the next
  // test.
  if (chain.size() != static_cast<size_t>(scr->numlines + SCREEN_ROWS))
    return "not numlines + 24 lines in the chain: " + std::to_string(chain.size());
  if (chain[scr->numlines] != scr->screen_top)
    return "screen_top does not follow the numlines scroll-back lines";
  if (scr->screen_bottom != scr->buffer_bottom)
    return "screen_bottom is not the last line";
  return RowTableBroken(scr);
}
