/*
 * Drives the trace facility through its public calls and checks what reaches the log file, the
 * trace window's list and the message box log. The calls share the global wdebug, the settings
 * file and the log folder, so the fixture resets all of them around each of its tests. A typical
 * test writes settings, names the log, starts a session if it needs START and STOP lines or a
 * window, prints, and then reads the log back. Expected sizes are worked out from the stamp, which
 * under configure's default settings is 16 characters, as in "14:03:07.25 1a2b", plus a space.
 */
#include "platform/platform_test.h"
#include "support/trace_log.h"
#include "wdebug/wdebug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

// The characters column of hex-dump rows, joined.
std::string dump_characters(const std::vector<std::string> &rows) {
  // The characters begin at column 57: 7 for the offset and dash, 16 byte columns of 3, and 2
  // spaces. A row that ends before them leaves a marker in the text, so the comparison fails
  // visibly instead of skipping the row.
  std::string text;
  for (const std::string &row : rows)
    text += row.size() > 57 ? row.substr(57) : "<short row>";
  return text;
}

// ddt_dump_line takes a plain function with no context argument, so the rows gather in this shared
// vector. Clear it before each dump, or the rows of the last one stay in front.
std::vector<std::string> rows;
void collect_row(const char *row) {
  rows.push_back(row);
}

std::string list_text(int index) {
  char buf[512] = "";
  SendDlgItemMessage(wdebug.hDBGW, WDEBUG_LIST, LB_GETTEXT, static_cast<WPARAM>(index), BufferParam(buf, sizeof buf));
  return buf;
}

int list_count() {
  return static_cast<int>(SendDlgItemMessage(wdebug.hDBGW, WDEBUG_LIST, LB_GETCOUNT, 0, 0));
}

// Resetting before a test guards against state left by other tests in the program, and resetting
// after it ends the session and removes the logs, so nothing carries over to the next.
class TraceTest : public ::testing::Test {
protected:
  void SetUp() override { reset_trace(); }
  void TearDown() override { reset_trace(); }

  // Log file "c:/tmp/test.out", existing and written, with the given keys
  // of section debug.
  void configure(const std::string &keys) {
    create_log("test.out");
    // The extra keys are appended to the same section, so each must end with its own line feed or
    // it would run into whatever a caller adds behind it.
    write_ini("[debug]\nwdebug_file=1\n" + keys);
    DBGWSetFilename("c:/tmp/test.out");
    DBGWSetFlagsFromIni("debug", "varn.ini");
  }
  std::vector<std::string> lines() { return log_lines("test.out"); }

  // With autoflush off the log stays open between lines, which the Cancel and Flush tests need in
  // order to see it being closed. The assertion leaves only this helper, not the calling test.
  void start_window(const std::string &keys = "") {
    configure("wdebug_window=1\nwdebug_autoflush=0\n" + keys);
    DBGWStart(1);
    ASSERT_NE(wdebug.hDBGW, 0);
  }
};

// The year is printed as the year minus 1900 with at least two digits, so 1997 gives 97 and 2001
// gives 101. The task text brings its own leading space, which is why an empty one leaves no gap.
TEST(Stamp, ShortAndLongForms) {
  struct Case {
    dostime_t time;
    dosdate_t date;
    const char *task;
    int disp_short;
    const char *expected;
  } const cases[] = {
      {{14, 3, 7, 25}, {5, 3, 1997, 0}, "", 1, "14:03:07.25"},
      {{14, 3, 7, 25}, {5, 3, 1997, 0}, " 1a2b", 1, "14:03:07.25 1a2b"},
      {{0, 0, 0, 0}, {5, 3, 1997, 0}, "", 0, "05-Mar-97 00:00:00.00"},
      {{23, 59, 59, 99}, {31, 12, 2001, 0}, " 00ff", 0, "31-Dec-101 23:59:59.99 00ff"},
      {{9, 5, 1, 2}, {1, 1, 1999, 0}, "", 0, "01-Jan-99 09:05:01.02"},
  };
  for (const Case &c : cases) {
    char out[WDEBUG_STAMP_SIZE];
    EXPECT_STREQ(format_stamp(out, sizeof out, c.time, c.date, c.task, c.disp_short), c.expected);
  }
}

TEST_F(TraceTest, LiveStampCarriesTheTaskOnlyWhenAsked) {
  configure("wdebug_stamp_task=0\n");
  EXPECT_TRUE(fits(timestamp(1), "##:##:##.##")) << timestamp(1);
  EXPECT_TRUE(fits(timestamp(0), long_stamp_date() + "##:##:##.##")) << timestamp(0);
  // Without the key the task is stamped, so reading the settings again replaces the earlier 0 with
  // the default instead of keeping it.
  configure("");
  char task[8];
  snprintf(task, sizeof task, " %04x", GetCurrentTask());
  EXPECT_TRUE(fits(timestamp(1), "##:##:##.##" + std::string(task))) << timestamp(1);
  EXPECT_TRUE(fits(timestamp(0), long_stamp_date() + "##:##:##.##" + task)) << timestamp(0);
}

TEST_F(TraceTest, LinesAreAssembledUpToTheLineFeed) {
  configure("");
  // Both line endings must give the same log line: a carriage return from the caller is not
  // doubled by the "\r\n" the log writes.
  DBGWPrintf("one\r\n");
  DBGWPrintf("one\n");
  DBGWPrintf("part %d", 1);
  EXPECT_EQ(lines().size(), 2u) << "a line without line feed waits";
  DBGWPrintf(" and %s\n", "two");
  // DBGWPrintLine takes a finished line and adds no stamp, while the lone line feed after it still
  // makes a stamped, empty line.
  DBGWPrintLine("as given");
  DBGWPrintf("\n");
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(behind_stamp(got[0]), "one");
  EXPECT_EQ(behind_stamp(got[1]), "one");
  EXPECT_EQ(behind_stamp(got[2]), "part 1 and two");
  EXPECT_EQ(got[3], "as given");
  EXPECT_EQ(behind_stamp(got[4]), "");
}

TEST_F(TraceTest, UnstampedLinesWhenStampsAreOff) {
  configure("wdebug_stamp=0\n");
  DBGWPrintf("plain %s\n", "line");
  EXPECT_EQ(lines(), std::vector<std::string>{"plain line"});
}

TEST_F(TraceTest, LineOverTwoHundredCharactersBecomesHexDump) {
  configure("");
  std::string text(250, 'x');
  DBGWPrintf("%s\n", text.c_str());
  std::vector<std::string> got = lines();
  // 16 of stamp, a space, 250 characters and the line feed make 268 bytes: 16 full rows and one of
  // 12.
  ASSERT_EQ(got.size(), 17u);
  for (size_t i = 0; i < got.size(); i++) {
    char offset[32];
    snprintf(offset, sizeof offset, "%04zx - ", i * 16);
    EXPECT_EQ(got[i].substr(0, 7), offset);
  }
  // Stamp, space, the string and the line feed, all of it in the dump.
  EXPECT_EQ(behind_stamp(dump_characters(got)), text + ".");
  // The dump must also empty the line buffer, or the next print would be added behind the text
  // already written.
  EXPECT_STREQ(wdebug.lbuf, "");

  // The line buffer holding exactly 200 characters, line feed included,
  // still makes a plain line; one more makes a dump.
  for (size_t held : {200, 201}) {
    reset_trace();
    configure("");
    // The 2 stands for the space after the stamp and the line feed. With a 16-character stamp, 200
    // held leaves 182 z's and 201 leaves 183, and 201 bytes fill 12 rows and start a 13th.
    std::string fill(held - strlen(timestamp(1)) - 2, 'z');
    DBGWPrintf("%s\n", fill.c_str());
    got = lines();
    ASSERT_EQ(got.size(), held == 200 ? 1u : 13u) << held;
    if (held == 200)
      EXPECT_EQ(behind_stamp(got[0]), fill);
    else
      EXPECT_EQ(behind_stamp(dump_characters(got)), fill + ".");
  }
}

// Bytes 0x20 to 0x7e appear as themselves and the others as dots. Missing bytes are padded with 3
// blanks each, so one byte in a row leaves 15 * 3 = 45 blanks before the 2 spaces. The dash after
// the eighth byte shows only when a ninth follows.
TEST_F(TraceTest, HexDumpRows) {
  unsigned char bytes[17];
  for (int i = 0; i < 17; i++)
    bytes[i] = static_cast<unsigned char>(i);
  const unsigned char edges[] = {0x1f, 0x20, 0x7e, 0x7f, 0xff};
  struct Case {
    const unsigned char *data;
    int len;
    std::vector<std::string> expected;
  } const cases[] = {
      {bytes, 16, {"0000 - 00 01 02 03 04 05 06 07-08 09 0a 0b 0c 0d 0e 0f   ................"}},
      {bytes,
       17,
       {"0000 - 00 01 02 03 04 05 06 07-08 09 0a 0b 0c 0d 0e 0f   ................",
        "0010 - 10 " + std::string(45, ' ') + "  ."}},
      {reinterpret_cast<const unsigned char *>("abc"), 3, {"0000 - 61 62 63 " + std::string(39, ' ') + "  abc"}},
      {edges, 5, {"0000 - 1f 20 7e 7f ff " + std::string(33, ' ') + "  . ~.."}},
      {bytes, 0, {}},
  };
  for (const Case &c : cases) {
    rows.clear();
    ddt_dump_line(c.data, c.len, collect_row);
    EXPECT_EQ(rows, c.expected) << c.len << " bytes";
  }
  EXPECT_EQ(cases[0].expected[0].size(), 73u);
  EXPECT_EQ(cases[2].expected[0].size(), 60u);
}

TEST_F(TraceTest, DumpWritesRowsWithoutStamps) {
  configure("");
  DBGWDump(reinterpret_cast<const unsigned char *>("abc"), 3);
  // A length of 0 writes nothing at all, not even an empty row, so the log holds the first dump
  // alone.
  DBGWDump(reinterpret_cast<const unsigned char *>("abc"), 0);
  EXPECT_EQ(lines(), std::vector<std::string>{"0000 - 61 62 63 " + std::string(39, ' ') + "  abc"});
}

TEST_F(TraceTest, StartAndStopFrameTheSession) {
  configure("");
  DBGWStop(0);
  EXPECT_TRUE(lines().empty()) << "no stop line before a start";

  DBGWStart(1);
  DBGWPrintf("inside\n");
  DBGWStop(0);
  DBGWPrintf("after the stop\n");
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 4u);
  // "START: " and "STOP:  " are both 7 characters, the second padded with an extra space, so the
  // long stamp begins at the same column in each.
  EXPECT_TRUE(got[0].rfind("START: ", 0) == 0 && is_long_stamp(got[0].substr(7))) << got[0];
  EXPECT_EQ(behind_stamp(got[1]), "inside");
  EXPECT_TRUE(got[2].rfind("STOP:  ", 0) == 0 && is_long_stamp(got[2].substr(7))) << got[2];
  EXPECT_EQ(behind_stamp(got[3]), "after the stop");
}

// Only a start can empty the log. Without append the second start drops the first session's three
// lines; with it, all six remain.
TEST_F(TraceTest, AppendDecidesWhetherAStartEmptiesTheLog) {
  struct Case {
    const char *keys;
    std::vector<std::string> expected;
  } const cases[] = {
      {"wdebug_append=0\n", {"START", "second", "STOP"}},
      {"wdebug_append=1\n", {"START", "first", "STOP", "START", "second", "STOP"}},
  };
  for (const Case &c : cases) {
    reset_trace();
    configure(c.keys);
    for (const char *text : {"first", "second"}) {
      DBGWStart(1);
      DBGWPrintf("%s\n", text);
      DBGWStop(0);
    }
    EXPECT_EQ(log_texts("test.out"), c.expected) << c.keys;
  }
}

TEST_F(TraceTest, AutoflushClosesTheLogAfterEachLine) {
  for (int autoflush : {1, 0}) {
    reset_trace();
    configure("wdebug_autoflush=" + std::to_string(autoflush) + "\n");
    DBGWPrintf("line\n");
    // HFILE_ERROR in dbgfd means the log is closed. The line can be read back either way, so an
    // open log does not hold it in a buffer.
    EXPECT_EQ(wdebug.dbgfd == HFILE_ERROR, autoflush == 1) << autoflush;
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(behind_stamp(lines()[0]), "line");
  }
}

TEST_F(TraceTest, TheLogStopsAtItsLimitWithALineSayingSo) {
  configure("wdebug_max_mb=1\nwdebug_autoflush=0\n");
  DBGWStart(1);
  // Each line takes 119 bytes with stamp, space and "\r\n", so 30000 of them come to about 3.5 MB
  // and the limit is met after roughly 8800.
  const std::string text(100, 'x');
  for (int i = 0; i < 30000; i++)
    DBGWPrintf("%s\n", text.c_str());
  DBGWStop(0);
  const std::string stopped = "WDEBUG: the log reached its limit of 1 MB (wdebug_max_mb); nothing more is written";
  std::vector<std::string> got = lines();
  // The closing notice and its line ending may go past the limit, but nothing else may. It is also
  // the last line, so a stop on a full log adds no STOP line.
  EXPECT_LE(std::filesystem::file_size(log_path("test.out")), (1u << 20) + stopped.size() + 2);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), stopped);
  EXPECT_EQ(behind_stamp(got[got.size() - 2]), text);

  // A later session that empties the log writes again; one that appends
  // to a full log adds nothing.
  DBGWStart(1);
  DBGWPrintf("fresh\n");
  DBGWStop(0);
  EXPECT_EQ(log_texts("test.out"), (std::vector<std::string>{"START", "fresh", "STOP"}));
  configure("wdebug_max_mb=1\nwdebug_append=1\n");
  // The dashes alone reach 1 MB, so the log is full whatever it held before, and the next print
  // must find that out from the file's size without a start.
  std::ofstream(log_path("test.out"), std::ios::binary | std::ios::app) << std::string(1u << 20, '-') << "\r\n";
  DBGWPrintf("lost\n");
  EXPECT_EQ(read_log("test.out").find("lost"), std::string::npos);
}

TEST_F(TraceTest, DefaultLogIsWrittenOnlyWhenItExists) {
  // A missing default log is no error: the line is dropped without creating the file, showing a
  // box or setting file_error.
  DBGWPrintf("lost\n");
  EXPECT_FALSE(log_exists("debug.out"));
  create_log("debug.out");
  DBGWPrintf("kept\n");
  std::vector<std::string> got = log_lines("debug.out");
  ASSERT_EQ(got.size(), 1u);
  // No settings have been read here, so the stamp lacks the task that it carries after
  // configure("").
  EXPECT_TRUE(fits(got[0], "##:##:##.## kept")) << got[0];
  EXPECT_TRUE(TestMessageBoxLog().empty());
  EXPECT_EQ(wdebug.file_error, 0);
}

TEST_F(TraceTest, FailedCreationShowsABoxAndEndsFileOutput) {
  create_log("blocker");
  // A path that runs through a regular file cannot be created whatever the user's rights. It must
  // be set after configure, which names test.out.
  const std::string impossible = (log_folder() / "blocker" / "test.out").string();
  configure("wdebug_window=1\n");
  DBGWSetFilename(impossible.c_str());
  DBGWStart(1);
  ASSERT_EQ(TestMessageBoxLog().size(), 1u);
  EXPECT_EQ(TestMessageBoxLog()[0].text, "DBGWOpen: FILE OPEN 1 1 \"" + impossible + "\" FAILED");
  EXPECT_EQ(TestMessageBoxLog()[0].caption, "WDEBUG");
  EXPECT_TRUE(TestMessageBoxLog()[0].type & MB_ICONSTOP);
  EXPECT_EQ(wdebug.file_error, 1);

  // file_error outlasts the failed start, so this one shows no box, yet the window still opens and
  // lists lines.
  DBGWStart(1);
  DBGWPrintf("still listed\n");
  EXPECT_EQ(TestMessageBoxLog().size(), 1u) << "no second box";
  ASSERT_NE(wdebug.hDBGW, 0);
  EXPECT_EQ(behind_stamp(list_text(0)), "still listed");
}

TEST_F(TraceTest, FormattingStaysInsideItsBuffers) {
  configure("");
  struct Case {
    std::string format;
    std::string expected;
  } const cases[] = {
      {std::string(300, 'f'), std::string(159, 'f')},
      {std::string(158, 'a') + "%d\n", std::string(158, 'a')},
      {std::string(157, 'a') + "%ld\n", std::string(157, 'a')},
      {std::string(157, 'a') + "%*d\n", std::string(157, 'a')},
  };
  // The format is cut to 159 characters before it is used. For the second case that leaves 158 a's
  // and a bare "%", and for the last two an unfinished "%l" or "%*", none of which may print
  // anything. The cut also takes the line feed, so a second call ends the line.
  for (const Case &c : cases) {
    DBGWPrintf(c.format.c_str(), 7);
    DBGWPrintf("\n");
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(behind_stamp(lines().back()), c.expected);
  }

  // One call adds at most 1024 characters; the line then goes out as a dump.
  std::string big(5000, 'y');
  reset_trace();
  configure("");
  DBGWPrintf("%s\n", big.c_str());
  std::vector<std::string> got = lines();
  // 16 + 1 + 1024 = 1041 characters make 66 rows. The line feed was cut off with the rest, so no
  // dot closes the text as it does in the shorter dumps.
  EXPECT_EQ(got.size(), (strlen(timestamp(1)) + 1 + 1024 + 15) / 16);
  EXPECT_EQ(behind_stamp(dump_characters(got)), std::string(1024, 'y'));

  // The caption names the file where it lies: here beside the program.
  DBGWSetFilename(std::string(300, 'n').c_str());
  EXPECT_EQ(strlen(wdebug.filename), 255u);
  EXPECT_EQ(std::string(wdebug.caption),
            "WDEBUG: " + (std::filesystem::current_path() / std::string(255, 'n')).string());
}

TEST_F(TraceTest, WindowListsEveryLine) {
  start_window();
  char caption[WDEBUG_CAPTION_SIZE];
  GetWindowText(wdebug.hDBGW, caption, sizeof caption);
  EXPECT_EQ(std::string(caption), "WDEBUG: " + log_path("test.out").string()) << "the file where it lies";
  DBGWPrintf("first\n");
  DBGWPrintLine("second");
  ASSERT_EQ(list_count(), 2);
  EXPECT_EQ(behind_stamp(list_text(0)), "first");
  EXPECT_EQ(list_text(1), "second");

  HWND first = wdebug.hDBGW;
  DBGWStart(1);
  EXPECT_FALSE(IsWindow(first)) << "a start replaces the window";
  // The new window's list is empty, so the START line goes to the log but not to the list.
  EXPECT_EQ(list_count(), 0);
}

TEST_F(TraceTest, WindowSwitches) {
  struct Case {
    const char *keys;
    bool window, minimised;
  } const cases[] = {
      {"wdebug_window=true\n", false, false},
      {"wdebug_window=1\n", true, false},
      {"wdebug_window=1\nwdebug_window_minimise=1\n", true, true},
  };
  for (const Case &c : cases) {
    reset_trace();
    configure(c.keys);
    DBGWStart(1);
    EXPECT_EQ(wdebug.hDBGW != 0, c.window) << c.keys;
    if (wdebug.hDBGW) {
      EXPECT_EQ(IsIconic(wdebug.hDBGW) != 0, c.minimised) << c.keys;
    }
  }
}

// The 20 zero bytes make two rows, so with "a" the list holds three entries and the newest is
// index 2. With autoscroll off nothing is ever selected.
TEST_F(TraceTest, AutoscrollSelectsTheNewestLine) {
  for (int autoscroll : {0, 1}) {
    reset_trace();
    start_window("wdebug_autoscroll=" + std::to_string(autoscroll) + "\n");
    DBGWPrintLine("a");
    EXPECT_EQ(SendDlgItemMessage(wdebug.hDBGW, WDEBUG_LIST, LB_GETCURSEL, 0, 0), autoscroll ? 0 : LB_ERR);
    unsigned char bytes[20] = {};
    DBGWDump(bytes, sizeof bytes);
    ASSERT_EQ(list_count(), 3);
    EXPECT_EQ(SendDlgItemMessage(wdebug.hDBGW, WDEBUG_LIST, LB_GETCURSEL, 0, 0), autoscroll ? 2 : LB_ERR);
  }
}

TEST_F(TraceTest, CancelClosesTheWindowAndFileOutputGoesOn) {
  start_window();
  DBGWPrintf("before\n");
  HWND window = wdebug.hDBGW;
  TestClickButton(window, IDCANCEL);
  EXPECT_EQ(wdebug.hDBGW, 0);
  EXPECT_FALSE(IsWindow(window));
  // Cancel closes the log along with the window although autoflush is off. The next print opens it
  // again without emptying it, and no STOP line is written: the three lines are START, "before"
  // and "after".
  EXPECT_EQ(wdebug.dbgfd, HFILE_ERROR);
  DBGWPrintf("after\n");
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(behind_stamp(got[1]), "before");
  EXPECT_EQ(behind_stamp(got[2]), "after");
}

TEST_F(TraceTest, CloseRequestClosesTheWindow) {
  start_window();
  HWND window = wdebug.hDBGW;
  SendMessage(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(wdebug.hDBGW, 0);
  EXPECT_FALSE(IsWindow(window));
  DBGWPrintf("unlisted\n");
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(behind_stamp(lines().back()), "unlisted");
}

TEST_F(TraceTest, ClearEmptiesTheList) {
  start_window();
  DBGWPrintf("one\n");
  DBGWPrintf("two\n");
  TestClickButton(wdebug.hDBGW, WDEBUG_CLEAR);
  EXPECT_EQ(list_count(), 0);
  DBGWPrintf("three\n");
  EXPECT_EQ(list_count(), 1);
  // START and the three printed lines.
  EXPECT_EQ(lines().size(), 4u) << "the log keeps every line";
}

TEST_F(TraceTest, FlushClosesTheLogAndTheNextLineAppends) {
  start_window();
  DBGWPrintf("one\n");
  ASSERT_NE(wdebug.dbgfd, HFILE_ERROR);
  TestClickButton(wdebug.hDBGW, WDEBUG_FLUSH);
  EXPECT_EQ(wdebug.dbgfd, HFILE_ERROR);
  DBGWPrintf("two\n");
  // The log reopened for this line stays open again, since autoflush is still off.
  EXPECT_NE(wdebug.dbgfd, HFILE_ERROR);
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(behind_stamp(got[1]), "one");
  EXPECT_EQ(behind_stamp(got[2]), "two");
}

TEST_F(TraceTest, HideMinimisesTheWindow) {
  start_window();
  EXPECT_FALSE(IsIconic(wdebug.hDBGW));
  TestClickButton(wdebug.hDBGW, WDEBUG_HIDE);
  EXPECT_TRUE(IsIconic(wdebug.hDBGW));
  // The handle is kept, so hiding, unlike Cancel, leaves the window in place.
  EXPECT_NE(wdebug.hDBGW, 0);
}

} // namespace
