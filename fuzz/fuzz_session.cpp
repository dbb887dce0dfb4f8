// Host bytes through the whole program: the main window's read step (its
// window procedure, given the socket layer's events), the telnet engine, the
// AUTHENTICATION exchange with the SSL authenticator armed or not, and the
// terminal drawing on the program's own screen, over a real loopback
// connection that the program opened itself. A REPLY SSL ACCEPT starts the
// program's TLS handshake, so whatever the input sends after it meets the
// handshake, and the session ends as the program ends it (a box, then the
// end of the program, after which the target brings the program back with
// its screen). After every read the engine's buffers and state and the
// screen record must hold.
// Run it with QT_QPA_PLATFORM=offscreen.
#include "auth/auth.h"
#include "fuzz/program_session.h"
#include "misc/misc.h"
#include "state/telnet.h"

#include <cstdint>

namespace {

// A session whose TLS has begun in any way is replaced, so that each input
// starts from an untouched one.
bool Fresh(bool armed) {
  return con && con->socket != INVALID_SOCKET && (con->ssl_con != nullptr) == armed && con->ssl_enabled == armed &&
         !con->ssl_active && !con->ssl_connect_pending && !con->ssl_auth_pending &&
         (!con->ssl_con || SSL_in_before(con->ssl_con));
}

void CheckEngine() {
  if (!con)
    return;
  bool holds = tty_data_count >= 0 && tty_data_count <= TTY_DATA_SIZE && net_data_count >= 0 &&
               net_data_count <= NET_DATA_SIZE && con->telrcv_state >= TELRCV_DATA && con->telrcv_state <= TELRCV_SE &&
               (!subend || (subend >= subbuffer && subend <= subbuffer + SUBBUFFER_SIZE)) &&
               con->hScreen == Program().screen && NETQUEUED(con) <= WRITE_QUEUE_MAX;
  if (!holds) {
    std::fprintf(stderr, "engine invariant broken: tty %d net %d state %d queued %zu\n", tty_data_count, net_data_count,
                 con->telrcv_state, NETQUEUED(con));
    std::abort();
  }
  CheckScreenRecord(Program().screen);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // No handshake here gets as far as the certificate, whose check would
  // load the system's trusted certificates at every open.
  StartProgram("[varn]\nssl_verify=off\n", SessionKind{});
  return 0;
}

// The first byte chooses the session (bit 0: the SSL authenticator armed;
// bit 1: the debug trace on; bits 2-3 both set: the server closes its side
// after the last byte) and seeds the read sizes (1..64 bytes, or now and
// then all that is left); the rest is what the server sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  bool armed = data[0] & 1;
  dbglev = net_debug = (data[0] & 2) ? 1 : 0;
  showoptions = auth_debug_mode = dbglev;
  bool closes = (data[0] & 12) == 12;
  TestClearMessageBoxLog();
  if (!con)
    Revive();
  if (!Fresh(armed))
    Reopen(SessionKind{armed, false});
  else
    telinit(con);
  Settle();
  DrainPeer();
  ResetScreen(Program().screen, Program().made);
  unsigned seed = data[0] >> 4;
  const uint8_t *bytes = data + 1;
  size_t left = size - 1;
  while (left > 0 && con && con->socket != INVALID_SOCKET) {
    seed = seed * 1103515245u + 12345u;
    size_t n = (seed >> 28) == 0 ? left : 1 + (seed >> 16) % 64;
    if (n > left)
      n = left;
    if (TestPeerSend(Program().peer, bytes, static_cast<int>(n)) != static_cast<int>(n))
      SetUpFailed("send to the program");
    Arrive();
    CheckEngine();
    DrainPeer();
    bytes += n;
    left -= n;
  }
  if (closes && con && con->socket != INVALID_SOCKET) {
    TestPeerShutdownWrite(Program().peer);
    Arrive();
    CheckEngine();
  }
  DrainPeer();
  return 0;
}
