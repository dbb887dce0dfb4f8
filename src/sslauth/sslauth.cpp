// The SSL authenticator: START, ACCEPT and REJECT inside the telnet
// AUTHENTICATION exchange, and the TLS handshake on the session's socket.
#include "sslauth/sslauth.h"

#include "state/telnet.h"
#include "varn/connection.h"
#include "varn/tlscheck.h"
#include "wdebug/wdebug.h"

#include <cstdio>
#include <cstring>

namespace {

// IAC SB AUTHENTICATION, the qualifier, then type, modifier, command, data, IAC SE.
unsigned char str_data[1024] = {IAC, SB, TELOPT_AUTHENTICATION, AUTH_IS, AUTHTYPE_SSL};
constexpr int QUALIFIER = 3;

// The handshake that cannot go on: the session stays plain, and nothing the
// program wrote for TLS leaves as plain text.
void abandon_handshake() {
  con->ssl_connect_pending = 0;
  NETHANDSHAKEDONE(con, 0);
  if (ssl_con) {
    SSL_free(ssl_con);
    ssl_con = nullptr;
    con->ssl_con = nullptr;
  }
  auth_finished(nullptr, AUTH_REJECT);
}

void start_client_handshake() {
  if (!ssl_con) {
    DBGWPrintf("Unable to ssl_connect to remote host\n");
    abandon_handshake();
    return;
  }
  // Everything plain is on its way before the first TLS byte.
  NETPROCESSOUTPUT();
  con->ssl_auth_pending = 1;
  con->ssl_connect_pending = 1;
  tls_load_trust(con);
  int result = SSL_connect(ssl_con);
  if (result > 0) {
    // Completed at once: the same as when the main window completes it later.
    ssl_connect_done(con);
  } else if (!should_retry(con, result)) {
    DBGWPrintf("Unable to ssl_connect to remote host\n");
    SSL_load_error_strings();
    abandon_handshake();
  }
}

// The server side after the peer's START: ACCEPT, then the handshake.
void start_server_handshake(XauthP *ap) {
  auth_ssl_data(ap, SSL_ACCEPT, nullptr, 0);
  NETPROCESSOUTPUT();
  auth_finished(ap, AUTH_VALID);
  con->ssl_connect_pending = 1;
  int result = SSL_accept(ssl_con);
  if (result > 0) {
    con->ssl_connect_pending = 0;
    con->ssl_active = 1;
    ssl_active_flag = 1;
    NETHANDSHAKEDONE(con, 1);
    return;
  }
  // A handshake that waits for the network is resumed by the main window's
  // handshake step, whose SSL_connect goes on with an accept once begun.
  if (should_retry(con, result))
    return;
  con->ssl_connect_pending = 0;
  NETHANDSHAKEDONE(con, 0);
  MessageBox(GetFocus(), "SSL_accept error", "ERROR", MB_OK);
  SSL_free(ssl_con);
  ssl_con = nullptr;
  con->ssl_con = nullptr;
  auth_finished(ap, AUTH_REJECT);
  // The peer now speaks TLS on a stream this side cannot read.
  CloseConnection(con);
}

// Copies text into buf while room is left; returns the characters copied.
int put_text(char *buf, int room, const char *text) {
  int n = 0;
  while (n < room && text[n]) {
    buf[n] = text[n];
    n++;
  }
  return n;
}

} // namespace

int auth_ssl_data(XauthP *ap, int command, const unsigned char *d, int c) {
  if (c == -1)
    c = d ? static_cast<int>(strlen(reinterpret_cast<const char *>(d))) : 0;
  if (auth_debug_mode) {
    DBGWPrintf("%s:%d: [%d] (%d)", str_data[QUALIFIER] ? ">>>REPLY" : ">>>IS", str_data[QUALIFIER], command, c);
    if (d)
      printd(d, c);
    DBGWPrintf("\r\n");
  }
  unsigned char *p = str_data + 4;
  unsigned char *last = str_data + sizeof str_data - 4; // room for a doubled byte and IAC SE
  *p++ = static_cast<unsigned char>(ap->type);
  *p++ = static_cast<unsigned char>(ap->way);
  *p++ = static_cast<unsigned char>(command);
  for (int i = 0; d && i < c && p < last; i++) {
    if ((*p++ = d[i]) == IAC)
      *p++ = IAC;
  }
  *p++ = IAC;
  *p++ = SE;
  if (str_data[QUALIFIER] == AUTH_IS)
    printsub('>', str_data + 2, static_cast<int>(p - (str_data + 2)));
  return net_write(str_data, static_cast<int>(p - str_data));
}

int auth_ssl_init(XauthP *, int server) {
  str_data[QUALIFIER] = server ? AUTH_REPLY : AUTH_IS;
  return 1;
}

int auth_ssl_send(XauthP *ap) {
  DBGWPrintf("Trying to negotiate SSL\r\n");
  if (auth_ssl_data(ap, SSL_START, nullptr, 0))
    return 1;
  if (auth_debug_mode)
    DBGWPrintf("Not enough room for start data\r\n");
  return 0;
}

void auth_ssl_reply(XauthP *ap, const unsigned char *data, int cnt) {
  if (cnt < 1)
    return;
  switch (data[0]) {
  case SSL_ACCEPT:
    if (auth_debug_mode)
      DBGWPrintf("SSL ACCEPT\r\n");
    DBGWPrintf("[SSL starting]\r\n");
    TTYADDSTRING("[SSL starting]\r\n");
    auth_finished(ap, AUTH_VALID);
    start_client_handshake();
    break;
  case SSL_REJECT:
    if (auth_debug_mode)
      DBGWPrintf("SSL REJECT\r\n");
    DBGWPrintf("[SSL negotiation failed]\r\n");
    DBGWPrintf("Trying plaintext login:\r\n");
    auth_finished(nullptr, AUTH_REJECT);
    TTYADDSTRING("[SSL negotiation failed]\r\n");
    break;
  default:
    if (auth_debug_mode)
      DBGWPrintf("Unknown SSL option %d\r\n", data[0]);
    break;
  }
}

void auth_ssl_is(XauthP *ap, const unsigned char *data, int cnt) {
  if (cnt < 1)
    return;
  if (data[0] == SSL_START && ssl_con) {
    start_server_handshake(ap);
    return;
  }
  // Anything else, and a START this side has no TLS object for, is refused.
  if (auth_debug_mode && data[0] != SSL_START)
    DBGWPrintf("Unknown SSL option %d\r\n", data[0]);
  auth_ssl_data(ap, SSL_REJECT, nullptr, 0);
  if (auth_debug_mode)
    DBGWPrintf("SSL negotiation failed\r\n");
  auth_finished(ap, AUTH_REJECT);
}

int auth_ssl_status(XauthP *, char *, int level) {
  return level < 3 ? level : 3;
}

void auth_ssl_printsub(const unsigned char *data, int cnt, char *buf, int buflen) {
  if (buflen < 1)
    return;
  buf[buflen - 1] = '\0';
  int room = buflen - 1;
  buf[0] = '\0';
  if (cnt < 4)
    return;
  char *out = buf;
  auto put = [&](const char *text) {
    int n = put_text(out, room, text);
    out += n;
    room -= n;
  };
  int command = data[3];
  if (command >= SSL_START && command <= SSL_REJECT) {
    static const char *const words[] = {" START ", " ACCEPT ", " REJECT "};
    put(words[command - SSL_START]);
    if (cnt > 4) {
      if (room > 0) {
        *out++ = '"';
        room--;
      }
      for (int i = 4; i < cnt && room > 0; i++, room--)
        *out++ = static_cast<char>(data[i]);
      if (room > 0) {
        *out++ = '"';
        room--;
      }
    }
  } else {
    char piece[24];
    snprintf(piece, sizeof piece, " %d (unknown)", command);
    put(piece);
    for (int i = 4; i < cnt; i++) {
      snprintf(piece, sizeof piece, " %d", data[i]);
      put(piece);
    }
  }
  *out = '\0';
}
