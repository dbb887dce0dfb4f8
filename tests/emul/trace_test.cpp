// The screen trace: with the switch on, the interpreter and the editing
// operations name what they do, and the line dump shows the rows.
#include "support/terminal_fixture.h"
#include "support/trace_log.h"

class ScreenTraceTest : public TerminalTest {
protected:
  size_t logStart = 0;

  void SetUp() override {
    TerminalTest::SetUp();
    // With tracing not started, lines go to this file when it exists. The
    // facility keeps it open, so each test reads only what it added.
    if (!log_exists("debug.out"))
      create_log("debug.out");
    logStart = read_log("debug.out").size();
    screen_dbglev = 1;
  }
  void TearDown() override {
    screen_dbglev = 0;
    ScreenDumpSwitch = 0;
    TerminalTest::TearDown();
  }
  std::string Log() { return read_log("debug.out").substr(logStart); }
};

TEST_F(ScreenTraceTest, SequencesAndOperationsAreTraced) {
  const std::string esc = "\x1b";
  Em(esc + "[3;4Hab" + esc + "[2;5r" + esc + "[2J" + esc + "[K" + esc + "[1J" + esc + "[2M" + esc + "[7P" + esc + "Z" +
     esc + "[9f");
  const std::string log = Log();
  const char *expected[] = {
      "ESC-H CUP 3 4",
      "[x=3 len=2 c=ab]",
      "ESC[r (DECSTBM) region 2 5",
      "NEWREGION: top=1,bot=4",
      "ESC-J 2 erase in display",
      "ScreenEraseScreen",
      "ESC-K -1 erase in line",
      "[EraseEOL:0]",
      "[Screen Erase to Position- Not Implemented!]",
      "ESC-M 2 delete n lines from current line",
      "ScreenDelLines: n=2 s=-1",
      "ESC-P (DCH) 7 delete n chars from cursor to leff",
      "Screen Send Ident- Not implemented! ",
      "ESC-f HVP 9 -1",
  };
  for (const char *line : expected)
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
}

TEST_F(ScreenTraceTest, DumpShowsTheRowsWithinTheirCells) {
  ScreenDumpSwitch = 1;
  // A row whose 133 cells are all written has no terminator of its own.
  Em(std::string(90, 'q'));
  std::fill(Row(1)->text, Row(1)->text + SCREEN_CELLS, 'r');
  Em("");
  const std::string log = Log();
  EXPECT_NE(log.find("ScreenDebugDump:ScreenEm START"), std::string::npos);
  EXPECT_NE(log.find("ScreenDebugDump:ScreenEm END"), std::string::npos);
  EXPECT_NE(log.find("cursor=80,0 buffer: "), std::string::npos);
  EXPECT_NE(log.find(" str=" + std::string(81, 'q') + "\r\n"), std::string::npos);
  EXPECT_NE(log.find(" str=" + std::string(SCREEN_CELLS, 'r') + "\r\n"), std::string::npos);
  EXPECT_EQ(log.find("BAD PREV"), std::string::npos);
  EXPECT_EQ(ScreenDebugDump(scr, "direct"), 0);
  ScreenDumpSwitch = 0;
  EXPECT_EQ(ScreenDebugDump(scr, "off"), -1);
}
