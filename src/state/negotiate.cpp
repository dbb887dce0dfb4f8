// Option negotiation: the state of every option on both sides, the client's
// requests, its answers to the peer, and the window-size report.
#include "state/telnet.h"

#include "intern/intern.h"
#include "wdebug/wdebug.h"

// Decides which telnet options are on for each side and when a command needs an answer. An
// option's flag byte holds, for each direction, a WANT bit (what this side last settled on) and a
// STATE bit (what the peer last said), and the two arrays after it count requests still
// unanswered. The send functions open a request when init is nonzero. The four functions for
// incoming commands first count an answer off, then reply only if the command contradicts the WANT
// bit, so two agreeing sides do not confirm each other forever.
unsigned char options[256];
unsigned char do_dont_resp[256];
unsigned char will_wont_resp[256];

namespace {

constexpr int TERMINAL_WIDTH = SCREEN_COLUMNS;
constexpr int TERMINAL_HEIGHT = SCREEN_ROWS;

void send_command(int cmd, int option) {
  NET2ADD(IAC, cmd);
  NETADD(option);
  printoption("SENT", cmd, option);
}

// Counts an incoming answer off the requests still outstanding; true when
// none remains, so that the command is to be acted on.
bool count_off(unsigned char *resp, int option, bool second) {
  // With second set, the command repeats the state already recorded and takes off two requests, so
  // 2 drops to 0. The inner test keeps a count of 1 from going below 0 and wrapping to 255.
  if (resp[option]) {
    --resp[option];
    if (resp[option] && second)
      --resp[option];
  }
  return resp[option] == 0;
}

} // namespace

void send_do(int option, int init) {
  // A nonzero init opens a request, unless the option is already wanted, or already on with
  // nothing outstanding. With init 0 the command goes out uncounted, so the caller must have set
  // the bits and any count itself.
  if (init) {
    if ((do_dont_resp[option] == 0 && (options[option] & HIS_STATE_DO)) || (options[option] & HIS_WANT_DO))
      return;
    options[option] |= HIS_WANT_DO;
    do_dont_resp[option]++;
  }
  send_command(DO, option);
}

void send_dont(int option, int init) {
  if (init) {
    if ((do_dont_resp[option] == 0 && !(options[option] & HIS_STATE_DO)) || !(options[option] & HIS_WANT_DO))
      return;
    options[option] &= ~HIS_WANT_DO;
    do_dont_resp[option]++;
  }
  send_command(DONT, option);
}

void send_will(int option, int init) {
  if (init) {
    if ((will_wont_resp[option] == 0 && (options[option] & MY_STATE_WILL)) || (options[option] & MY_WANT_WILL))
      return;
    options[option] |= MY_WANT_WILL;
    will_wont_resp[option]++;
  }
  send_command(WILL, option);
}

void send_wont(int option, int init) {
  if (init) {
    if ((will_wont_resp[option] == 0 && !(options[option] & MY_STATE_WILL)) || !(options[option] & MY_WANT_WILL))
      return;
    options[option] &= ~MY_WANT_WILL;
    will_wont_resp[option]++;
  }
  send_command(WONT, option);
}

void willoption(int option) {
  unsigned char &opt = options[option];
  // An unrequested WILL ECHO finds count 0 and WANT clear, so it is answered with DO. The same
  // WILL again finds WANT set and gets no answer.
  if (count_off(do_dont_resp, option, opt & HIS_STATE_DO) && !(opt & HIS_WANT_DO)) {
    bool accept = false;
    switch (option) {
    case TELOPT_BINARY:
    case TELOPT_ECHO:
    case TELOPT_SGA:
      settimer(0);
      accept = true;
      break;
    case TELOPT_STATUS:
    case TELOPT_AUTHENTICATION:
      accept = true;
      break;
    case TELOPT_TM:
      // A timing mark is a single event, so both bits go back to off and the early return skips
      // setting the STATE bit below.
      opt &= ~(HIS_WANT_DO | HIS_STATE_DO);
      return;
    default:
      break;
    }
    if (accept) {
      opt |= HIS_WANT_DO;
      send_do(option, 0);
      setconnmode(0);
    } else {
      // The refusal is counted by hand because init is 0. The peer's WONT then takes the count
      // from 1 to 0 and, with WANT clear, draws no reply.
      do_dont_resp[option]++;
      send_dont(option, 0);
    }
  }
  opt |= HIS_STATE_DO;
}

void wontoption(int option) {
  unsigned char &opt = options[option];
  if (count_off(do_dont_resp, option, !(opt & HIS_STATE_DO)) && (opt & HIS_WANT_DO)) {
    if (option == TELOPT_ECHO)
      settimer(0);
    if (option == TELOPT_TM) {
      opt &= ~(HIS_WANT_DO | HIS_STATE_DO);
      return;
    }
    opt &= ~HIS_WANT_DO;
    // Only an option that was on needs its end confirmed; a WONT that turns down a pending request
    // is itself the answer.
    if (opt & HIS_STATE_DO)
      send_dont(option, 0);
    setconnmode(0);
  } else if (option == TELOPT_TM) {
    opt &= ~HIS_WANT_DO;
  }
  opt &= ~HIS_STATE_DO;
}

void dooption(int option) {
  unsigned char &opt = options[option];
  if (count_off(will_wont_resp, option, opt & MY_STATE_WILL) && !(opt & MY_WANT_WILL)) {
    bool accept = false;
    switch (option) {
    case TELOPT_BINARY:
    case TELOPT_SGA:
    case TELOPT_NAWS:
    case TELOPT_AUTHENTICATION:
      accept = true;
      break;
    case TELOPT_TM:
      // Answered every time, while the option itself stays off.
      send_will(TELOPT_TM, 0);
      opt &= ~(MY_WANT_WILL | MY_STATE_WILL);
      return;
    case TELOPT_LINEMODE:
      // This refusal is not counted, and the early return leaves both bits off.
      opt &= ~MY_WANT_WILL;
      send_wont(TELOPT_LINEMODE, 0);
      opt &= ~MY_STATE_WILL;
      slc_init();
      return;
    case TELOPT_XDISPLOC:
      accept = env_getvalue("DISPLAY") != nullptr;
      break;
    default:
      break;
    }
    if (accept) {
      opt |= MY_WANT_WILL;
      send_will(option, 0);
      setconnmode(0);
    } else {
      will_wont_resp[option]++;
      send_wont(option, 0);
    }
  }
  opt |= MY_STATE_WILL;
}

void dontoption(int option) {
  unsigned char &opt = options[option];
  if (count_off(will_wont_resp, option, !(opt & MY_STATE_WILL)) && (opt & MY_WANT_WILL)) {
    opt &= ~MY_WANT_WILL;
    if (opt & MY_STATE_WILL)
      send_wont(option, 0);
    setconnmode(0);
  }
  opt &= ~MY_STATE_WILL;
}

void sendnaws() {
  if (!(options[TELOPT_NAWS] & MY_STATE_WILL))
    return;
  // The longest report is 13 bytes: three to open, four values doubled to eight, two to close.
  unsigned char report[16];
  int n = 0;
  report[n++] = IAC;
  report[n++] = SB;
  report[n++] = TELOPT_NAWS;
  // Each size goes high byte first, so a width of 300 would be 1 then 44. A byte of 255 is doubled
  // below, or the peer would take it for the start of a command.
  const int size[] = {TERMINAL_WIDTH >> 8, TERMINAL_WIDTH & 0xFF, TERMINAL_HEIGHT >> 8, TERMINAL_HEIGHT & 0xFF};
  for (int value : size) {
    report[n++] = static_cast<unsigned char>(value);
    if (value == IAC)
      report[n++] = IAC;
  }
  report[n++] = IAC;
  report[n++] = SE;
  NETADDBUF(reinterpret_cast<const char *>(report), n);
  // printsub wants data that starts at the option byte and still carries the closing IAC SE, so
  // just the first two bytes are left out.
  printsub('>', report + 2, n - 2);
}

// ---------------------------------------------------------------- terminal-mode hooks
int SetIn3270() {
  DBGWPrintf("Unimplemented SetIn3270() called\n");
  return 0;
}

int setconnmode(int) {
  DBGWPrintf("Unimplemented setconnmode() called\n");
  return 0;
}

int setcommandmode() {
  DBGWPrintf("Unimplemented setcommandmode() called\n");
  return 0;
}

int settimer(int) {
  DBGWPrintf("Unimplemented settimer() called\n");
  return 0;
}

int slc_init() {
  DBGWPrintf("Unimplemented slc_init() called\n");
  return 0;
}

char *env_getvalue(const char *name) {
  DBGWPrintf("Unimplemented env_getvalue(%s) called\n", name);
  return nullptr;
}

int ttyflush(int) {
  return 0;
}

int stilloob() {
  return 0;
}
