// The VT100 interpreter: turns host output into changes of the screen
// record. Its escape state and collected parameters live in the SCREEN, so
// a sequence split across two calls is finished by the second.
#include "emul/emul.h"
#include "intern/screen_trace.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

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

// The end of the run of printable bytes from i, eight bytes at a time: a
// byte below 32 or above 127 sets its high bit in the mask (the borrow of
// the subtraction can mark later bytes too, never an earlier one), so the
// lowest marked byte ends the run.
int PrintableRunEnd(const unsigned char *bytes, int i, int len) {
  static_assert(std::endian::native == std::endian::little, "the first byte must be the word's lowest");
  constexpr uint64_t kSpaces = 0x2020202020202020ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  while (i + 8 <= len) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (const uint64_t marked = ((word - kSpaces) | word) & kHighBits)
      return i + std::countr_zero(marked) / 8;
    i += 8;
  }
  while (i < len && IsPrintable(bytes[i]))
    i++;
  return i;
}

// A count parameter: the value when it is 1 or more, else 1.
int Count(int16_t parm) {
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

// Writes a run of printable characters at the cursor and asks for its
// repaint. Returns false, writing nothing, when the cursor row cannot be had.
bool WriteRun(SCREEN *fpScr, const unsigned char *run, int len) {
  HGLOBAL h = GetScreenLineFromY(fpScr, fpScr->y);
  SCREENLINE *line = LockLine(h);
  if (!line)
    return false;
  const int maxwidth = std::clamp<int>(fpScr->maxwidth, 0, SCREEN_ALLWIDTH);
  const int start = std::clamp<int>(fpScr->x, 0, maxwidth);
  if (fpScr->IRM) {
    InsertRun(fpScr, line, start, maxwidth, run, len);
  } else {
    // Up to column maxwidth the run advances the cursor; every later
    // character overwrites that column, so only the last one stays there.
    const int advancing = std::min(len, maxwidth - start);
    std::memcpy(line->text + start, run, advancing);
    int count = advancing; // cells written from start on; a run is never empty
    if (advancing < len) {
      line->text[start + advancing] = static_cast<char>(run[len - 1]);
      count++;
    }
    SCREEN_TRACE("[x=%d len=%d c=%.*s]", start, count, count, line->text + start);
    std::memset(line->attrib + start, static_cast<unsigned char>(fpScr->attrib), count);
    fpScr->x = static_cast<int16_t>(start + advancing);
    ScreenInvalidateCells(fpScr, start, start + count - 1, fpScr->y, fpScr->y);
  }
  GlobalUnlock(h);
  return true;
}

// Puts the cursor at (x, y) and keeps it on the screen; huge counts are cut
// before they reach the 16-bit fields.
void PlaceCursor(SCREEN *fpScr, int x, int y) {
  fpScr->x = static_cast<int16_t>(std::clamp(x, -1, fpScr->maxwidth + 1));
  fpScr->y = static_cast<int16_t>(std::clamp(y, -1, SCREEN_ROWS));
  ScreenRange(fpScr);
}

void RepaintCursorCell(SCREEN *fpScr) {
  ScreenInvalidateCells(fpScr, fpScr->x, fpScr->x, fpScr->y, fpScr->y);
}

void SetTabMap(SCREEN *fpScr, char mark) {
  fpScr->tabs[std::clamp<int>(fpScr->x, 0, SCREEN_ALLWIDTH)] = mark;
}

void SelectGraphicRendition(SCREEN *fpScr) {
  const int last = std::min<int>(fpScr->parmptr, SCREEN_PARMS - 1);
  int attrib = static_cast<uint16_t>(fpScr->attrib);
  for (int i = 0; i <= last; i++) {
    int v = fpScr->parms[i];
    if (v < 1) {
      attrib &= 0x80;
    } else {
      int bit = (v - 1) % 32;
      if (bit < 16)
        attrib |= 1 << bit;
    }
  }
  fpScr->attrib = static_cast<int16_t>(attrib);
}

void SetRegion(SCREEN *fpScr, int16_t p1, int16_t p2) {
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

// Acts on the final byte of a control sequence.
void ControlSequence(SCREEN *fpScr, unsigned char final) {
  const int16_t p1 = fpScr->parms[0];
  const int16_t p2 = fpScr->parms[1];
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
  case 'H':
  case 'f':
    if (final == 'H')
      SCREEN_TRACE("ESC-H CUP %d %d\n", p1, p2);
    else
      SCREEN_TRACE("ESC-f HVP %d %d\n", p1, p2);
    RepaintCursorCell(fpScr);
    PlaceCursor(fpScr, p2 - 1, p1 - 1);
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
  case 'K':
    SCREEN_TRACE("ESC-K %d erase in line\n", p1);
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
  case 'm':
    SelectGraphicRendition(fpScr);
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
int16_t AfterParameters(SCREEN *fpScr, unsigned char b) {
  if (b == 8) {
    ScreenBackspace(fpScr);
    return CONTROL_SEQUENCE;
  }
  ControlSequence(fpScr, b);
  return GROUND;
}

// Skips parameter bytes from bytes[i] on: past the last slot they change
// nothing.
int SkipParameters(const unsigned char *bytes, int i, int len) {
  while (i < len && (IsDigit(bytes[i]) || bytes[i] == ';' || bytes[i] == '?'))
    i++;
  return i;
}

// The parameter bytes (digits, ';' and '?') of a control sequence from
// bytes[i] on; returns where the first other byte lies. Digits add to the
// parameter in the current slot, ';' moves to the next slot and '?' marks
// the slot and moves on; past the sixth slot (parmptr one past the last)
// they change nothing. Full-screen output is mostly these, so they are read
// in one loop, not one pass of the interpreter's loop per byte, with the
// slot's value kept aside until the slot changes.
int ReadParameters(SCREEN *fpScr, const unsigned char *bytes, int i, int len) {
  int slot = fpScr->parmptr;
  if (slot < 0 || slot >= SCREEN_PARMS)
    return SkipParameters(bytes, i, len);
  int16_t parm = fpScr->parms[slot];
  for (; i < len; i++) {
    const unsigned char b = bytes[i];
    if (IsDigit(b)) {
      parm = static_cast<int16_t>(std::max<int16_t>(parm, 0) * 10 + (b - '0'));
      continue;
    }
    if (b != ';' && b != '?')
      break;
    fpScr->parms[slot] = b == '?' ? PARM_QUESTION : parm;
    if (++slot == SCREEN_PARMS) {
      fpScr->parmptr = static_cast<int16_t>(slot);
      return SkipParameters(bytes, i + 1, len);
    }
    parm = fpScr->parms[slot];
  }
  fpScr->parms[slot] = parm;
  fpScr->parmptr = static_cast<int16_t>(slot);
  return i;
}

void ControlCharacter(SCREEN *fpScr, unsigned char b) {
  switch (b) {
  case 7:
    fpScr->window->bell(fpScr);
    break;
  case 8:
    ScreenBackspace(fpScr);
    break;
  case 9:
    ScreenTab(fpScr);
    break;
  case 10:
  case 11:
  case 12:
    ScreenIndex(fpScr);
    break;
  case 13:
    ScreenCarriageFeed(fpScr);
    break;
  default:
    break;
  }
}

} // namespace

int16_t ScreenEmChar(SCREEN *fpScr, unsigned char c) {
  return WriteRun(fpScr, &c, 1) ? 0 : -1;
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
  int16_t state = fpScr->escflg;
  if (state < GROUND || state > AFTER_G1)
    state = GROUND;
  const auto *bytes = reinterpret_cast<const unsigned char *>(c);
  int i = 0;
  while (i < len) {
    if (state == GROUND) {
      const unsigned char b = bytes[i];
      if (IsPrintable(b)) {
        const int end = PrintableRunEnd(bytes, i + 1, len);
        if (!WriteRun(fpScr, bytes + i, end - i))
          break; // no cursor row: the rest of this call is dropped
        i = end;
        continue;
      }
      i++;
      if (b != ESC) {
        ControlCharacter(fpScr, b);
        continue;
      }
      if (i == len || bytes[i] != '[') {
        state = AFTER_ESC;
        continue;
      }
      // The most frequent escape goes straight on to its parameters.
      ScreenApClear(fpScr);
      state = CONTROL_SEQUENCE;
      i++;
    }
    if (state == CONTROL_SEQUENCE) {
      i = ReadParameters(fpScr, bytes, i, len);
      if (i == len)
        break; // the sequence goes on in the next call
      state = AfterParameters(fpScr, bytes[i++]);
      continue;
    }
    const unsigned char b = bytes[i++];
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
  fpScr->escflg = state;
  ScreenFlushRepaints(fpScr);
  fpScr->window->cursor(fpScr);
  ScreenDebugDump(fpScr, "ScreenEm END");
  GlobalUnlock(hsScr);
}
