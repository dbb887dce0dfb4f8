// A screen's line list as the tests and the fuzz targets read it: the lines
// along the list, and the invariants of the list and of its row table.
#pragma once

#include "intern/intern.h"

#include <string>
#include <vector>

// The lines from `from` on along next (along prev when `older`), in that
// order: up to the end of the list or a line that cannot be locked, and at
// most `limit` of them, so that a list that runs in a circle ends too.
std::vector<HGLOBAL> LineChain(HGLOBAL from, bool older = false, size_t limit = 2 * SCREEN_STORE_LINES);

// What breaks the row table, or "" when nothing does: rows[r] is the line r
// steps from screen_top (0 past the end of a shorter list).
std::string RowTableBroken(const SCREEN *scr);

// What breaks the line list, or "" when nothing does: one chain from
// buffer_top to buffer_bottom, the same walked back; numlines (at most 149)
// scroll-back lines before screen_top, then the 24 rows, ending at
// screen_bottom == buffer_bottom; and the row table. *lines, when given,
// gets the number of lines in the chain.
std::string LineListBroken(const SCREEN *scr, int *lines = nullptr);
