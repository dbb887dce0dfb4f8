// The readable trace of suboptions and commands, one line each.
#include "support/session.h"

namespace {

// '<' gives a line that begins with RCVD and '>' one that begins with SENT. The data leaves out
// the leading IAC SB, which the trace prints by itself.
struct SubCase {
  char direction;
  std::string data; // from the option code on, with IAC SE for '<' and '>'
  const char *line;
};

const std::string END = bytes({IAC, SE});

TEST(PrintsubTest, OneLinePerSuboption) {
  TestPlatformInit();
  // The last two bytes are always taken as the terminator, so the two cases without END report
  // them as wrong and leave them out of the body. Surplus bytes appear between question marks, as
  // the 7 after NAWS 0 80 does. LINEMODE SLC is read in threes, with 255 255 standing for one 255:
  // 18, 0x03, 255 is a full group and the final 1 is left over. ENVIRON prints control bytes in
  // octal, so 9 becomes 011.
  const SubCase cases[] = {
      {'<', bytes({24, 0}) + "vt100" + END, "RCVD IAC SB TERMINAL-TYPE IS \"vt100\""},
      {'<', bytes({24, 253}) + END, "RCVD IAC SB TERMINAL-TYPE - unknown qualifier 253 (0xfd)."},
      {'<', bytes({24}) + END, "RCVD IAC SB TERMINAL-TYPE (empty suboption?]"},
      {'<', bytes({35, 1}) + END, "RCVD IAC SB X-DISPLAY-LOCATION SEND"},
      {'<', bytes({32, 0}) + "9600,9600" + END, "RCVD IAC SB TERMINAL-SPEED IS 9600,9600"},
      {'<', bytes({32, 4, 7}) + END, "RCVD IAC SB TERMINAL-SPEED 4 (unknown) ?7?"},
      {'<', bytes({33, 1, 9}) + END, "RCVD IAC SB TOGGLE-FLOW-CONTROL ON ?9?"},
      {'<', bytes({33}) + END, "RCVD IAC SB TOGGLE-FLOW-CONTROL (empty suboption?]"},
      {'<', bytes({31, 0, 80}) + END, "RCVD IAC SB NAWS 0 80 (80)"},
      {'<', bytes({31, 0, 80, 7}) + END, "RCVD IAC SB NAWS 0 80 (80) ?7?"},
      {'<', bytes({31, 1, 0, 0, 24, 5}) + END, "RCVD IAC SB NAWS 1 0 (256) 0 24 (24) ?5?"},
      {'<', bytes({31, 9}) + END, "RCVD IAC SB NAWS ?9?"},
      {'<', bytes({200, 1, 2}) + END, "RCVD IAC SB 200 (unknown) 1 2"},
      {'<', bytes({0, 1}) + END, "RCVD IAC SB BINARY (unknown) 1"},
      {'>', bytes({37, 0, 7, 0, 1}) + END, "SENT IAC SB AUTHENTICATION IS 7 CLIENT|ONE-WAY START "},
      {'<', bytes({37, 2, 7, 0, 2}) + END, "RCVD IAC SB AUTHENTICATION REPLY 7 CLIENT|ONE-WAY ACCEPT "},
      {'<', bytes({37, 2, 3, 3, 5, 6}) + END, "RCVD IAC SB AUTHENTICATION REPLY SPX SERVER|MUTUAL 5 6"},
      {'<', bytes({37, 0, 7}) + END, "RCVD IAC SB AUTHENTICATION IS 7 (partial suboption?]"},
      {'<', bytes({37, 1, 2, 0, 7}) + END,
       "RCVD IAC SB AUTHENTICATION SEND KERBEROS_V5 CLIENT|ONE-WAY 7 (partial suboption?]"},
      {'<', bytes({37, 3, 'j', 'o'}) + END, "RCVD IAC SB AUTHENTICATION NAME \"jo\""},
      {'<', bytes({37, 9, 4}) + END, "RCVD IAC SB AUTHENTICATION ?4?"},
      {'<', bytes({34, 1, 0x03}) + END, "RCVD IAC SB LINEMODE MODE EDIT|TRAPSIG"},
      {'<', bytes({34, 1, 0x24, 9}) + END, "RCVD IAC SB LINEMODE MODE ACK (0x24) ?0x9?"},
      {'<', bytes({34, 1}) + END, "RCVD IAC SB LINEMODE MODE (no mode?]"},
      {'<', bytes({34, 3, 3, 0x62, 3, 18, 0x03, 255, 255, 1}) + END,
       "RCVD IAC SB LINEMODE SLC IP VARIABLE|FLUSHIN|FLUSHOUT 3; 18 DEFAULT 255; ?1?"},
      {'<', bytes({34, DO, 2, 0xab}) + END, "RCVD IAC SB LINEMODE DO Forward Mask ab"},
      {'<', bytes({34, WILL, 5, 1}) + END, "RCVD IAC SB LINEMODE WILL 5 (unknown) 1"},
      {'<', bytes({34, 7, 1}) + END, "RCVD IAC SB LINEMODE 7 (unknown) 1"},
      {'<', bytes({5, 1, 3}) + END, "RCVD IAC SB STATUS SEND ?3?"},
      {'<', bytes({39, 0, 1, 'U', 0, 'j', 'o', 2, 9}) + END, "RCVD IAC SB ENVIRON IS VAR \"U\" VALUE \"jo\" ESC 011 "},
      {'<', bytes({39, 1, 1, 'X'}) + END, "RCVD IAC SB ENVIRON SEND 001 \"X\""},
      {'<', bytes({24, 1, 'a', 'b'}), "RCVD IAC SB (terminated by 97 98, not IAC SE!) TERMINAL-TYPE SEND"},
      {'<', bytes({24, 1, IAC, DO}), "RCVD IAC SB (terminated by IAC DO, not IAC SE!) TERMINAL-TYPE SEND"},
  };
  for (const SubCase &c : cases) {
    // A new log for each case, so that the comparison with a one-line list also catches a stray
    // second line.
    TraceLog trace;
    trace.begin();
    // The length is passed separately because the data holds zero bytes, which would end a C
    // string early.
    printsub(c.direction, reinterpret_cast<const unsigned char *>(c.data.data()), static_cast<int>(c.data.size()));
    EXPECT_EQ(trace.lines(), std::vector<std::string>{c.line});
  }
}

TEST(PrintsubTest, StatusReportNestsSuboptions) {
  TestPlatformInit();
  TraceLog trace;
  trace.begin();
  // Inside a status report a nested suboption ends at a single SE, and a doubled SE stands for one
  // data byte of 240. The NAWS body is therefore 0 80 240 24, and its second number is 240 * 256 +
  // 24 = 61464. The 7 after the nested SE belongs to no command and gets a line of its own.
  const std::string report = bytes({5, 0, WILL, 1, DO, 200, SB, 31, 0, 80, SE, SE, 24, SE, 7}) + END;
  printsub('<', reinterpret_cast<const unsigned char *>(report.data()), static_cast<int>(report.size()));
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"RCVD IAC SB STATUS IS", " WILL ECHO", " DO 200",
                                                     " SB NAWS 0 80 (80) 240 24 (61464) SE", " 7"}));
}

TEST(PrintoptionTest, CommandsByName) {
  TestPlatformInit();
  // With IAC as the command, the third value is itself a telnet command, so AYT is named as one.
  // With DO, WILL or WONT it is an option code. Values without a name, such as 77, or a command of
  // 12, are printed as plain numbers.
  struct {
    const char *direction;
    int cmd, option;
    const char *line;
  } cases[] = {
      {"RCVD", IAC, AYT, "RCVD IAC AYT"},         {"RCVD", IAC, 7, "RCVD IAC 7"},
      {"SENT", DO, 37, "SENT DO AUTHENTICATION"}, {"RCVD", WILL, 255, "RCVD WILL EXOPL"},
      {"RCVD", WONT, 77, "RCVD WONT 77"},         {"RCVD", 12, 34, "RCVD 12 34"},
  };
  for (const auto &c : cases) {
    TraceLog trace;
    trace.begin();
    printoption(c.direction, c.cmd, c.option);
    EXPECT_EQ(trace.lines(), std::vector<std::string>{c.line});
  }
}

} // namespace
