// The telnet engine over a real loopback socket: bytes in, fed whole and
// split at every position, against the bytes the terminal gets, the bytes
// that go out on the socket, the option state and the RCVD/SENT trace.
#include "support/session.h"

#include "auth/auth.h"
#include "misc/misc.h"

#include <functional>

namespace {

// Cases are filled by position, and the members with defaults may be left off the end. A case that
// sets split_invariant therefore has to spell out setup and check, with nullptr where there is
// none.
struct EngineCase {
  const char *name;
  std::string input;
  std::string screen;                 // to the terminal
  std::string sent;                   // answers on the socket
  // Compared as a complete list, so an unexpected extra line fails the case; also only asks that
  // its lines are present.
  std::vector<std::string> trace;     // the RCVD/SENT lines, in order
  std::vector<std::string> also = {}; // further trace lines that must be there
  std::function<void()> setup = {};   // option state before the input
  std::function<void()> check = {};   // option state after it
  // False drops just the screen comparison for split runs; answers and trace must match all the
  // same. With echo refused, "a\r\nb" read whole gives "a\nb", but split after the CR it gives
  // "a\r\nb", because the CR has been delivered before the LF is seen.
  bool split_invariant = true;        // the same whatever the reads' boundaries
};

// Puts the engine in the state a WONT ECHO from the peer would leave, in which CR LF within one
// read becomes LF alone.
void refuse_echo() {
  wontoption(TELOPT_ECHO);
}
// Sets the wanted bit directly, without any negotiation on the wire, and keeps the option's other
// bits.
void want_binary() {
  options[TELOPT_BINARY] |= HIS_WANT_DO;
}
// Both have to be cleared. With the request still counted as outstanding, WILL ECHO would pass for
// the reply to the DO sent by telinit() and draw no answer.
void forget_echo_request() {
  options[TELOPT_ECHO] = 0;
  do_dont_resp[TELOPT_ECHO] = 0;
}

// Width and height are two bytes each, high byte first: 0 80 is 80 columns and 0 24 is 24 rows.
// The number in parentheses in the trace is the combined value.
const std::string naws_report = bytes({IAC, SB, 31, 0, 80, 0, 24, IAC, SE});
const std::string naws_trace = "SENT IAC SB NAWS 0 80 (80) 0 24 (24)";

// Each case starts from the state telinit() leaves: ECHO and SUPPRESS GO AHEAD requested, NAWS
// off. That is why WILL ECHO normally needs no answer. TIMING MARK keeps no state, so each DO is
// answered, while a repeated DO NAWS brings only another report. In the doubled IAC case the body
// is 1 2 255 3, hence 1 * 256 + 2 = 258 and 255 * 256 + 3 = 65283.
std::vector<EngineCase> engine_cases() {
  return {
      {"text", "hello", "hello", "", {}, {}},
      {"doubled IAC is one 255", bytes({'a', IAC, IAC, 'b'}), bytes({'a', 255, 'b'}), "", {}, {}},
      {"CR NUL gives CR", bytes({'a', '\r', 0, 'b'}), "a\rb", "", {}, {}},
      {"CR LF passes while echo is wanted", "a\r\nb", "a\r\nb", "", {}, {}},
      {"CR then other byte", "a\rb", "a\rb", "", {}, {}},
      {"CR LF gives LF once echo is refused", "a\r\nb", "a\nb", "", {}, {}, refuse_echo, nullptr, false},
      {"CR NUL under BINARY", bytes({'\r', 0}), bytes({'\r', 0}), "", {}, {}, want_binary},
      {"NUL is data unless it follows a CR",
       bytes({'a', 0, 'b', '\r', '\r', 0, 'c', 0}),
       bytes({'a', 0, 'b', '\r', '\r', 'c', 0}),
       "",
       {},
       {}},
      {"CR before IAC IAC", bytes({'a', '\r', IAC, IAC, '\r', '\n'}), bytes({'a', '\r', 255, '\r', '\n'}), "", {}, {}},
      {"NUL, CR and CR LF once echo is refused",
       bytes({'a', 0, '\r', 'b', '\r', 0, 'c', '\r', '\n', 'd', '\r', IAC, IAC}),
       bytes({'a', 0, '\r', 'b', '\r', 'c', '\n', 'd', '\r', 255}),
       "",
       {},
       {},
       refuse_echo,
       nullptr,
       false},
      {"lines once echo is refused",
       "one\r\ntwo\r\n\r\nx\r" + bytes({0}) + "y\rz\r" + bytes({IAC, IAC}) + "\r\nend",
       "one\ntwo\n\nx\ry\rz\r" + bytes({255}) + "\nend",
       "",
       {},
       {},
       refuse_echo,
       nullptr,
       false},
      {"NOP GA AYT only traced",
       bytes({'x', IAC, NOP, IAC, GA, IAC, AYT, 'y'}),
       "xy",
       "",
       {"RCVD IAC NOP", "RCVD IAC GA", "RCVD IAC AYT"},
       {}},
      {"unknown command byte", bytes({IAC, 200}), "", "", {"RCVD IAC 200"}, {}},
      {"data mark keeps the data",
       bytes({'a', IAC, DMARK, 'b'}),
       "ab",
       "",
       {"RCVD IAC DMARK"},
       {"Unimplemented settimer() called"}},
      {"WILL ECHO answers our DO",
       bytes({IAC, WILL, 1}),
       "",
       "",
       {"RCVD WILL ECHO"},
       {"Unimplemented SetIn3270() called"},
       nullptr,
       [] { EXPECT_EQ(options[TELOPT_ECHO], HIS_WANT_DO | HIS_STATE_DO); }},
      {"WONT ECHO ends the wanted echo",
       bytes({IAC, WONT, 1}),
       "",
       "",
       {"RCVD WONT ECHO"},
       {},
       nullptr,
       [] { EXPECT_EQ(options[TELOPT_ECHO], 0); }},
      {"unasked WILL ECHO is accepted",
       bytes({IAC, WILL, 1}),
       "",
       bytes({IAC, DO, 1}),
       {"RCVD WILL ECHO", "SENT DO ECHO"},
       {"Unimplemented settimer() called", "Unimplemented setconnmode() called"},
       forget_echo_request},
      {"DO TIMING MARK twice",
       bytes({IAC, DO, 6, IAC, DO, 6}),
       "",
       bytes({IAC, WILL, 6, IAC, WILL, 6}),
       {"RCVD DO TIMING MARK", "SENT WILL TIMING MARK", "RCVD DO TIMING MARK", "SENT WILL TIMING MARK"},
       {},
       nullptr,
       [] { EXPECT_EQ(options[TELOPT_TM], 0); }},
      {"WILL TIMING MARK",
       bytes({IAC, WILL, 6}),
       "",
       "",
       {"RCVD WILL TIMING MARK"},
       {},
       nullptr,
       [] { EXPECT_EQ(options[TELOPT_TM], 0); }},
      {"NAWS: offer, report, report again, off, on again",
       bytes({IAC, DO, 31, IAC, DO, 31, IAC, DONT, 31, IAC, DO, 31}),
       "",
       bytes({IAC, WILL, 31}) + naws_report + naws_report + bytes({IAC, WONT, 31, IAC, WILL, 31}) + naws_report,
       {"RCVD DO NAWS", "SENT WILL NAWS", naws_trace, "RCVD DO NAWS", naws_trace, "RCVD DONT NAWS", "SENT WONT NAWS",
        "RCVD DO NAWS", "SENT WILL NAWS", naws_trace},
       {}},
      {"refused options",
       bytes({IAC, DO, 24, IAC, DO, 32, IAC, DO, 33, IAC, DO, 39, IAC, DO, 1}),
       "",
       bytes({IAC, WONT, 24, IAC, WONT, 32, IAC, WONT, 33, IAC, WONT, 39, IAC, WONT, 1}),
       {"RCVD DO TERMINAL TYPE", "SENT WONT TERMINAL TYPE", "RCVD DO TSPEED", "SENT WONT TSPEED", "RCVD DO LFLOW",
        "SENT WONT LFLOW", "RCVD DO ENVIRON", "SENT WONT ENVIRON", "RCVD DO ECHO", "SENT WONT ECHO"},
       {"Unimplemented setcommandmode() called"}},
      {"DO LINEMODE",
       bytes({IAC, DO, 34}),
       "",
       bytes({IAC, WONT, 34}),
       {"RCVD DO LINEMODE", "SENT WONT LINEMODE"},
       {"Unimplemented slc_init() called"}},
      {"DO XDISPLOC",
       bytes({IAC, DO, 35}),
       "",
       bytes({IAC, WONT, 35}),
       {"RCVD DO XDISPLOC", "SENT WONT XDISPLOC"},
       {"Unimplemented env_getvalue(DISPLAY) called"}},
      {"WILL of unwanted options",
       bytes({IAC, WILL, 34, IAC, WILL, 24, IAC, WILL, 200}),
       "",
       bytes({IAC, DONT, 34, IAC, DONT, 24, IAC, DONT, 200}),
       {"RCVD WILL LINEMODE", "SENT DONT LINEMODE", "RCVD WILL TERMINAL TYPE", "SENT DONT TERMINAL TYPE",
        "RCVD WILL 200", "SENT DONT 200"},
       {}},
      {"AUTHENTICATION on and off",
       bytes({IAC, DO, 37, IAC, DONT, 37}),
       "",
       bytes({IAC, WILL, 37, IAC, WONT, 37}),
       {"RCVD DO AUTHENTICATION", "SENT WILL AUTHENTICATION", "RCVD DONT AUTHENTICATION", "SENT WONT AUTHENTICATION"},
       {}},
      {"suboption closed by a command",
       bytes({IAC, SB, 24, 1, IAC, DO, 1}),
       "",
       bytes({IAC, WONT, 1}),
       {"In SUBOPTION processing, RCVD IAC DO", "RCVD IAC SB (terminated by IAC DO, not IAC SE!) TERMINAL-TYPE SEND",
        "RCVD DO ECHO", "SENT WONT ECHO"},
       {}},
      {"doubled IAC inside a suboption",
       bytes({IAC, SB, 31, 1, 2, IAC, IAC, 3, IAC, SE}),
       "",
       "",
       {"RCVD IAC SB NAWS 1 2 (258) 255 3 (65283)"},
       {}},
      {"empty suboption leaves its line open",
       bytes({IAC, SB, IAC, SE}),
       "",
       "",
       {"RCVD IAC SB (Empty suboption?]Unimplemented SetIn3270() called"},
       {}},
      {"terminal type asked: traced only",
       bytes({IAC, SB, 24, 1, IAC, SE}),
       "",
       "",
       {"RCVD IAC SB TERMINAL-TYPE SEND"},
       {}},
      {"window size from the peer: traced only",
       bytes({IAC, SB, 31, 0, 80, 0, 24, IAC, SE}),
       "",
       "",
       {"RCVD IAC SB NAWS 0 80 (80) 0 24 (24)"},
       {}},
      {"AUTHENTICATION SEND before WILL AUTHENTICATION: traced only",
       bytes({IAC, SB, 37, 1, 7, 0, IAC, SE}),
       "",
       "",
       {"RCVD IAC SB AUTHENTICATION SEND 7 CLIENT|ONE-WAY "},
       {}},
      {"AUTHENTICATION without subcommand",
       bytes({IAC, SB, 37, IAC, SE}),
       "",
       "",
       {"RCVD IAC SB AUTHENTICATION (empty suboption?]"},
       {}},
  };
}

class EngineTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Input comes from feed() instead of socket events, so the test alone decides where one read
    // ends and the next begins.
    session().drive = false;
  }
  // A fresh engine: the telnet start, whose nine bytes are taken off the wire.
  void restart() {
    telinit(con);
    // Left on the wire, the opening would stand in front of the answers that each case compares.
    ASSERT_EQ(peer_take(kTelnetOpening.size()), kTelnetOpening);
  }
};

TEST_F(EngineTest, TableOfInputsWholeAndSplitAtEveryPosition) {
  for (const EngineCase &c : engine_cases()) {
    // Split 0 stands for the whole input; from 1 on, both parts hold at least one byte. A
    // three-byte input thus runs three times: whole, 1 + 2 and 2 + 1. An empty input would not run
    // at all.
    for (size_t split = 0; split < c.input.size(); split++) {
      SCOPED_TRACE(std::string(c.name) + (split ? ", split at " + std::to_string(split) : ", whole"));
      // Options, parser state and request counts carry over from one input to the next, so each
      // run needs a fresh start.
      restart();
      if (c.setup)
        c.setup();
      session().screen.clear();
      // Begun after the restart and setup, so their SENT lines stay out of the comparison.
      trace.begin();
      if (split) {
        feed(c.input.substr(0, split));
        feed(c.input.substr(split));
      } else {
        feed(c.input);
      }
      // Only the screen may depend on where the reads end. The checks that follow apply to split
      // runs too.
      if (split == 0 || c.split_invariant) {
        EXPECT_EQ(session().screen, c.screen);
      }
      EXPECT_EQ(peer_take_all(c.sent.size(), split ? 0 : 30), c.sent);
      EXPECT_EQ(trace.traffic(), c.trace);
      for (const std::string &line : c.also)
        EXPECT_TRUE(trace.has(line)) << line;
      if (c.check)
        c.check();
    }
  }
}

TEST_F(EngineTest, CarriageReturnEndingAReadMeetsItsPartnerInTheNext) {
  restart();
  refuse_echo(); // within one read CR LF would be LF alone
  feed("a\r");
  EXPECT_EQ(session().screen, "a\r");
  // The CR has already gone to the terminal, but the state remembers it so that the next read can
  // still drop a NUL behind it.
  EXPECT_EQ(con->telrcv_state, TELRCV_CR);
  feed("\nb\r");
  // bytes() is needed because a NUL would end a string literal. This NUL completes the CR from the
  // previous read and is dropped, giving "b\rc"; the LF before it was kept, as its CR could no
  // longer be taken back.
  feed(bytes({0, 'c'}));
  EXPECT_EQ(session().screen, "a\r\nb\rc");
}

TEST_F(EngineTest, TelnetStartSendsThreeRequestsInOneWrite) {
  for (int ssl : {0, 1}) {
    SCOPED_TRACE(ssl);
    con->ssl_enabled = static_cast<int16_t>(ssl);
    // A value with every low bit set shows that telinit() resets the option instead of building on
    // what it finds.
    options[TELOPT_NAWS] = 0xFF; // whatever the previous session left
    trace.begin();
    // Makes NETWRITE() log its calls, so the number of writes can be counted; the bytes on the
    // wire alone would not reveal whether they left in one piece.
    net_debug = 1;
    telinit(con);
    net_debug = 0;
    EXPECT_EQ(peer_take_all(kTelnetOpening.size()), kTelnetOpening);
    int writes = 0;
    for (const std::string &line : trace.lines())
      if (line.rfind("NETWRITE(", 0) == 0) {
        writes++;
        // Three requests of three bytes each: 9 bytes asked for and 9 written.
        EXPECT_TRUE(TraceLog::is_call(line, "NETWRITE", 9, 9)) << line;
      }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(trace.traffic(),
              (std::vector<std::string>{"SENT DO ECHO", "SENT DO SUPPRESS GO AHEAD", "SENT WILL NAWS"}));
    EXPECT_EQ(options[TELOPT_ECHO], HIS_WANT_DO);
    EXPECT_EQ(options[TELOPT_SGA], HIS_WANT_DO);
    EXPECT_EQ(options[TELOPT_NAWS], 0); // the offer is sent as an answer
    // One bit is set in the run that wants SSL, the same run that traces support for type 7;
    // without SSL the mask must be back at 0.
    EXPECT_EQ(i_support, ssl ? 0x40 : 0);
    EXPECT_EQ(trace.has(">>>TELNET: I support auth type 7 0"), ssl == 1);
  }
}

TEST_F(EngineTest, SuboptionBodyIsCutAt254Bytes) {
  restart();
  trace.begin();
  std::string body(299, 'a');
  feed(bytes({IAC, SB, 24}) + body + bytes({IAC, SE}));
  // The option code and 299 letters make 300 bytes, of which 254 count as the body. The closing
  // IAC SE finds no room, so the trace meets two letters, 97 97, where it looks for the
  // terminator.
  EXPECT_EQ(subend - subbuffer, 254);
  EXPECT_EQ(trace.traffic(),
            (std::vector<std::string>{
                "RCVD IAC SB (terminated by 97 97, not IAC SE!) TERMINAL-TYPE - unknown qualifier 97 (0x61)."}));
  // The machine is back in the data state: later text reaches the screen.
  feed("after");
  EXPECT_EQ(session().screen, "after");
}

TEST_F(EngineTest, FullBuffersFlushBeforeTheNextByte) {
  restart();
  session().screen.clear();
  // Exactly fills the buffer. Filling it must not flush; the flush comes with the next byte, which
  // then becomes the first of the emptied buffer.
  for (int i = 0; i < TTY_DATA_SIZE; i++)
    TTYADD('a' + i % 26);
  EXPECT_EQ(session().tty_calls, 0);
  TTYADD('!');
  EXPECT_EQ(session().tty_calls, 1);
  EXPECT_EQ(session().screen.size(), static_cast<size_t>(TTY_DATA_SIZE));
  EXPECT_EQ(tty_data_count, 1);
  // Delivers the one byte left over, which would otherwise wait for the buffer to fill again.
  TTYPROCESSINPUT();
  EXPECT_EQ(session().screen.size(), static_cast<size_t>(TTY_DATA_SIZE + 1));
  EXPECT_EQ(session().screen.back(), '!');

  std::string expected;
  for (int i = 0; i < NET_DATA_SIZE; i++) {
    NETADD('A' + i % 26);
    // The repeating alphabet makes a lost or reordered byte visible, which a run of one letter
    // would hide.
    expected.push_back(static_cast<char>('A' + i % 26));
  }
  // Nothing may be on the wire yet, although the buffer is full to the last byte.
  EXPECT_EQ(peer_rest(20), "");
  NETADD('?');
  EXPECT_EQ(peer_take(NET_DATA_SIZE), expected);
  EXPECT_EQ(net_data_count, 1);
  // The result tells whether anything was pending: 1 for the single '?', then 0 once the buffer is
  // empty.
  EXPECT_EQ(NETPROCESSOUTPUT(), 1);
  EXPECT_EQ(peer_take(1), "?");
  EXPECT_EQ(NETPROCESSOUTPUT(), 0);
}

TEST_F(EngineTest, NullConnectionIsRefused) {
  // The data and length are valid, so the null connection is the only reason for the -1.
  EXPECT_EQ(telrcv(nullptr, reinterpret_cast<const unsigned char *>("x"), 1), -1);
  EXPECT_TRUE(trace.has("telrcv: connection NUL"));
}

TEST_F(EngineTest, ByteStreamFromThePeerThroughSocketEvents) {
  // Undoes the setting from SetUp(), since here the engine has to be fed by the socket events
  // themselves.
  session().drive = true;
  restart();
  session().screen.clear();
  // WILL 1 and WILL 3 confirm the ECHO and SUPPRESS GO AHEAD requests from the opening, so they
  // draw no answer; only DO NAWS does, with 3 bytes of WILL and a 9-byte report.
  peer_send(bytes({IAC, DO, 31}) + "login: " + bytes({IAC, WILL, 1, IAC, WILL, 3}) + "\r\n");
  EXPECT_EQ(peer_take(3 + naws_report.size()), bytes({IAC, WILL, 31}) + naws_report);
  // "login: " is 7 bytes and CR LF adds 2. The CR survives because echo is still wanted.
  ASSERT_TRUE(TestPumpUntil([] { return session().screen.size() >= 9; }, 5000));
  EXPECT_EQ(session().screen, "login: \r\n");
  EXPECT_EQ(options[TELOPT_ECHO], HIS_WANT_DO | HIS_STATE_DO);
  EXPECT_EQ(options[TELOPT_SGA], HIS_WANT_DO | HIS_STATE_DO);
}

} // namespace
