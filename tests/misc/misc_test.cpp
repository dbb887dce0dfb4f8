/*
 * Checks how settings are read from an ini text and how the debug switches taken from them start
 * the program log and the screen log. A test writes its ini with write_ini, then either reads a
 * key back through GETENV or GETENVFLAG, or lets dbginit or ScreenDbgInit act and compares the
 * global switches and the log lines. Those globals and logs outlive a test, so the fixture puts
 * them back first, and tests with several dbginit cases call SetUp again between them.
 */
#include "misc/misc.h"
#include "screen/screen.h"
#include "screen/screen_debug.h"
#include "support/trace_log.h"
#include "varn/connection.h"
#include "wdebug/wdebug.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The reset on both sides matters: a level change can itself log a line, which must not count
    // in the test that follows.
    reset_trace();
    ScreenDbgInit(0);
    reset_trace();
    // With init_done still set, a dbginit(0) would keep the old switches and the ini under test
    // would have no effect.
    init_done = 0;
    dbglev = 0;
    // Starts at 1 so that a test expecting 0 proves dbginit cleared it.
    debug_enabled = 1;
    net_debug = telnet_debug = negotiate_debug = my_ssl_debug = 0;
    INIFILE("varn.ini", "varn");
  }
  void TearDown() override { reset_trace(); }
};

// The whole value has to match, in any letter case: "onward" and "yes please" begin with a true
// word and still give 0, and so does the number 2.
TEST_F(SettingsTest, OnlyTheListedWordsAreTrue) {
  struct Case {
    const char *value;
    int expected;
  } const cases[] = {
      {"ON", 1}, {"on", 1}, {"True", 1}, {"1", 1},  {"ok", 1},     {"YES", 1},
      {"2", 0},  {"0", 0},  {"off", 0},  {"no", 0}, {"onward", 0}, {"yes please", 0},
  };
  for (const Case &c : cases) {
    write_ini(std::string("[varn]\nflag=") + c.value + "\n");
    EXPECT_EQ(GETENVFLAG("flag"), c.expected) << c.value;
  }
  write_ini("[varn]\nother=on\n");
  EXPECT_EQ(GETENVFLAG("flag"), 0) << "missing key";
}

// A non-empty value in [varn] wins, an empty or missing one passes on to [debug], and when neither
// has text the result is null rather than an empty string.
TEST_F(SettingsTest, EmptyValueFallsBackToSectionDebug) {
  struct Case {
    const char *ini;
    const char *expected; // null: not found
  } const cases[] = {
      {"[varn]\nkey=\n[debug]\nkey=on\n", "on"},
      {"[debug]\nkey=yes\n", "yes"},
      {"[varn]\nkey=no\n[debug]\nkey=on\n", "no"},
      {"[varn]\nkey=\n", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    write_ini(c.ini);
    const char *value = GETENV("key");
    if (c.expected)
      EXPECT_STREQ(value, c.expected) << c.ini;
    else
      EXPECT_EQ(value, nullptr) << c.ini;
  }
}

TEST_F(SettingsTest, LongValuesAreCut) {
  write_ini("[varn]\nkey=" + std::string(300, 'v') + "\n");
  const char *value = GETENV("key");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value), std::string(254, 'v'));
}

// A level passed in wins over the ini: level 1 with debug=off gives dbglev 1, and level 3 with no
// switch gives 3. At level 0 the ini decides, where debug=2 is no true word and gives 0.
TEST_F(SettingsTest, DbginitReadsTheSwitches) {
  struct Case {
    const char *ini;
    int level;
    int dbglev, debug_enabled, net_debug;
  } const cases[] = {
      {"[varn]\ndebug=ON\nnet_debug=yes\n[debug]\nwdebug_file=1\n", 0, 1, 1, 1},
      {"[varn]\ndebug=2\nnet_debug=2\n[debug]\nwdebug_file=1\n", 0, 0, 0, 0},
      {"[debug]\ndebug=on\nwdebug_file=1\n", 0, 1, 1, 0},
      {"[varn]\ndebug=\n[debug]\ndebug=1\nnet_debug=on\nwdebug_file=1\n", 0, 1, 1, 1},
      {"[debug]\nwdebug_file=1\n", 3, 3, 1, 0},
      {"[varn]\ndebug=off\n[debug]\nwdebug_file=1\n", 1, 1, 1, 0},
  };
  for (const Case &c : cases) {
    // The previous case left init_done at 1 and perhaps a varn.out, either of which would spoil
    // this one.
    SetUp();
    write_ini(c.ini);
    dbginit(c.level);
    EXPECT_EQ(init_done, 1);
    EXPECT_EQ(dbglev, c.dbglev) << c.ini;
    EXPECT_EQ(debug_enabled, c.debug_enabled) << c.ini;
    EXPECT_EQ(net_debug, c.net_debug) << c.ini;
    // Tracing on starts the program log; off leaves it alone.
    if (c.dbglev)
      EXPECT_EQ(log_texts("varn.out"), std::vector<std::string>{"START"}) << c.ini;
    else
      EXPECT_FALSE(log_exists("varn.out")) << c.ini;
  }
}

TEST_F(SettingsTest, LaterCallsChangeNothingUnlessGivenALevel) {
  write_ini("[debug]\nwdebug_file=1\n");
  dbginit(0);
  EXPECT_EQ(dbglev, 0);
  EXPECT_EQ(debug_enabled, 0);

  // The ini now turns everything on, yet the next level-0 call must not pick it up, since the
  // first call has already settled the switches.
  write_ini("[varn]\ndebug=on\nnet_debug=on\ntelnet_debug=on\nnegotiate_debug=on\nssl_debug=on\n"
            "[debug]\nwdebug_file=1\n");
  dbginit(0);
  EXPECT_EQ(dbglev, 0);
  EXPECT_EQ(net_debug, 0);
  EXPECT_FALSE(log_exists("varn.out"));

  // A level above 0 makes dbginit read the ini again, so the other switches change along with
  // dbglev.
  dbginit(1);
  EXPECT_EQ(dbglev, 1);
  EXPECT_EQ(net_debug, 1);
  EXPECT_EQ(telnet_debug, 1);
  EXPECT_EQ(negotiate_debug, 1);
  EXPECT_EQ(my_ssl_debug, 1);
  EXPECT_EQ(log_texts("varn.out"), std::vector<std::string>{"START"});
  // The file name keeps its DOS spelling, while the caption shows the path on disk.
  EXPECT_STREQ(wdebug.filename, "c:/tmp/varn.out");
  EXPECT_EQ(std::string(wdebug.caption), "WDEBUG: " + log_path("varn.out").string());

  dbginit(0);
  EXPECT_EQ(dbglev, 1) << "a level-0 call does not switch tracing off";
}

TEST_F(SettingsTest, ScreenDebugSwitchReachesTheScreenModule) {
  write_ini("[varn]\nscreen_debug=on\n[debug]\nwdebug_file=1\n");
  dbginit(0);
  EXPECT_EQ(screen_dbglev, 1);
  EXPECT_EQ(log_texts("screen.out"),
            (std::vector<std::string>{"START", "SCREEN.DLL Debug is enabled", "SCREEN DEBUG SWITCHED TO LEVEL 1"}));
  EXPECT_FALSE(log_exists("varn.out"));

  SetUp();
  // With the screen trace off no screen.out is started, so the level line goes to debug.out,
  // created here to receive it.
  create_log("debug.out");
  write_ini("[varn]\nscreen_debug=off\n[debug]\nwdebug_file=1\n");
  dbginit(0);
  EXPECT_EQ(screen_dbglev, 0);
  EXPECT_FALSE(log_exists("screen.out"));
  EXPECT_EQ(log_texts("debug.out"), std::vector<std::string>{"SCREEN DEBUG SWITCHED TO LEVEL 0"});
}

// Going from 0 to 1 writes three lines, going on to 2 just the level line, and ScreenDebugStartup
// adds nothing while the trace is on. After the return to 0 the next switch to 1 writes the three
// again, eight lines in total.
TEST_F(SettingsTest, ScreenLogStartsOnceEachTimeTheTraceIsSwitchedOn) {
  write_ini("[debug]\nwdebug_file=1\nwdebug_append=1\n");
  ScreenDbgInit(1);
  ScreenDbgInit(2);
  ScreenDebugStartup();
  ScreenDbgInit(0);
  ScreenDbgInit(1);
  ScreenDebugStartup();
  EXPECT_EQ(log_texts("screen.out"),
            (std::vector<std::string>{"START", "SCREEN.DLL Debug is enabled", "SCREEN DEBUG SWITCHED TO LEVEL 1",
                                      "SCREEN DEBUG SWITCHED TO LEVEL 2", "SCREEN DEBUG SWITCHED TO LEVEL 0", "START",
                                      "SCREEN.DLL Debug is enabled", "SCREEN DEBUG SWITCHED TO LEVEL 1"}));
}

} // namespace
