// The VT100 interpreter: turns host output into changes of the screen
// record. Its escape state and collected parameters live in the SCREEN, so
// a sequence split across two calls is finished by the second.
#include "emul/emul.h"
#include "intern/screen_trace.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__) && !defined(VARN_PORTABLE_VECTORS)
#include <emmintrin.h>
#endif

namespace {

// A trace line of the interpreter's hot paths, which are built twice: with
// their trace lines (Traced), for a call made while the screen trace is on,
// and without, so that the other calls test the trace level once, not at
// every run and sequence.
#define HOT_TRACE(...)                                                                                                 \
  do {                                                                                                                 \
    if constexpr (Traced)                                                                                              \
      SCREEN_TRACE(__VA_ARGS__);                                                                                       \
  } while (0)

enum EscState : int16_t {
  GROUND = 0,
  AFTER_ESC = 1,
  CONTROL_SEQUENCE = 2,
  AFTER_HASH = 3,
  AFTER_G0 = 4, // ESC (
  AFTER_G1 = 5, // ESC )
};

constexpr int16_t PARM_ABSENT = -1;
constexpr int16_t PARM_QUESTION = -2;
constexpr int ESC = 27;

bool IsDigit(unsigned char b) {
  return b >= '0' && b <= '9';
}

bool IsPrintable(unsigned char b) {
  return b >= 32 && b <= 127;
}

static_assert(std::endian::native == std::endian::little, "the first byte of a word must be its lowest");

// The first marked byte of a word of marks (not zero) whose bytes stand for
// eight bytes of host output in their order.
inline int FirstMarkedByte(uint64_t marked) {
  return std::countr_zero(marked) / 8;
}

// The eight bytes from p as a mask: a byte below 32 or above 127 sets its
// high bit (the borrow of the subtraction can mark later bytes too, never an
// earlier one), so the lowest marked byte is the first such byte.
inline uint64_t UnprintableMask(const unsigned char *p) {
  constexpr uint64_t kSpaces = 0x2020202020202020ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return ((word - kSpaces) | word) & kHighBits;
}

// Sixteen bytes as signed numbers, whether the processor's char is signed
// or not; and as two words.
typedef signed char SignedBytes16 __attribute__((vector_size(16)));
typedef uint64_t Words2 __attribute__((vector_size(16)));

// The end of the run of printable bytes from p: sixteen bytes a step (a
// text line is a long run), then eight, then one. As signed bytes, the
// printable ones (32..127) are exactly those of 32 and more: one comparison
// with 32 marks all others (with SSE2, a saturating subtraction of 32 marks
// them by their sign bit, which one movemask gathers).
inline const unsigned char *PrintableRunEnd(const unsigned char *p, const unsigned char *end) {
  for (; end - p >= 16; p += 16) {
    const auto bytes = std::bit_cast<SignedBytes16>(ScreenLoadBytes16(reinterpret_cast<const char *>(p)));
#if defined(__SSE2__) && !defined(VARN_PORTABLE_VECTORS)
    // Kept for x86-64: the two words below cost 8% more instructions on a text flood.
    if (const unsigned marked = _mm_movemask_epi8(_mm_subs_epi8(std::bit_cast<__m128i>(bytes), _mm_set1_epi8(' '))))
      return p + std::countr_zero(marked);
#else
    const auto marked = std::bit_cast<Words2>(bytes < 32);
    if (marked[0])
      return p + FirstMarkedByte(marked[0]);
    if (marked[1])
      return p + 8 + FirstMarkedByte(marked[1]);
#endif
  }
  if (end - p >= 8) {
    if (const uint64_t marked = UnprintableMask(p))
      return p + FirstMarkedByte(marked);
    p += 8;
  }
  while (p < end && IsPrintable(*p))
    p++;
  return p;
}

// A count parameter: the value when it is 1 or more, else 1.
int Count(int parm) {
  return parm >= 1 ? parm : 1;
}

// WriteRun in insert mode: each character opens a cell at the cursor.
void InsertRun(SCREEN *fpScr, SCREENLINE *line, int start, int maxwidth, const unsigned char *run, int len) {
  const char cellAttrib = static_cast<char>(fpScr->attrib);
  int x = start;
  int count = 0;
  for (int i = 0; i < len; i++) {
    fpScr->x = static_cast<int16_t>(x);
    ScreenInsChar(fpScr, 1);
    line->text[x] = static_cast<char>(run[i]);
    line->attrib[x] = cellAttrib;
    if (x < maxwidth)
      x++;
    else
      count = 1;
  }
  fpScr->x = static_cast<int16_t>(x);
  count += x - start;
  ScreenInsString(fpScr, count, line->text + start);
}

// The cursor row's line, locked once for the work that follows on that row
// in one call: full-screen output moves to a row, then sets attributes,
// writes short runs and erases the rest of the line there. Text runs, cursor
// moves, attributes and erasing to the end of the line move no line in the
// list, so the lock is kept while only they run; anything else may scroll,
// relink or free lines and lets it go first (ReleaseRow). So does a cursor
// move to another row: a held row is always the cursor's.
//
// A row is held only while repaint requests are gathered, and every lock is
// for a run or an erase that asks for cells of the row: the lock takes the
// row into the box, and the requests on it only widen the box's columns.
// Nothing that runs while the row is held scrolls, so the row a request
// goes to stays.
struct HeldRow {
  // Bounds of the work on a held row, found once for the call: nothing the
  // interpreter runs changes the width or maxwidth.
  explicit HeldRow(const SCREEN *fpScr)
      : lastColumn(std::clamp<int>(fpScr->maxwidth, 0, SCREEN_ALLWIDTH)),
        eraseBelow(fpScr->IRM ? 0 : std::max(std::min(fpScr->maxwidth + 1, static_cast<int>(fpScr->width)), 0)),
        eraseLast(std::min(static_cast<int>(fpScr->width), SCREEN_ALLWIDTH)) {}
  HGLOBAL h = 0;
  SCREENLINE *line = nullptr; // null: nothing held
  // The last column runs reach, maxwidth kept within the line's cells.
  const int lastColumn;
  // An erase to the end of the line from a column below eraseBelow has no
  // wrap pending and starts on a column of the window, so it asks for a
  // repaint; it blanks up to the cell eraseLast. In insert mode (which
  // nothing the interpreter runs changes either) none is below it, so that
  // only runs would hold a row, and they do not: each is inserted on a lock
  // of its own.
  const int eraseBelow;
  const int eraseLast;
};

inline void ReleaseRow(HeldRow &held) {
  if (held.line)
    GlobalUnlock(held.h);
  held.line = nullptr;
}

// Locks the cursor row's line, nothing being held.
inline SCREENLINE *LockCursorLine(SCREEN *fpScr, HeldRow &held) {
  held.h = GetScreenLineFromY(fpScr, fpScr->y);
  held.line = LockLine(held.h);
  if (held.line)
    ScreenTakeInRepaintRow(fpScr, fpScr->y);
  return held.line;
}

// The line of the cursor row, locked; null when it cannot be had.
inline SCREENLINE *CursorLine(SCREEN *fpScr, HeldRow &held) {
  return held.line ? held.line : LockCursorLine(fpScr, held);
}

// Writes n cells of a line from column `at` (at + n at most SCREEN_CELLS):
// the characters from `from`, each with the attribute `attr`. Most runs of
// a full-screen program are a few characters long, a text line at most a
// line long: the pieces of ScreenCoverCells cost less than a library call.
[[gnu::always_inline]] inline void WriteCells(SCREENLINE *line, int at, const unsigned char *from, unsigned char attr,
                                              int n) {
  char *text = line->text + at;
  char *attrib = line->attrib + at;
  const ScreenBytes16 attribs = ScreenBytes16{} + static_cast<char>(attr);
  const auto write = [&](auto width, int piece) __attribute__((always_inline)) {
    std::memcpy(text + piece, from + piece, width);
    ScreenStoreBytes<width>(attrib + piece, attribs);
  };
  ScreenCoverCells(n, write);
}

// WriteRun in insert mode, on a lock of its own: the insertions lock the
// row themselves. Rare, so kept out of the interpreter's loop (as are the
// other [[gnu::cold]] paths), which then needs fewer registers.
[[gnu::cold]] bool InsertRunAtCursor(SCREEN *fpScr, const unsigned char *run, int len) {
  HGLOBAL h = GetScreenLineFromY(fpScr, fpScr->y);
  SCREENLINE *line = LockLine(h);
  if (!line)
    return false;
  const int maxwidth = std::clamp<int>(fpScr->maxwidth, 0, SCREEN_ALLWIDTH);
  InsertRun(fpScr, line, std::clamp<int>(fpScr->x, 0, maxwidth), maxwidth, run, len);
  GlobalUnlock(h);
  return true;
}

// Writes a run of printable characters at the cursor and asks for its
// repaint. Returns false, writing nothing, when the cursor row cannot be had.
// Always in line: it is most of the interpreter's loop.
template <bool Traced>
[[gnu::always_inline]] inline bool WriteRun(SCREEN *fpScr, HeldRow &held, const unsigned char *run, int len) {
  // In insert mode no row is ever held (see HeldRow): the mode is tested
  // only when none is.
  SCREENLINE *line = held.line;
  if (!line) {
    if (fpScr->IRM)
      return InsertRunAtCursor(fpScr, run, len);
    line = LockCursorLine(fpScr, held);
    if (!line)
      return false;
  }
  const int maxwidth = held.lastColumn;
  // The cursor is on the line but when set from outside: one test.
  int start = fpScr->x;
  if (static_cast<unsigned>(start) > static_cast<unsigned>(maxwidth)) [[unlikely]]
    start = std::clamp(start, 0, maxwidth);
  // Up to column maxwidth the run advances the cursor; every later
  // character overwrites that column, so only the last one stays there.
  const int advancing = std::min(len, maxwidth - start);
  const auto cellAttrib = static_cast<unsigned char>(fpScr->attrib);
  WriteCells(line, start, run, cellAttrib, advancing);
  int count = advancing; // cells written from start on; a run is never empty
  if (advancing < len) {
    line->text[start + advancing] = static_cast<char>(run[len - 1]);
    line->attrib[start + advancing] = static_cast<char>(cellAttrib);
    count++;
  }
  HOT_TRACE("[x=%d len=%d c=%.*s]", start, count, count, line->text + start);
  fpScr->x = static_cast<int16_t>(start + advancing);
  ScreenWidenRepaintColumns(fpScr, start, start + count - 1);
  return true;
}

// Puts the cursor at (x, y), kept on the screen as ScreenRange keeps it;
// huge counts are cut before they reach the 16-bit fields.
inline void PlaceCursor(SCREEN *fpScr, int x, int y) {
  // Mostly (x, y) is a cell of the screen already: two tests, no clamping.
  if (x >= 0 && x <= fpScr->maxwidth && y >= 0 && y < SCREEN_ROWS) {
    fpScr->x = static_cast<int16_t>(x);
    fpScr->y = static_cast<int16_t>(y);
    return;
  }
  fpScr->x = static_cast<int16_t>(std::clamp(x, 0, ScreenLastColumn(fpScr)));
  fpScr->y = static_cast<int16_t>(std::clamp(y, 0, SCREEN_ROWS - 1));
}

inline void RepaintCursorCell(SCREEN *fpScr) {
  ScreenInvalidateCells(fpScr, fpScr->x, fpScr->x, fpScr->y, fpScr->y);
}

void SetTabMap(SCREEN *fpScr, char mark) {
  fpScr->tabs[std::clamp<int>(fpScr->x, 0, SCREEN_ALLWIDTH)] = mark;
}

// The attribute after one SGR parameter: 0 or none keeps only bit 7; v of
// 1 and more sets bit (v - 1) % 32 when that is one of the 16 kept.
inline int Rendition(int attrib, int v) {
  if (v < 1)
    return attrib & 0x80;
  const int bit = (v - 1) % 32;
  return bit < 16 ? attrib | 1 << bit : attrib;
}

// SGR with first parameter p1, second p2 and `last` the index of the last
// parameter read; past two they are read from the record.
inline void SelectGraphicRendition(SCREEN *fpScr, int p1, int p2, int last) {
  int attrib = Rendition(static_cast<uint16_t>(fpScr->attrib), p1);
  if (last == 1) {
    attrib = Rendition(attrib, p2);
  } else if (last > 1) {
    last = std::min(last, SCREEN_PARMS - 1);
    for (int i = 1; i <= last; i++)
      attrib = Rendition(attrib, fpScr->parms[i]);
  }
  fpScr->attrib = static_cast<int16_t>(attrib);
}

void SetRegion(SCREEN *fpScr, int p1, int p2) {
  SCREEN_TRACE("ESC[r (DECSTBM) region %d %d\n", p1, p2);
  const int lastRow = SCREEN_ROWS - 1;
  int top = p1 == PARM_ABSENT ? 0 : p1 - 1;
  int bottom = p2 == PARM_ABSENT ? lastRow : p2 - 1;
  top = std::clamp(top, 0, lastRow);
  if (bottom > lastRow || bottom < 1)
    bottom = lastRow;
  if (top >= bottom)
    top = bottom - 1;
  fpScr->top = static_cast<int16_t>(top);
  fpScr->bottom = static_cast<int16_t>(bottom);
  fpScr->x = 0;
  fpScr->y = 0;
  SCREEN_TRACE("NEWREGION: top=%d,bot=%d", fpScr->top, fpScr->bottom);
}

// Acts on the final byte of any control sequence but those
// ControlSequence handles itself; p1 and p2 are its first two parameters.
[[gnu::noinline]] void OtherControlSequence(SCREEN *fpScr, unsigned char final, int p1, int p2) {
  switch (final) {
  case 'A':
    RepaintCursorCell(fpScr);
    PlaceCursor(fpScr, fpScr->x, std::max(fpScr->y - Count(p1), static_cast<int>(fpScr->top)));
    break;
  case 'B':
    RepaintCursorCell(fpScr);
    PlaceCursor(fpScr, fpScr->x, std::min(fpScr->y + Count(p1), static_cast<int>(fpScr->bottom)));
    break;
  case 'C':
    RepaintCursorCell(fpScr);
    PlaceCursor(fpScr, std::min(fpScr->x + Count(p1), static_cast<int>(fpScr->maxwidth)), fpScr->y);
    break;
  case 'D':
    RepaintCursorCell(fpScr);
    PlaceCursor(fpScr, fpScr->x - Count(p1), fpScr->y);
    break;
  case 'J':
    SCREEN_TRACE("ESC-J %d erase in display\n", p1);
    if (p1 == PARM_ABSENT || p1 == 0)
      ScreenEraseToEndOfScreen(fpScr);
    else if (p1 == 1)
      SCREEN_TRACE("[Screen Erase to Position- Not Implemented!]\r\n");
    else if (p1 == 2)
      ScreenEraseScreen(fpScr);
    break;
  case 'K': // traced by ControlSequence
    if (p1 == PARM_ABSENT || p1 == 0)
      ScreenEraseToEOL(fpScr);
    else if (p1 == 1)
      ScreenEraseToBOL(fpScr);
    else if (p1 == 2)
      ScreenEraseLine(fpScr, -1);
    break;
  case 'L':
    SCREEN_TRACE("ESC-L %d insert n lines preceding current line\n", p1);
    ScreenInsLines(fpScr, Count(p1), -1);
    break;
  case 'M':
    SCREEN_TRACE("ESC-M %d delete n lines from current line\n", p1);
    ScreenDelLines(fpScr, Count(p1), -1);
    break;
  case 'P':
    SCREEN_TRACE("ESC-P (DCH) %d delete n chars from cursor to leff\n", p1);
    ScreenDelChars(fpScr, Count(p1));
    break;
  case 'g':
    if (p1 == 3)
      ScreenTabClear(fpScr);
    else if (p1 == PARM_ABSENT || p1 == 0 || p1 == PARM_QUESTION)
      SetTabMap(fpScr, ' ');
    break;
  case 'r':
    SetRegion(fpScr, p1, p2);
    break;
  default:
    // Modes, media copy, status report and LEDs are accepted and ignored;
    // any other byte ends the sequence unseen.
    break;
  }
}

// Erase to the end of the line from a cursor column below the held row's
// eraseBelow: the cursor stays on its row, which is held for it.
inline bool ErasesOnHeldRow(const SCREEN *fpScr, const HeldRow &held) {
  return static_cast<unsigned>(fpScr->x) < static_cast<unsigned>(held.eraseBelow);
}
template <bool Traced> [[gnu::always_inline]] inline void EraseCursorLineEnd(SCREEN *fpScr, HeldRow &held) {
  SCREENLINE *line = CursorLine(fpScr, held);
  HOT_TRACE("[EraseEOL:%d]", fpScr->y);
  if (!line)
    return;
  // Read before the cells are stored: a store of bytes could change them.
  const int x = fpScr->x;
  const int width = fpScr->width;
  ScreenBlankSpan(line, x, held.eraseLast - x + 1);
  ScreenWidenRepaintColumns(fpScr, x, width - 1);
}

// Acts on the final byte of a control sequence with first parameter p1,
// second p2 and `last` the index of the last parameter read (any further
// ones are in the record). The ones full-screen output is made of (cursor
// position, attributes, erase to the end of the line without a pending
// wrap) move no line and run here, on the held row; the others let it go
// and run out of line.
template <bool Traced>
[[gnu::always_inline]] inline void ControlSequence(SCREEN *fpScr, HeldRow &held, unsigned char final, int p1, int p2,
                                                   int last) {
  // Cursor positions first, then attributes: full-screen output sends them
  // most often (and SGR of one digit is read before, by FixedSequence).
  if (final == 'H' || final == 'f') {
    if (final == 'H')
      HOT_TRACE("ESC-H CUP %d %d\n", p1, p2);
    else
      HOT_TRACE("ESC-f HVP %d %d\n", p1, p2);
    const int row = fpScr->y;
    if (held.line) // the row the cursor leaves is in the box
      ScreenWidenRepaintColumns(fpScr, fpScr->x, fpScr->x);
    else
      RepaintCursorCell(fpScr);
    // Mostly a cell up to the last column runs reach, which needs no
    // clamping; anything else is placed as the other moves are.
    const int x = p2 - 1;
    const int y = p1 - 1;
    if (static_cast<unsigned>(x) <= static_cast<unsigned>(held.lastColumn) && static_cast<unsigned>(y) < SCREEN_ROWS) {
      fpScr->x = static_cast<int16_t>(x);
      fpScr->y = static_cast<int16_t>(y);
    } else {
      PlaceCursor(fpScr, x, y);
    }
    if (fpScr->y != row)
      ReleaseRow(held);
    return;
  }
  if (final == 'm') {
    SelectGraphicRendition(fpScr, p1, p2, last);
    return;
  }
  if (final == 'K') {
    HOT_TRACE("ESC-K %d erase in line\n", p1);
    if ((p1 == PARM_ABSENT || p1 == 0) && ErasesOnHeldRow(fpScr, held)) {
      EraseCursorLineEnd<Traced>(fpScr, held);
      return;
    }
  }
  ReleaseRow(held);
  OtherControlSequence(fpScr, final, p1, p2);
}

// One byte after ESC; returns the next state.
int16_t AfterEscape(SCREEN *fpScr, unsigned char b) {
  switch (b) {
  case 8:
    ScreenBackspace(fpScr);
    return AFTER_ESC;
  case '[':
    ScreenApClear(fpScr);
    return CONTROL_SEQUENCE;
  case '#':
    return AFTER_HASH;
  case '(':
    return AFTER_G0;
  case ')':
    return AFTER_G1;
  case '7':
    ScreenSaveCursor(fpScr);
    break;
  case '8':
    ScreenRestoreCursor(fpScr);
    break;
  case '=':
    fpScr->DECPAM = 1;
    break;
  case '>':
    fpScr->DECPAM = 0;
    break;
  case 'D':
    ScreenIndex(fpScr);
    break;
  case 'E':
    fpScr->x = 0;
    ScreenIndex(fpScr);
    break;
  case 'H':
    SetTabMap(fpScr, 'x');
    break;
  case 'M':
    ScreenRevIndex(fpScr);
    break;
  case 'Z':
    SCREEN_TRACE("Screen Send Ident- Not implemented! \r\n");
    break;
  default:
    ScreenEmChar(fpScr, ESC);
    ScreenEmChar(fpScr, b);
    break;
  }
  return GROUND;
}

// The byte of a control sequence after its parameters; returns the next
// state. A backspace acts and the sequence goes on; any other byte ends it.
int16_t AfterParameters(SCREEN *fpScr, HeldRow &held, unsigned char b) {
  if (b == 8) {
    ScreenBackspace(fpScr);
    return CONTROL_SEQUENCE;
  }
  ControlSequence<true>(fpScr, held, b, fpScr->parms[0], fpScr->parms[1], fpScr->parmptr);
  return GROUND;
}

// Skips parameter bytes from p on: past the last slot they change nothing.
[[gnu::cold]] const unsigned char *SkipParameters(const unsigned char *p, const unsigned char *end) {
  while (p < end && (IsDigit(*p) || *p == ';' || *p == '?'))
    p++;
  return p;
}

// The parameter bytes (digits, ';' and '?') of a control sequence from p
// on, from slot `slot` (0..5) holding `parm`; returns where the first other
// byte lies. Digits add to the parameter in the current slot, ';' moves to
// the next slot and '?' marks the slot and moves on; past the sixth slot
// (parmptr one past the last) they change nothing. The slot's value is
// kept aside until the slot changes.
inline const unsigned char *ReadParameters(SCREEN *fpScr, const unsigned char *p, const unsigned char *end, int slot,
                                           int16_t parm) {
  for (; p < end; p++) {
    const unsigned char b = *p;
    const unsigned digit = b - '0';
    if (digit <= 9) {
      parm = static_cast<int16_t>(std::max<int16_t>(parm, 0) * 10 + digit);
      continue;
    }
    // A final byte (a letter, 0x40 and up) or a control ends the parameters
    // in one test; of the bytes from '0' to '?' only ';' and '?' go on.
    if (digit > '?' - '0' || (b != ';' && b != '?'))
      break;
    fpScr->parms[slot] = b == '?' ? PARM_QUESTION : parm;
    if (++slot == SCREEN_PARMS) {
      fpScr->parmptr = static_cast<int16_t>(slot);
      return SkipParameters(p + 1, end);
    }
    parm = fpScr->parms[slot];
  }
  fpScr->parms[slot] = parm;
  fpScr->parmptr = static_cast<int16_t>(slot);
  return p;
}

// The parameters of a sequence not read as a ShortSequence (begun in an
// earlier call, interrupted by a backspace, or longer): reading goes on
// from the slot the record names.
const unsigned char *ResumeParameters(SCREEN *fpScr, const unsigned char *p, const unsigned char *end) {
  const int slot = fpScr->parmptr;
  if (slot < 0 || slot >= SCREEN_PARMS)
    return SkipParameters(p, end);
  return ReadParameters(fpScr, p, end, slot, fpScr->parms[slot]);
}

// Full-screen output is mostly control sequences of one or two short
// parameters (ESC[r;cH, ESC[7m, ESC[K). One that lies whole in the call in
// that form is read here into a ShortSequence, not into the record: the
// record keeps the parameters only for a sequence that goes on in a later
// call.
struct ShortSequence {
  int p1 = PARM_ABSENT;
  int p2 = PARM_ABSENT;
  int last = 0; // index of the last parameter: 1 after a ';'
  unsigned char final = 0;
};

// The two bytes from p as one number, the first in its low byte; ESC_BRACKET
// is that of ESC '['.
inline uint16_t LoadPair(const unsigned char *p) {
  uint16_t pair;
  std::memcpy(&pair, p, sizeof pair);
  return pair;
}
constexpr uint16_t ESC_BRACKET = ESC | '[' << 8;

constexpr int SHORT_PARM_DIGITS = 4; // at most 9999: the value cannot overflow
// '[', two parameters, the ';' between them and the final byte.
constexpr int SHORT_SEQUENCE_BYTES = 1 + 2 * SHORT_PARM_DIGITS + 2;

// Adds the digit at q to value; false, adding nothing, when q holds none.
inline bool AddDigit(const unsigned char *q, int &value) {
  const unsigned digit = *q - '0';
  if (digit > 9)
    return false;
  value = value * 10 + static_cast<int>(digit);
  return true;
}

// A parameter of up to SHORT_PARM_DIGITS digits from q on, q moved past
// them; none is PARM_ABSENT. The digits are tested one by one, no loop:
// most parameters have one or two.
[[gnu::always_inline]] inline int ReadShortParameter(const unsigned char *&q) {
  static_assert(SHORT_PARM_DIGITS == 4, "one test for each digit");
  int value = 0;
  if (!AddDigit(q, value))
    return PARM_ABSENT;
  q += !AddDigit(q + 1, value) ? 1 : !AddDigit(q + 2, value) ? 2 : !AddDigit(q + 3, value) ? 3 : 4;
  return value;
}

// The short sequence whose '[' lies at p, which has SHORT_SEQUENCE_BYTES
// bytes from p on; returns the byte after its final, or null when the
// sequence is not of that form (more parameters or digits, a '?', a
// backspace before the final). Any other byte than those is a final, as in
// ReadParameters.
[[gnu::always_inline]] inline const unsigned char *ReadShortSequence(const unsigned char *p, ShortSequence &seq) {
  const unsigned char *q = p + 1;
  seq.p1 = ReadShortParameter(q);
  if (*q == ';') {
    q++;
    seq.p2 = ReadShortParameter(q);
    seq.last = 1;
  }
  const unsigned char b = *q;
  // Finals are mostly letters, above every byte that does not end it.
  if (b < '@' && (IsDigit(b) || b == ';' || b == '?' || b == 8))
    return nullptr;
  seq.final = b;
  return q + 1;
}

// The sequences full-screen output sends most: SGR of no parameter or of
// one digit (ESC[m, ESC[7m) and erase to the end of the line (ESC[K),
// known by their bytes at their places from q, the byte after the '[' (at
// least three bytes to read), and acted on at once; returns the byte after
// the sequence, or null, doing nothing, for any other.
// A digit first: the cursor positions, which go on to ReadShortSequence,
// then pay one test less than when the letters come first.
template <bool Traced>
[[gnu::always_inline]] inline const unsigned char *FixedSequence(SCREEN *fpScr, HeldRow &held, const unsigned char *q) {
  if (const unsigned digit = q[0] - '0'; digit <= 9) {
    if (q[1] != 'm')
      return nullptr;
    fpScr->attrib = static_cast<int16_t>(Rendition(static_cast<uint16_t>(fpScr->attrib), static_cast<int>(digit)));
    return q + 2;
  }
  if (q[0] == 'm') {
    fpScr->attrib = static_cast<int16_t>(Rendition(static_cast<uint16_t>(fpScr->attrib), PARM_ABSENT));
    return q + 1;
  }
  if (q[0] == 'K' && ErasesOnHeldRow(fpScr, held)) {
    HOT_TRACE("ESC-K %d erase in line\n", PARM_ABSENT);
    EraseCursorLineEnd<Traced>(fpScr, held);
    return q + 1;
  }
  return nullptr;
}

// A carriage return and a backspace move no line; the other controls let
// the held row go first.
[[gnu::always_inline]] inline void ControlCharacter(SCREEN *fpScr, HeldRow &held, unsigned char b) {
  switch (b) {
  case 13:
    ScreenCarriageFeed(fpScr);
    return;
  case 8:
    ScreenBackspace(fpScr);
    return;
  default:
    break;
  }
  ReleaseRow(held);
  switch (b) {
  case 7:
    fpScr->window->bell(fpScr);
    break;
  case 9:
    ScreenTab(fpScr);
    break;
  case 10:
  case 11:
  case 12:
    ScreenIndex(fpScr);
    break;
  default:
    break;
  }
}

// Host output in any escape state but GROUND (the record's escflg), from p
// on, until the state is GROUND again or the bytes run out; returns where
// it stopped.
[[gnu::noinline]] const unsigned char *EscapeStates(SCREEN *fpScr, HeldRow &held, const unsigned char *p,
                                                    const unsigned char *end) {
  ReleaseRow(held);
  int16_t &state = fpScr->escflg;
  while (p < end && state != GROUND) {
    if (state == CONTROL_SEQUENCE) {
      p = ResumeParameters(fpScr, p, end);
      if (p < end)
        state = AfterParameters(fpScr, held, *p++);
      continue;
    }
    const unsigned char b = *p++;
    switch (state) {
    case AFTER_ESC:
      state = AfterEscape(fpScr, b);
      break;
    case AFTER_HASH:
      if (b == 8) {
        ScreenBackspace(fpScr);
      } else {
        if (b == '8')
          ScreenAlign(fpScr);
        state = GROUND;
      }
      break;
    default: // AFTER_G0, AFTER_G1: the character set is accepted and ignored
      if (b == 8)
        ScreenBackspace(fpScr);
      else
        state = GROUND;
      break;
    }
  }
  return p;
}

// A short control sequence that starts at p in the last bytes of a call,
// too few to read one in place, read and acted on whole when it ends
// before `end`; returns the byte after it, or null, doing nothing, for any
// other bytes; `begin` is where the call's bytes start. It is read from a
// copy with zeros after the call's bytes: a zero is neither a digit nor a
// final that the fixed forms take, and a final read among the zeros lies
// past the call's end.
template <bool Traced>
[[gnu::always_inline]] inline const unsigned char *TailSequence(SCREEN *fpScr, HeldRow &held,
                                                                const unsigned char *begin, const unsigned char *p,
                                                                const unsigned char *end) {
  constexpr int kBlock = 16;
  static_assert(SHORT_SEQUENCE_BYTES + 1 <= kBlock, "a block holds the longest short sequence");
  const int n = static_cast<int>(end - p);
  // The block that ends at the call's end must lie in the call's bytes.
  if (n < 3 || end - begin < kBlock || p[1] != '[' || *p != ESC)
    return nullptr;
  unsigned char copy[2 * kBlock] = {};
  unsigned char *const at = copy + kBlock;
  std::memcpy(at + n - kBlock, end - kBlock, kBlock);
  const unsigned char *next = FixedSequence<Traced>(fpScr, held, at + 2);
  if (!next) {
    ShortSequence seq;
    next = ReadShortSequence(at + 1, seq);
    if (!next || next - at > n)
      return nullptr;
    ControlSequence<Traced>(fpScr, held, seq.final, seq.p1, seq.p2, seq.last);
  }
  return p + (next - at);
}

// A control character or any escape but a short control sequence read
// whole, from p on; returns where the bytes it took end.
[[gnu::always_inline]] inline const unsigned char *OtherBytes(SCREEN *fpScr, HeldRow &held, const unsigned char *p,
                                                              const unsigned char *end) {
  if (const unsigned char b = *p++; b != ESC) {
    ControlCharacter(fpScr, held, b);
    // Lines of text end in CR LF: the line feed is taken with the return.
    if (b == '\r' && p < end && *p == '\n')
      ControlCharacter(fpScr, held, *p++);
    return p;
  }
  // A sequence split or holding a backspace, and every other escape.
  fpScr->escflg = AFTER_ESC;
  return EscapeStates(fpScr, held, p, end);
}

// The host output from p to end from GROUND on, on the held row. Runs and
// the most frequent escape, a short control sequence, are read and acted on
// in the loop; up to shortEnd, where a whole short sequence can still
// follow, it tests no other bound, and the few bytes after it go through a
// loop of their own.
template <bool Traced> void Interpret(SCREEN *fpScr, HeldRow &held, const unsigned char *p, const unsigned char *end) {
  const unsigned char *const begin = p;
  const unsigned char *const shortEnd = end - p > SHORT_SEQUENCE_BYTES ? end - SHORT_SEQUENCE_BYTES : p;
  while (p < shortEnd) {
    // Sequences come back to back (a position, then attributes) as often as
    // after a run, so ESC [ is looked for before a run is.
    if (LoadPair(p) != ESC_BRACKET) {
      if (IsPrintable(*p)) {
        const unsigned char *runEnd = PrintableRunEnd(p + 1, end);
        if (!WriteRun<Traced>(fpScr, held, p, static_cast<int>(runEnd - p)))
          return; // no cursor row: the rest of this call is dropped
        p = runEnd;
        if (p >= shortEnd)
          break;
      }
      if (LoadPair(p) != ESC_BRACKET) {
        p = OtherBytes(fpScr, held, p, end);
        continue;
      }
    }
    if (const unsigned char *next = FixedSequence<Traced>(fpScr, held, p + 2)) {
      p = next;
      continue;
    }
    ShortSequence seq;
    if (const unsigned char *next = ReadShortSequence(p + 1, seq)) {
      ControlSequence<Traced>(fpScr, held, seq.final, seq.p1, seq.p2, seq.last);
      p = next;
      continue;
    }
    p = OtherBytes(fpScr, held, p, end);
  }
  while (p < end) {
    if (!IsPrintable(*p)) {
      const unsigned char *next = TailSequence<Traced>(fpScr, held, begin, p, end);
      p = next ? next : OtherBytes(fpScr, held, p, end);
      continue;
    }
    const unsigned char *runEnd = PrintableRunEnd(p + 1, end);
    if (!WriteRun<Traced>(fpScr, held, p, static_cast<int>(runEnd - p)))
      return;
    p = runEnd;
  }
}

} // namespace

int16_t ScreenEmChar(SCREEN *fpScr, unsigned char c) {
  // The cell goes in a buffer as long as a line: the word copies of longer
  // runs, which the compiler cannot always rule out here, stay inside it.
  const unsigned char run[SCREEN_CELLS] = {c};
  // A held row wants its requests gathered; within ScreenEm they are.
  const bool collect = !fpScr->collecting;
  if (collect)
    ScreenCollectRepaints(fpScr);
  HeldRow held(fpScr);
  const bool written = WriteRun<true>(fpScr, held, run, 1);
  ReleaseRow(held);
  if (collect)
    ScreenFlushRepaints(fpScr);
  return written ? 0 : -1;
}

void ScreenEm(const char *c, int len, HGLOBAL hsScr) {
  SCREEN *fpScr = static_cast<SCREEN *>(GlobalLock(hsScr));
  if (!fpScr) {
    SCREEN_TRACE("Screen is hosed.\r\n");
    return;
  }
  if (fpScr->tabs[0] == 0)
    ScreenTabInit(fpScr);
  // The interpreter writes on the rows shown: they must be the live screen's.
  fpScr->window->showLive(fpScr);
  ScreenDebugDump(fpScr, "ScreenEm START");
  ScreenCollectRepaints(fpScr);
  if (fpScr->escflg < GROUND || fpScr->escflg > AFTER_G1)
    fpScr->escflg = GROUND;
  const auto *p = reinterpret_cast<const unsigned char *>(c);
  const unsigned char *const end = p + std::max(len, 0);
  HeldRow held(fpScr);
  // A sequence begun in the last call is finished first; the loop runs in
  // GROUND and hands every other state to EscapeStates, which leaves only
  // in GROUND or at the end of the bytes.
  if (fpScr->escflg != GROUND)
    p = EscapeStates(fpScr, held, p, end);
  if (screen_dbglev)
    Interpret<true>(fpScr, held, p, end);
  else
    Interpret<false>(fpScr, held, p, end);
  ReleaseRow(held);
  ScreenFlushRepaints(fpScr);
  fpScr->window->cursor(fpScr);
  ScreenDebugDump(fpScr, "ScreenEm END");
  GlobalUnlock(hsScr);
}
