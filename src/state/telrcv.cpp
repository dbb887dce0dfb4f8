// The receive machine over the network byte stream, the terminal and
// network output buffers, and the start of the telnet protocol.
#include "state/telnet.h"

#include "auth/auth.h"
#include "emul/emul.h"
#include "sesslog/sesslog.h"
#include "sslauth/sslauth.h"
#include "wdebug/wdebug.h"

#include <algorithm>
#include <cstring>

char net_data[NET_DATA_SIZE];
int16_t net_data_count = 0;
char tty_data[TTY_DATA_SIZE];
int16_t tty_data_count = 0;
TtySink tty_sink = ScreenEm;

unsigned char subbuffer[SUBBUFFER_SIZE];
unsigned char *subpointer = nullptr;
unsigned char *subend = nullptr;

// ---------------------------------------------------------------- output buffers
int NETADD(int ch) {
  if (net_data_count >= NET_DATA_SIZE)
    NETPROCESSOUTPUT();
  net_data[net_data_count++] = static_cast<char>(ch);
  return net_data_count;
}

int NET2ADD(int ch1, int ch2) {
  NETADD(ch1);
  return NETADD(ch2);
}

int NETADDBUF(const char *buf, int len) {
  for (int i = 0; i < len; i++)
    NETADD(static_cast<unsigned char>(buf[i]));
  return len;
}

int NETPROCESSOUTPUT() {
  int result = 0;
  if (net_data_count > 0)
    result = NETWRITE(con, con->socket, net_data, net_data_count, 0);
  net_data_count = 0;
  return result;
}

int TTYADD(int ch) {
  if (tty_data_count >= TTY_DATA_SIZE)
    TTYPROCESSINPUT();
  tty_data[tty_data_count++] = static_cast<char>(ch);
  return tty_data_count;
}

namespace {

// TTYADD of each byte of a run, copied in pieces.
void tty_append(const unsigned char *p, int n) {
  while (n > 0) {
    if (tty_data_count >= TTY_DATA_SIZE)
      TTYPROCESSINPUT();
    int piece = TTY_DATA_SIZE - tty_data_count;
    if (piece > n)
      piece = n;
    memcpy(tty_data + tty_data_count, p, piece);
    tty_data_count = static_cast<int16_t>(tty_data_count + piece);
    p += piece;
    n -= piece;
  }
}

} // namespace

// The program's own notices are added with TTYADDSTRING; the first
// tty_notice_end bytes of tty_data are one, and stay out of the session log.
namespace {
int16_t tty_notice_end = 0;
} // namespace

int TTYADDSTRING(const char *s) {
  TTYPROCESSINPUT(); // the host's bytes before the notice
  while (*s) {
    TTYADD(static_cast<unsigned char>(*s++));
    tty_notice_end = tty_data_count;
  }
  return 0;
}

int TTYPROCESSINPUT() {
  if (tty_data_count > 0) {
    SessionLogWrite(tty_data + tty_notice_end, tty_data_count - tty_notice_end);
    tty_sink(tty_data, tty_data_count, con->hScreen);
  }
  tty_data_count = 0;
  tty_notice_end = 0;
  return 0;
}

// ---------------------------------------------------------------- receive machine
namespace {

void subadd(int ch) {
  if (subpointer < subbuffer + SUBBUFFER_SIZE)
    *subpointer++ = static_cast<unsigned char>(ch);
}

void subfinish() {
  subend = subpointer - 2;
  subpointer = subbuffer;
}

// Where the first byte b at or after `from` lies in buf (cnt: none). The
// answer is kept in *cached and looked for again only once the scan has
// passed it, so each byte is searched once per kind.
int next_byte(const unsigned char *buf, int from, int cnt, unsigned char b, int *cached) {
  if (*cached < from) {
    const void *at = memchr(buf + from, b, static_cast<size_t>(cnt - from));
    *cached = at ? static_cast<int>(static_cast<const unsigned char *>(at) - buf) : cnt;
  }
  return *cached;
}

// Where the run of plain data from buf[from] (neither IAC nor CR) ends,
// under BINARY or with echo wanted: at the next IAC, or at the next CR that
// the CR handling below must see. Under BINARY no CR is. With echo wanted,
// as during most sessions, a CR stops the run only before a NUL or at the
// read's end, so the NULs are looked for instead of every line's CR: host
// text rarely holds one, and the read is searched in one call. The
// positions found are kept in *marks for the next run of the same read.
struct RunMarks {
  int iac = -1, nul = -1; // not looked for yet
};

int plain_run_end(const unsigned char *buf, int from, int cnt, RunMarks *marks) {
  const int iac = next_byte(buf, from, cnt, IAC, &marks->iac);
  if (options[TELOPT_BINARY] & HIS_WANT_DO)
    return iac;
  const int end = buf[cnt - 1] == '\r' ? std::min(iac, cnt - 1) : iac;
  // A NUL at `from` has no CR before it in this run.
  int nul = next_byte(buf, from + 1, cnt, 0, &marks->nul);
  while (nul < end && buf[nul - 1] != '\r')
    nul = next_byte(buf, nul + 1, cnt, 0, &marks->nul);
  return nul < end ? nul - 1 : end;
}

// With echo refused each CR LF becomes LF and each CR NUL a CR, so host
// text stops at every line's end. From buf[from] (neither IAC nor CR) to
// the next IAC, this takes line after line itself: the run up to a CR goes
// to the terminal, then the CR is dropped before an LF (which starts the
// next run) or kept with its NUL dropped, and a CR before anything else is
// data. It stops at the IAC, or at a CR that ends the read, whose partner
// the next read brings; that is where the machine goes on.
int take_lines(const unsigned char *buf, int from, int cnt, RunMarks *marks) {
  const int iac = next_byte(buf, from, cnt, IAC, &marks->iac);
  int run = from;
  for (int at = from;;) {
    const void *found = memchr(buf + at, '\r', static_cast<size_t>(iac - at));
    const int cr = found ? static_cast<int>(static_cast<const unsigned char *>(found) - buf) : iac;
    if (cr == iac || cr + 1 == cnt) {
      tty_append(buf + run, cr - run);
      return cr;
    }
    if (buf[cr + 1] == '\n') {
      tty_append(buf + run, cr - run);
      run = cr + 1;
    } else if (buf[cr + 1] == 0) {
      tty_append(buf + run, cr + 1 - run);
      run = cr + 2;
    }
    at = std::max(run, cr + 1);
  }
}

// A command byte after IAC; returns the next state.
int iac_command(int ch) {
  switch (ch) {
  case WILL:
    return TELRCV_WILL;
  case WONT:
    return TELRCV_WONT;
  case DO:
    return TELRCV_DO;
  case DONT:
    return TELRCV_DONT;
  case SB:
    subpointer = subbuffer;
    return TELRCV_SB;
  case IAC:
    TTYADD(IAC);
    return TELRCV_DATA;
  case DMARK:
    printoption("RCVD", IAC, DMARK);
    ttyflush(1);
    stilloob();
    settimer(0);
    return TELRCV_DATA;
  default:
    printoption("RCVD", IAC, ch);
    return TELRCV_DATA;
  }
}

} // namespace

int telrcv(CONNECTION *c, const unsigned char *buf, int cnt) {
  if (!c) {
    DBGWPrintf("telrcv: connection NUL\n");
    return -1;
  }
  int state = c->telrcv_state;
  RunMarks marks;
  for (int i = 0; i < cnt; i++) {
    int ch = buf[i];
    switch (state) {
    case TELRCV_CR:
      state = TELRCV_DATA;
      if (ch == 0)
        break;
      [[fallthrough]];
    case TELRCV_DATA:
      if (ch != IAC && ch != '\r') {
        if (!(options[TELOPT_BINARY] & HIS_WANT_DO) && !(options[TELOPT_ECHO] & HIS_WANT_DO)) {
          i = take_lines(buf, i, cnt, &marks) - 1;
        } else {
          // A run of plain data goes to the terminal in one piece.
          const int end = plain_run_end(buf, i, cnt, &marks);
          tty_append(buf + i, end - i);
          i = end - 1;
        }
      } else if (ch == IAC) {
        state = TELRCV_IAC;
      } else if (ch == '\r' && !(options[TELOPT_BINARY] & HIS_WANT_DO)) {
        // The byte after CR is looked at only when it is in this read.
        if (i + 1 == cnt) {
          TTYADD('\r');
          state = TELRCV_CR;
        } else if (buf[i + 1] == 0) {
          TTYADD('\r');
          i++;
        } else if (buf[i + 1] == '\n' && !(options[TELOPT_ECHO] & HIS_WANT_DO)) {
          TTYADD('\n');
          i++;
        } else {
          TTYADD('\r');
        }
      } else {
        TTYADD(ch); // CR under BINARY
      }
      break;
    case TELRCV_IAC:
      state = iac_command(ch);
      break;
    case TELRCV_WILL:
      printoption("RCVD", WILL, ch);
      willoption(ch);
      SetIn3270();
      state = TELRCV_DATA;
      break;
    case TELRCV_WONT:
      printoption("RCVD", WONT, ch);
      wontoption(ch);
      SetIn3270();
      state = TELRCV_DATA;
      break;
    case TELRCV_DO:
      printoption("RCVD", DO, ch);
      dooption(ch);
      SetIn3270();
      if (ch == TELOPT_NAWS) {
        sendnaws();
      } else if (ch == TELOPT_LFLOW) {
        setcommandmode();
        setconnmode(0);
      }
      state = TELRCV_DATA;
      break;
    case TELRCV_DONT:
      printoption("RCVD", DONT, ch);
      dontoption(ch);
      setconnmode(0);
      SetIn3270();
      state = TELRCV_DATA;
      break;
    case TELRCV_SB:
      if (ch == IAC)
        state = TELRCV_SE;
      else
        subadd(ch);
      break;
    case TELRCV_SE:
      if (ch == IAC) {
        subadd(IAC);
        state = TELRCV_SB;
        break;
      }
      subadd(IAC);
      subadd(ch);
      subfinish();
      {
        bool plain = !tls_begun(c);
        if (ch == SE) {
          suboption();
          SetIn3270();
          state = TELRCV_DATA;
        } else {
          printoption("In SUBOPTION processing, RCVD", IAC, ch);
          suboption();
          SetIn3270();
          state = iac_command(ch);
        }
        // The suboption that starts TLS ends the plain stream: the peer
        // sends nothing in plain behind it, so the rest of this read is
        // not session data.
        if (plain && tls_begun(c) && i + 1 < cnt) {
          DBGWPrintf("telrcv: %d plain bytes after the TLS start dropped\n", cnt - i - 1);
          cnt = i + 1;
        }
      }
      break;
    default:
      state = TELRCV_DATA;
      break;
    }
  }
  c->telrcv_state = static_cast<int16_t>(state);
  return 0;
}

// ---------------------------------------------------------------- start
void forget_negotiation() {
  memset(options, 0, sizeof options);
  memset(do_dont_resp, 0, sizeof do_dont_resp);
  memset(will_wont_resp, 0, sizeof will_wont_resp);
  auth_deinit();
}

int telinit(CONNECTION *c) {
  tty_data_count = 0;
  tty_notice_end = 0;
  net_data_count = 0;
  forget_negotiation();
  memset(subbuffer, 0, sizeof subbuffer);
  subend = nullptr;
  subpointer = nullptr;
  c->telrcv_state = TELRCV_DATA; // nothing of an earlier stream carries over
  if (c->ssl_enabled) {
    auth_encrypt_init("", "", "TELNET", 0);
    auth_encrypt_user("");
  }
  send_do(TELOPT_ECHO, 1);
  send_do(TELOPT_SGA, 1);
  send_will(TELOPT_NAWS, 0);
  NETPROCESSOUTPUT();
  return 0;
}
