// The client side of the AUTHENTICATION option: which types this side can
// use, the choice among the peer's offers, and the routing of its replies.
#include "auth/auth.h"

#include "state/telnet.h"
#include "varn/connection.h"
#include "wdebug/wdebug.h"

#include <cstdio>
#include <cstring>

// Negotiates an authentication type with the peer using a registered table of handlers.
// auth_register must come before auth_init, which records the usable types as bits in i_support.
// auth_send then walks the peer's type and way pairs until one handler starts, or declines. Later
// messages are routed to a handler by the same pair, and auth_finished stores the outcome in
// globals.
const char *authtype_names[] = {"NULL", "KERBEROS_V4", "KERBEROS_V5", "SPX", "MINK", "CNT", "SRA", "SSL", nullptr};

int auth_debug_mode = 1;
const char *auth_side_name = "Noname";
int auth_server_side = 0;
char *UserNameRequested = nullptr;
int i_support = 0;
// Null from auth_init until auth_finished; after that a table entry, or &NoAuth when no type was
// agreed.
XauthP *authenticated = nullptr;
int validuser = 0;
XauthP NoAuth = {};
unsigned char _auth_send_data[256];
unsigned char *auth_send_data = nullptr;
int auth_send_cnt = 0;

namespace {

// The sole entry has type 0, the end mark, so loops over the table stop at once when nothing is
// registered.
XauthP no_authenticators[] = {{0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
XauthP *authenticators = no_authenticators;
char user_name[256];

// Type 1 maps to bit 0 and type 7 to 1 << 6 = 64. Types outside 1 to 16 give 0, so they never
// count as supported.
int type_bit(int type) {
  return type >= 1 && type <= 16 ? 1 << (type - 1) : 0;
}

// IAC SB AUTHENTICATION IS NULL 0 IAC SE
const unsigned char failure_message[] = {IAC, SB, TELOPT_AUTHENTICATION, AUTH_IS, AUTHTYPE_NULL, 0, IAC, SE};

} // namespace

void auth_register(XauthP *table) {
  authenticators = table ? table : no_authenticators;
}

// The table stays registered, but with no bits set auth_send declines every offer until the next
// auth_init.
void auth_deinit() {
  i_support = 0;
}

void auth_init(const char *name, int server) {
  auth_server_side = server;
  auth_side_name = name;
  i_support = 0;
  authenticated = nullptr;
  for (XauthP *ap = authenticators; ap->type; ap++) {
    // An entry without an init function counts as usable; one whose init returns 0 is left out.
    if (!ap->init || ap->init(ap, server)) {
      i_support |= type_bit(ap->type);
      if (auth_debug_mode)
        DBGWPrintf(">>>%s: I support auth type %d %d\r\n", auth_side_name, ap->type, ap->way);
    }
  }
}

XauthP *findauthenticator(int type, int way) {
  for (XauthP *ap = authenticators; ap->type; ap++)
    if (ap->type == type && ap->way == way)
      return ap;
  return nullptr;
}

void auth_send(const unsigned char *data, int cnt) {
  if (auth_debug_mode) {
    DBGWPrintf(">>>%s: auth_send got:", auth_side_name);
    printd(data, cnt);
    DBGWPrintf("\r\n");
  }
  // At most 256 bytes, or 128 pairs, are kept; a negative count becomes 0.
  auth_send_cnt = cnt < static_cast<int>(sizeof _auth_send_data) ? cnt : static_cast<int>(sizeof _auth_send_data);
  if (auth_send_cnt < 0)
    auth_send_cnt = 0;
  memcpy(_auth_send_data, data, auth_send_cnt);
  auth_send_data = _auth_send_data;
  // The count drops before the test, so an odd last byte is ignored: 5 gives 3, then 1, then stops
  // after two pairs.
  while ((auth_send_cnt -= 2) >= 0) {
    int type = auth_send_data[0];
    int way = auth_send_data[1];
    if (auth_debug_mode)
      DBGWPrintf(">>>%s: He supports %d\r\n", auth_side_name, type);
    // The bit stands for the type alone, so the way still has to be matched by the lookup.
    if (i_support & type_bit(type)) {
      XauthP *ap = findauthenticator(type, way);
      if (!ap) {
        DBGWPrintf("Internal state error: cannot find authentication type %d a second time\r\n", type);
      } else if (ap->send) {
        if (auth_debug_mode)
          DBGWPrintf(">>>%s: Trying %d %d\r\n", auth_side_name, type, way);
        if (ap->send(ap)) {
          if (auth_debug_mode)
            DBGWPrintf(">>>%s: Using type %d\r\n", auth_side_name, type);
          // Steps past the accepted pair, so that pointer and count describe the offers not yet
          // tried.
          auth_send_data += 2;
          return;
        }
      }
    }
    auth_send_data += 2;
  }
  auth_decline();
  auth_finished(nullptr, AUTH_REJECT);
}

void auth_decline() {
  net_write(failure_message, sizeof failure_message);
  // Skips IAC SB; the 6 bytes traced still include the closing IAC SE.
  printsub('>', failure_message + 2, 6);
  if (auth_debug_mode)
    DBGWPrintf(">>>%s: Sent failure message\r\n", auth_side_name);
}

void auth_is(const unsigned char *data, int cnt) {
  if (cnt < 2)
    return;
  if (data[0] == AUTHTYPE_NULL) {
    auth_finished(nullptr, AUTH_REJECT);
    return;
  }
  // The first two bytes select the handler, which receives only what follows them.
  XauthP *ap = findauthenticator(data[0], data[1]);
  if (!ap) {
    if (auth_debug_mode)
      DBGWPrintf(">>>%s: Invalid authentication in IS: %d\r\n", auth_side_name, data[0]);
  } else if (ap->is) {
    ap->is(ap, data + 2, cnt - 2);
  }
}

void auth_reply(const unsigned char *data, int cnt) {
  if (cnt < 2)
    return;
  XauthP *ap = findauthenticator(data[0], data[1]);
  if (ap && ap->reply)
    ap->reply(ap, data + 2, cnt - 2);
}

void auth_name(const unsigned char *data, int cnt) {
  constexpr int NAME_MAX_LEN = 255;
  if (cnt < 1) {
    if (auth_debug_mode)
      DBGWPrintf(">>>%s: Empty name in NAME\r\n", auth_side_name);
    return;
  }
  if (cnt > NAME_MAX_LEN) {
    if (auth_debug_mode)
      DBGWPrintf(">>>%s: Name in NAME (%d) exceeds %d length\r\n", auth_side_name, cnt, NAME_MAX_LEN);
    return;
  }
  // The name arrives with a length and no 0, so it is copied with one extra byte for the
  // terminator.
  char savename[NAME_MAX_LEN + 1];
  memcpy(savename, data, cnt);
  savename[cnt] = '\0';
  if (auth_debug_mode)
    DBGWPrintf(">>>%s: Got NAME [%s]\r\n", auth_side_name, savename);
  auth_encrypt_user(savename);
}

void auth_finished(XauthP *ap, int result) {
  authenticated = ap ? ap : &NoAuth;
  validuser = result;
}

void auth_printsub(const unsigned char *data, int cnt, char *buf, int buflen) {
  // Here data[0] is the command, so the pair sits one byte later than in auth_is and auth_reply.
  XauthP *ap = cnt >= 3 ? findauthenticator(data[1], data[2]) : nullptr;
  if (ap && ap->printsub)
    ap->printsub(data, cnt, buf, buflen);
  else
    auth_gen_printsub(data, cnt, buf, buflen);
}

void auth_gen_printsub(const unsigned char *data, int cnt, char *buf, int buflen) {
  if (buflen < 2) {
    if (buflen == 1)
      buf[0] = '\0';
    return;
  }
  buf[buflen - 1] = '\0';
  // The star marks cut-off text and survives only if room runs out. With buflen 8, " 12 34" fills
  // all 6 places and the final 0 replaces the star; one more character returns early and leaves
  // it.
  buf[buflen - 2] = '*';
  int room = buflen - 2;
  char *out = buf;
  for (int i = 3; i < cnt; i++) {
    char number[8];
    int n = snprintf(number, sizeof number, " %d", data[i]);
    for (int k = 0; k < n; k++) {
      if (room <= 0)
        return;
      *out++ = number[k];
      room--;
    }
  }
  *out = '\0';
}

void auth_encrypt_user(const char *name) {
  UserNameRequested = nullptr;
  if (!name)
    return;
  // strncpy writes no 0 when the name fills the space, so the last byte is set by hand. The next
  // call overwrites this shared buffer.
  strncpy(user_name, name, sizeof user_name - 1);
  user_name[sizeof user_name - 1] = '\0';
  UserNameRequested = user_name;
}

void printd(const unsigned char *data, int cnt) {
  for (int i = 0; i < cnt && i < 16; i++)
    DBGWPrintf(" %02x", data[i]);
}
