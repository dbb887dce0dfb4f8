// The VT100 interpreter, driven by scripts of host output: bytes in (whole
// or split across calls) against screen text, attributes, cursor, region,
// scroll-back and the repaint asked for.
#include "support/terminal_fixture.h"

#include <cstring>
#include <random>

namespace {

struct Expect {
  int row;
  int col;
  const char *cells; // '_' stands for a never-written cell
};

struct Script {
  const char *name;
  std::vector<std::string> chunks; // one ScreenEm call each
  int x, y;
  std::vector<Expect> cells;
  int attrib = -1; // -1: not checked
  int top = 0, bottom = 23;
};

const std::string ESC = "\x1b";

const Script kScripts[] = {
    {"Text", {"hello"}, 5, 0, {{0, 0, "hello_"}}},
    {"CupSplitAcrossCalls", {ESC + "[1", "0H"}, 0, 9, {}},
    {"CupSplitAfterEsc", {"ab" + ESC, "[3;4H", "z"}, 4, 2, {{0, 0, "ab_"}, {2, 3, "z"}}},
    {"UnknownEscapeWrittenAsText",
     {"a" + ESC + "c"},
     3,
     0,
     {{0, 0,
       "a\x1b"
       "c_"}}},
    {"CrInsideSequenceIsLost", {"abc" + ESC + "[2\rX"}, 4, 0, {{0, 0, "abcX_"}}},
    {"CrLf", {"ab\r\ncd"}, 2, 1, {{0, 0, "ab_"}, {1, 0, "cd_"}}},
    {"BackspaceInsideSequences", {"abcd" + ESC + "\b[\b2D", ESC + "(\bB", ESC + "#\bX"}, 0, 0, {{0, 0, "abcd_"}}},
    {"ModesAcceptedAndIgnored", {ESC + "[?7h" + ESC + "[4h" + ESC + "[?1h" + ESC + "[4lxy"}, 2, 0, {{0, 0, "xy_"}}},
    {"ReportsAndIdentAnswerNothing",
     {"a" + ESC + "[6n" + ESC + "Z" + ESC + "[c" + ESC + "[5i" + ESC + "[1q"},
     1,
     0,
     {{0, 0, "a_"}}},
    {"SgrSetsBits", {ESC + "[1;4m"}, 0, 0, {}, 0x09},
    {"SgrResetKeepsBit7", {ESC + "[1;8;7m" + ESC + "[m"}, 0, 0, {}, 0x80},
    {"Sgr39IsReverse", {ESC + "[39m"}, 0, 0, {}, 0x40},
    {"Sgr31ChangesNothing", {ESC + "[1m" + ESC + "[31m"}, 0, 0, {}, 0x01},
    {"SgrEmptyMiddleClears", {ESC + "[1;;4m"}, 0, 0, {}, 0x08},
    {"SgrHighBitsNotStored", {ESC + "[9;16m"}, 0, 0, {}, static_cast<int16_t>(0x8100)},
    {"CupBeyondScreen", {ESC + "[25;90H"}, 80, 23, {}},
    {"CupAtColumnPastTheLine", {ESC + "[24;81H"}, 80, 23, {}},
    {"CupOneColumnFurther", {ESC + "[3;82H"}, 80, 2, {}},
    {"CupRowZeroIsRowOne", {ESC + "[5;5H" + ESC + "[0;3H"}, 2, 0, {}},
    {"CupDefaultsHome", {ESC + "[5;5H" + ESC + "[H"}, 0, 0, {}},
    {"CupZerosHome", {ESC + "[5;5H" + ESC + "[0;0H"}, 0, 0, {}},
    {"HvpLikeCup", {ESC + "[3;7f"}, 6, 2, {}},
    {"RegionHomesAndCuuStopsAtTop", {ESC + "[11;21r" + ESC + "[A"}, 0, 10, {}, -1, 10, 20},
    {"CudStopsAtBottom", {ESC + "[11;21r" + ESC + "[25B"}, 0, 20, {}, -1, 10, 20},
    {"CudBelowRegionMovesUpToBottom", {ESC + "[11;21r" + ESC + "[23;1H" + ESC + "[B"}, 0, 20, {}, -1, 10, 20},
    {"CufStopsAtMaxwidth", {ESC + "[100C"}, 80, 0, {}},
    {"CubStopsAtZero", {"abc" + ESC + "[9D"}, 0, 0, {}},
    {"CursorMovesDefaultToOne", {ESC + "[5;5H" + ESC + "[A" + ESC + "[0C" + ESC + "[B" + ESC + "[D"}, 4, 4, {}},
    {"RegionDefaults", {ESC + "[5;9r" + ESC + "[r"}, 0, 0, {}, -1, 0, 23},
    {"RegionFullExplicit", {ESC + "[1;24r"}, 0, 0, {}, -1, 0, 23},
    {"RegionInverted", {ESC + "[10;5r"}, 0, 0, {}, -1, 3, 4},
    {"RegionPastScreen", {ESC + "[30;40r"}, 0, 0, {}, -1, 22, 23},
    {"RegionBottomZero", {ESC + "[3;0r"}, 0, 0, {}, -1, 2, 23},
    {"HighBytesDropped",
     {"a\x80\xff\xc3\xa9"
      "b"},
     2,
     0,
     {{0, 0, "ab_"}}},
    {"DelWrittenAsCharacter", {"\x7f"}, 1, 0, {{0, 0, "\x7f_"}}},
    {"OtherControlsIgnored",
     {"a\x01\x06\x0e\x1a\x1c\x1f"
      "b"},
     2,
     0,
     {{0, 0, "ab_"}}},
    {"ColumnEightyRule", {std::string(80, 'a') + "bcdez"}, 80, 0, {{0, 76, "aaaaz_"}}},
    {"ColumnEightyThenNewLine", {std::string(85, 'a') + "\r\nb"}, 1, 1, {{0, 79, "aa_"}, {1, 0, "b_"}}},
    {"UnknownFinalEndsSequence", {"a" + ESC + "[5zb"}, 2, 0, {{0, 0, "ab_"}}},
    // Of the bytes from '0' to '?', only digits, ';' and '?' are parameters.
    {"OtherParameterBytesEndTheSequence", {"a" + ESC + "[1:2Hb" + ESC + "[=5mc"}, 7, 0, {{0, 0, "a2Hb5mc_"}}, 0},
    {"EscInsideSequenceEndsIt", {"a" + ESC + "[5" + ESC + "b"}, 2, 0, {{0, 0, "ab_"}}},
    {"ControlAfterEscWritten", {ESC + "\x01"}, 2, 0, {{0, 0, "\x1b\x01_"}}},
    {"NextLine", {"abc" + ESC + "E" + ESC + "D" + "x"}, 1, 2, {{2, 0, "x_"}}},
    {"ReverseIndexMovesUp", {ESC + "[5;3H" + ESC + "Mx"}, 3, 3, {{3, 2, "x"}}},
    {"SaveRestoreCursor",
     {ESC + "[4;6H" + ESC + "[7m" + ESC + "7" + ESC + "[H" + ESC + "[m" + ESC + "8"},
     5,
     3,
     {},
     0x40},
    {"HorizontalTab", {"\tx\ty"}, 17, 0, {{0, 0, "        x       y_"}}},
    {"EraseToEndOfLine", {"abcdef" + ESC + "[4D" + ESC + "[K"}, 2, 0, {{0, 0, "ab    "}}},
    {"EraseToStartOfLine", {"abcdef" + ESC + "[4D" + ESC + "[1K"}, 2, 0, {{0, 0, "   def"}}},
    {"EraseWholeLine", {"abcdef" + ESC + "[4D" + ESC + "[2K"}, 2, 0, {{0, 0, "      "}}},
    {"EraseInLineOtherValue", {"abcdef" + ESC + "[4D" + ESC + "[3K"}, 2, 0, {{0, 0, "abcdef"}}},
    {"EraseToEndOfScreen", {"ab\r\ncd" + ESC + "[H" + ESC + "[0J"}, 0, 0, {{0, 0, "   "}, {1, 0, "   "}}},
    {"EraseToCursorNotImplemented", {"ab\r\ncd" + ESC + "[1J"}, 2, 1, {{0, 0, "ab_"}, {1, 0, "cd_"}}},
    {"EraseScreen", {"ab\r\ncd" + ESC + "[2J"}, 2, 1, {{0, 0, "   "}, {1, 0, "   "}}},
    {"DeleteChars", {"abcdef" + ESC + "[5D" + ESC + "[2P"}, 1, 0, {{0, 0, "adef__"}}},
    {"InsertAndDeleteLines",
     {"a\r\nb\r\nc" + ESC + "[2;1H" + ESC + "[L"},
     0,
     1,
     {{0, 0, "a"}, {1, 0, "_"}, {2, 0, "b"}}},
    {"DeleteLine",
     {"a\r\nb\r\nc" + ESC + "[1;1H" + ESC + "[M"},
     0,
     0,
     {{0, 0, "b"}, {1, 0, "c"}, {2, 0, "_"}, {23, 0, " "}}},
    {"Alignment", {ESC + "[3;3H" + ESC + "#8"}, 2, 2, {{0, 0, "EEE"}, {23, 78, "EEE"}}},
    // A row written on, then moved by a scroll or a line operation: what
    // follows lands on the line the row shows now.
    {"WriteAfterRegionScroll",
     {ESC + "[2;5r" + ESC + "[5;1Hab\nc" + ESC + "[K"},
     3,
     4,
     {{3, 0, "ab_"}, {4, 0, "  c "}},
     -1,
     1,
     4},
    {"WriteAfterInsertLine", {"ab" + ESC + "[Lc" + ESC + "[K"}, 3, 0, {{0, 0, "__c "}, {1, 0, "ab_"}}},
    {"WriteAfterDeleteLine",
     {"ab\r\ncd" + ESC + "[1;2Hx" + ESC + "[D" + ESC + "[Me" + ESC + "[K"},
     2,
     0,
     {{0, 0, "ce "}, {1, 0, "__"}}},
    {"WriteAfterReverseIndexAtTop", {"ab" + ESC + "Mc"}, 3, 0, {{0, 0, "__c"}, {1, 0, "ab_"}}},
    {"CharacterSetsIgnored", {ESC + "(0" + ESC + ")Bq"}, 1, 0, {{0, 0, "q_"}}},
    // Hostile hosts: huge counts and parameters, and more than six of them.
    {"HugeCountsStayOnScreen", {ESC + "[5;5H" + ESC + "[32767A" + ESC + "[32767C"}, 80, 0, {}},
    // Twenty nines wrap to a negative value, which counts as 1.
    {"WrappedParameter", {ESC + "[99999999999999999999B" + ESC + "[99999999999999999999D"}, 0, 1, {}},
    {"HugeCupParameters", {ESC + "[9;9H" + ESC + "[65535;65536H"}, 0, 0, {}}, // they wrap to -1 and 0
    {"HugeInsertLines", {"a\r\nb" + ESC + "[1;1H" + ESC + "[30000L"}, 0, 0, {{0, 0, "_"}, {1, 0, "_"}, {23, 0, "_"}}},
    {"HugeDeleteLines", {"a\r\nb" + ESC + "[1;1H" + ESC + "[30000M"}, 0, 0, {{0, 0, " "}, {1, 0, " "}}},
    {"HugeDeleteChars", {"abc" + ESC + "[1;2H" + ESC + "[30000P"}, 1, 0, {{0, 0, "a  "}}},
    {"SurplusParametersIgnored", {ESC + "[1;1;1;1;1;1;4;7;5m"}, 0, 0, {}, 0x01},
    {"ManySeparators", {ESC + "[1" + std::string(40000, ';') + "4mz"}, 1, 0, {{0, 0, "z"}}, 0},
    {"ManyQuestionMarks", {ESC + "[" + std::string(100, '?') + "5Hz"}, 1, 0, {{0, 0, "z"}}},
};

void PrintTo(const Script &s, std::ostream *os) {
  *os << s.name;
}

class ScriptTest : public TerminalTest, public ::testing::WithParamInterface<Script> {};

} // namespace

TEST_P(ScriptTest, ScreenAfterScript) {
  const Script &s = GetParam();
  for (const std::string &chunk : s.chunks)
    Em(chunk);
  EXPECT_EQ(scr->x, s.x);
  EXPECT_EQ(scr->y, s.y);
  for (const Expect &e : s.cells)
    EXPECT_EQ(Cells(e.row, e.col, e.col + static_cast<int>(std::strlen(e.cells)) - 1), e.cells) << "row " << e.row;
  if (s.attrib != -1) {
    EXPECT_EQ(scr->attrib, s.attrib);
  }
  EXPECT_EQ(scr->top, s.top);
  EXPECT_EQ(scr->bottom, s.bottom);
  EXPECT_EQ(scr->escflg, 0);
  EXPECT_EQ(scr->numlines, 0);
  EXPECT_FALSE(scr->DECAWM || scr->IRM || scr->DECCKM);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptTest, ::testing::ValuesIn(kScripts),
                         [](const auto &info) { return std::string(info.param.name); });

using EmulatorTest = TerminalTest;

namespace {

// Everything the interpreter can change, for comparing two runs.
struct Snapshot {
  std::string text, attrib;
  int x, y, top, bottom, attr, escflg, numlines, decpam;
  std::string tabs;
  bool operator==(const Snapshot &) const = default;
};

} // namespace

class SplitTest : public TerminalTest {
protected:
  Snapshot Take() {
    Snapshot s{};
    for (HGLOBAL h : LineChain(scr->buffer_top)) {
      auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
      s.text.append(line->text, SCREEN_CELLS);
      s.attrib.append(line->attrib, SCREEN_CELLS);
      GlobalUnlock(h);
    }
    s.x = scr->x;
    s.y = scr->y;
    s.top = scr->top;
    s.bottom = scr->bottom;
    s.attr = scr->attrib;
    s.escflg = scr->escflg;
    s.numlines = scr->numlines;
    s.decpam = scr->DECPAM;
    s.tabs.assign(scr->tabs, SCREEN_CELLS);
    return s;
  }
  // Back to a fresh screen's state, every row never written.
  void Reset() {
    scr->escflg = 0;
    Em(ESC + "[r" + ESC + "[H" + ESC + "[m" + ESC + ">");
    while (scr->numlines > 0)
      DeleteTopLine(scr);
    for (int row = 0; row < SCREEN_ROWS; row++) {
      std::memset(Row(row)->text, 0, SCREEN_CELLS);
      std::memset(Row(row)->attrib, 0, SCREEN_CELLS);
    }
    scr->Px = scr->Py = scr->Pattrib = 0;
    scr->attrib = 0; // SGR 0 keeps bit 7
    ScreenTabInit(scr);
  }
};

// A script that touches every state and most sequences; fed whole, byte by
// byte and in random pieces it must leave the same screen.
TEST_F(SplitTest, SplittingNeverChangesTheResult) {
  std::string script = "Line one\r\n" + ESC + "[1;4mbold under" + ESC + "[m\r\n" + ESC + "[5;10Hat 5,10" + ESC +
                       "[2;20r" + ESC + "[20;1H\n\n\nscrolled" + ESC + "M" + ESC + "D" + ESC + "7" + ESC + "[12;40H" +
                       ESC + "[K" + ESC + "8" + ESC + "(B" + ESC + ")0" + ESC + "#8" + ESC + "[3;3H" + ESC + "[2P" +
                       ESC + "[2L" + ESC + "[1M" + ESC + "[?1;2;3;4;5;6;7;8;9h" + ESC + "H" + ESC + "[0g" + ESC + "=" +
                       ESC + "[10;10H\t\tX\bY" + ESC + "\b[C" + ESC + "[r" + ESC + "[24;1H" + std::string(30, '\n') +
                       std::string(100, 'w') + "\x80\xfe" + ESC + "c" + ESC + "[";
  Reset();
  Em(script);
  const Snapshot whole = Take();
  EXPECT_EQ(whole.escflg, 2);
  EXPECT_GT(whole.numlines, 20);

  Reset();
  for (char b : script)
    Em(std::string(1, b));
  EXPECT_TRUE(Take() == whole) << "byte by byte";

  std::mt19937 rng(7);
  for (int round = 0; round < 20; round++) {
    Reset();
    for (size_t i = 0; i < script.size();) {
      size_t n = std::min<size_t>(1 + rng() % 12, script.size() - i);
      Em(script.substr(i, n));
      i += n;
    }
    ASSERT_TRUE(Take() == whole) << "round " << round;
  }
}

// Sequences whole in one call with text after them are read in a short
// form of at most two parameters of four digits; at its limits, and past
// them, they must act as when they come byte by byte, also at the end of a
// call, where they are read from a copy. Cursor positions on the row that
// runs hold, and away from it and back, are among them.
TEST_F(SplitTest, ShortSequencesActAsSplitOnes) {
  const char *const kSequences[] = {"[5;10H",        "[9999;9999H", "[0005;0010f", "[12345;1H", "[1;23456H", "[;7H",
                                    "[3;H",          "[H",          "[1;4m",       "[;m",       "[7m",       "[1;2;4m",
                                    "[0;1;;4m",      "[?5h",        "[5?H",        "[5\bH",     "[5\rX",     "[1:2H",
                                    "[=5m",          "[2K",         "[1K",         "[K",        "[3A",       "[2;5r",
                                    "[3g",           "[9999P",      "[2\033b",     "[5\x80H",   "[m",        "[0m",
                                    "[9m",           "[mm",         "[8m\033[m",   "[12m",      "[4;1H",     "[4;40H",
                                    "[5;1H\033[4;8H"};
  for (const char *sequence : kSequences) {
    // Once amid text, once at the last column.
    const std::string script = "ab" + ESC + "[4;3Hcd" + ESC + sequence + "efghijklmnopq" + std::string(70, 'r') + ESC +
                               sequence + "stuvwxyz0123456";
    Reset();
    ClearWindowCalls();
    Em(script);
    const Snapshot whole = Take();
    const Damage repaint = Pending();
    Reset();
    ClearWindowCalls();
    for (char b : script)
      Em(std::string(1, b));
    EXPECT_TRUE(Take() == whole) << sequence;
    // The cells asked for are the same; split, their box is made of several.
    EXPECT_EQ(Pending(), repaint) << sequence;
    // A call that ends in the second one or just after it, whole or cut.
    const size_t second = script.rfind(ESC + sequence);
    for (size_t cut = second; cut <= second + 2 + std::strlen(sequence); cut++) {
      Reset();
      Em(script.substr(0, cut));
      Em(script.substr(cut));
      EXPECT_TRUE(Take() == whole) << sequence << " cut " << cut - second;
    }
  }
}

// Runs are found sixteen and eight bytes at a time: every byte value, at
// places across those blocks, must end a run (or not) as it does alone.
TEST_F(SplitTest, EveryByteEndsARunAsWhenAlone) {
  for (int value = 0; value < 256; value++) {
    for (int at : {0, 7, 15, 16, 20}) {
      for (int tail : {0, 3, 24}) {
        const std::string script = std::string(1 + at, 'a') + static_cast<char>(value) + std::string(tail, 'b');
        Reset();
        Em(script);
        const Snapshot whole = Take();
        Reset();
        for (char b : script)
          Em(std::string(1, b));
        ASSERT_TRUE(Take() == whole) << value << " at " << at << " tail " << tail;
      }
    }
  }
}

TEST_F(EmulatorTest, TabMapIsReadyBeforeTheFirstByte) {
  EXPECT_EQ(scr->tabs[0], 0);
  Em("");
  EXPECT_EQ(scr->tabs[0], 'x');
  EXPECT_EQ(scr->tabs[8], 'x');
  EXPECT_EQ(scr->tabs[9], ' ');
  Em(ESC + "[1;10H" + ESC + "H");
  EXPECT_EQ(scr->tabs[9], 'x');
  Em(ESC + "[g");
  EXPECT_EQ(scr->tabs[9], ' ');
  Em(ESC + "[1;17H" + ESC + "[?g");
  EXPECT_EQ(scr->tabs[16], ' ');
  Em(ESC + "[5g"); // other values: nothing
  EXPECT_EQ(scr->tabs[8], 'x');
  Em(ESC + "[3g");
  EXPECT_EQ(std::count(scr->tabs, scr->tabs + SCREEN_CELLS, ' '), SCREEN_CELLS);
}

TEST_F(EmulatorTest, KeypadModeAndAttributeInCells) {
  Em(ESC + "=");
  EXPECT_EQ(scr->DECPAM, 1);
  Em(ESC + ">");
  EXPECT_EQ(scr->DECPAM, 0);
  Em(ESC + "[7ma" + ESC + "[4mb" + ESC + "[9mc");
  EXPECT_EQ(Row(0)->attrib[0], 0x40);
  EXPECT_EQ(Row(0)->attrib[1], 0x48);
  EXPECT_EQ(Row(0)->attrib[2], 0x48); // bit 8 is not stored in a cell
}

TEST_F(EmulatorTest, SurplusParametersWriteNothingPastTheSixthSlot) {
  const LOGFONT before = scr->lf;
  const HFONT font = scr->ghSelectedFont;
  Em(ESC + "[1;2;3;4;5;6;7777;8888;9999;?;?;?m");
  Em(ESC + "[" + std::string(5000, '?') + "9999999h");
  EXPECT_EQ(std::memcmp(&scr->lf, &before, sizeof before), 0);
  EXPECT_EQ(scr->ghSelectedFont, font);
  EXPECT_LE(scr->parmptr, SCREEN_PARMS);
  EXPECT_GE(scr->parmptr, 0);
}

TEST_F(EmulatorTest, LineFeedInRegionScrollsOnlyTheRegion) {
  FillLetters();
  Em(ESC + "[11;21r" + ESC + "[21;1H\n");
  EXPECT_EQ(Picture(), "ABCDEFGHIJLMNOPQRSTU VWX");
  EXPECT_EQ(scr->y, 20);
  EXPECT_EQ(scr->numlines, 0);
}

TEST_F(EmulatorTest, ScreenfulsFeedTheScrollBack) {
  std::string out;
  for (int i = 0; i < 200; i++)
    out += "line " + std::to_string(i) + "\r\n";
  Em(out);
  EXPECT_EQ(scr->numlines, 149);
  EXPECT_EQ(Cells(22, 0, 8), "line 199_");
  EXPECT_EQ(Cells(0, 0, 8), "line 177_");
  auto *oldest = static_cast<SCREENLINE *>(GlobalLock(scr->buffer_top));
  EXPECT_EQ(std::string(oldest->text, 7), "line 28");
  EXPECT_EQ(oldest->text[7], 0);
  GlobalUnlock(scr->buffer_top);
}

TEST_F(EmulatorTest, RepaintRequests) {
  // A run is one request for the cells written, between the view's return
  // to the live screen and the cursor's new place.
  Em(ESC + "[3;5H");
  ClearWindowCalls();
  scr->Oldx = scr->Oldy = -1;
  Em("hello");
  EXPECT_EQ(Pending(), CellBox(4, 8, 2, 2));
  ASSERT_EQ(WindowCalls().size(), 3u);
  EXPECT_EQ(WindowCalls()[0].kind, WindowCall::ShowLive);
  EXPECT_EQ(WindowCalls()[1].kind, WindowCall::Damage);
  EXPECT_EQ(WindowCalls()[2].kind, WindowCall::Cursor);

  // A cursor move only asks for the cell it leaves.
  ClearWindowCalls();
  scr->Oldx = scr->Oldy = -1;
  Em(ESC + "[10;20H");
  EXPECT_EQ(Pending(), CellBox(9, 9, 2, 2));
  EXPECT_EQ(WindowCalls().back().kind, WindowCall::Cursor);
  EXPECT_EQ(scr->x, 19);
  EXPECT_EQ(scr->y, 9);

  // A line of 81 or more characters repaints up to column 80.
  ClearWindowCalls();
  scr->Oldx = scr->Oldy = -1;
  Em("\r" + std::string(90, 'z'));
  EXPECT_EQ(Pending(), CellBox(0, 80, 9, 9));

  // Runs, cursor moves and an erase on one row, then a run on another, with
  // a scroll waiting for the next paint: one box for them all, moved down
  // by the scroll.
  Em(ESC + "[4;50H");
  ClearWindowCalls();
  scr->Oldx = scr->Oldy = -1;
  scr->scrollCount = 1;
  Em(ESC + "[4;10Hab" + ESC + "[4;30Hcd" + ESC + "[K" + ESC + "[6;3Hxyz");
  EXPECT_EQ(Pending(), CellBox(2, 79, 4, 6));
  scr->scrollCount = 0;

  // An erase to the end of the line from the column past the window's
  // blanks that cell only, which is never shown: nothing to repaint.
  Em(ESC + "[1;1H");
  ClearWindowCalls();
  scr->Oldx = scr->Oldy = -1;
  Em("x" + ESC + "[6;81H" + ESC + "[K");
  EXPECT_EQ(Pending(), CellBox(0, 1, 0, 0));

  // Requests outside an interpreter call go to the window one by one.
  ClearWindowCalls();
  ScreenDraw(scr, 0, 1, 0, 2, "ab");
  ScreenDraw(scr, 5, 3, 0, 1, "c");
  EXPECT_EQ(CountCalls(WindowCall::Damage), 2);
  EXPECT_EQ(Pending(), CellBox(0, 5, 1, 3));
}

// An erase to the end of the line blanks the cell past the last column
// too, which the 81st character of a line writes.
TEST_F(EmulatorTest, EraseInLineReachesThePastColumn) {
  for (const std::string &erase : {ESC + "[K", ESC + "[0K"}) {
    Em(ESC + "[2;1H" + ESC + "[7m" + std::string(81, 'z') + "\r" + ESC + "[3C" + erase + ESC + "[m");
    EXPECT_EQ(Cells(1, 0, 81), "zzz" + std::string(78, ' ') + "_") << erase;
    EXPECT_EQ(Row(1)->attrib[80], 0) << erase;
  }
}

TEST_F(EmulatorTest, BellGoesToTheWindowAndWritesNothing) {
  Em("a\a\ab");
  EXPECT_EQ(CountCalls(WindowCall::Bell), 2);
  EXPECT_EQ(Cells(0, 0, 2), "ab_");
}

TEST_F(EmulatorTest, FailuresDropBytesButKeepState) {
  // The screen cannot be locked: the bytes are lost, the state is kept.
  Em(ESC + "[");
  TestFailLock(1);
  Em("5;5H");
  TestFailLock(0);
  Em("3;3Hq");
  EXPECT_EQ(Cells(2, 2, 2), "q");
  EXPECT_EQ(scr->y, 2);

  // The cursor row cannot be had when a run starts: the rest of the call
  // is dropped.
  Em(ESC + "[H");
  TestFailLock(2); // the screen, then the row's line
  Em("abc" + ESC + "[5;5H");
  TestFailLock(0);
  EXPECT_EQ(Cells(0, 0, 2), "___");
  EXPECT_EQ(scr->x, 0);
  EXPECT_EQ(scr->y, 0);
  EXPECT_EQ(scr->escflg, 0);
  Em("ok");
  EXPECT_EQ(Cells(0, 0, 1), "ok");
}

// No sequence switches insert mode on; set by hand, a run is inserted.
TEST_F(EmulatorTest, InsertModeOpensCellsForTheRun) {
  Em("xyz" + ESC + "[H");
  scr->IRM = 1;
  ClearWindowCalls();
  Em(ESC + "[1mab");
  EXPECT_EQ(Cells(0, 0, 5), "abxyz_");
  EXPECT_EQ(Row(0)->attrib[1], 0x01);
  EXPECT_EQ(Row(0)->attrib[2], 0);
  EXPECT_EQ(scr->x, 2);
  EXPECT_EQ(Pending(), CellBox(0, 79, 0, 0));

  // After an erase and a move on the same row, still inserted.
  Em(ESC + "[1;5H" + ESC + "[K" + ESC + "[1;1Hcd");
  EXPECT_EQ(Cells(0, 0, 7), "cdabxy  ");
}

// Hostile output: random bytes drawn mostly from what sequences are made of,
// in random pieces. The screen must stay whole and the state in bounds.
TEST_F(EmulatorTest, RandomHostOutputKeepsTheScreenWhole) {
  const std::string alphabet = "\x1b\x1b\x1b[[[;;??0123456789999ABCDHJKLMPfgmrhlnq#()78=>EZc\b\t\n\r\a\x7f\x80\xff x";
  std::mt19937 rng(11);
  for (int piece = 0; piece < 4000; piece++) {
    std::string bytes(1 + rng() % 100, ' ');
    for (char &b : bytes)
      b = alphabet[rng() % alphabet.size()];
    Em(bytes);
    ASSERT_TRUE(scr->x >= 0 && scr->x <= scr->maxwidth) << piece;
    ASSERT_TRUE(scr->y >= 0 && scr->y < SCREEN_ROWS) << piece;
    ASSERT_TRUE(scr->top >= 0 && scr->top < scr->bottom && scr->bottom < SCREEN_ROWS) << piece;
    ASSERT_TRUE(scr->escflg >= 0 && scr->escflg <= 5) << piece;
    ASSERT_TRUE(scr->parmptr >= 0 && scr->parmptr <= SCREEN_PARMS) << piece;
    if (piece % 500 == 0) {
      CheckList();
      ASSERT_FALSE(HasFailure()) << piece;
    }
  }
  EXPECT_GT(scr->numlines, 0);
}
