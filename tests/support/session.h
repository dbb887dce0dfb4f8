// A telnet session over a real loopback socket of the platform layer: the
// connection record, a peer on the other end, the main window's own steps
// taking the socket events, the terminal bytes as the screen would get
// them, the trace lines as the default log records them, and a TLS peer.
#pragma once

#include "emul/emul.h"
#include "platform/platform_test.h"
#include "screen/screen.h"
#include "state/telnet.h"
#include "support/certs.h"
#include "support/loopback.h"
#include "support/telnet_bytes.h"
#include "support/trace_log.h"
#include "varn/app.h"
#include "varn/connection.h"
#include "wdebug/wdebug.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

// ---------------------------------------------------------------- the session
struct SessionState {
  std::string screen; // what TTYPROCESSINPUT handed over
  int tty_calls = 0;
  bool drive = true; // act on socket events with the main window's steps
  bool connected = false;
  int writes = 0; // FD_WRITE events
};

SessionState &session();

// A session's connection record on a socket connected to a peer of the
// test's, without the telnet start: the test plays the host. Its socket
// events reach a window of the test's that counts them and, while
// session().drive is set, takes them with the main window's own read and
// write steps. The terminal's bytes collect in session().screen.
class SessionTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Reads exactly n bytes the peer receives (the loop runs meanwhile).
  std::string peer_take(size_t n, int ms = 5000);
  // The next n bytes and whatever follows them within ms milliseconds.
  std::string peer_take_all(size_t n, int ms = 30);
  // What else arrives within ms milliseconds.
  std::string peer_rest(int ms = 50);
  void peer_send(const std::string &s);
  // Hands bytes to the engine as one read of the main window's.
  static void feed(const std::string &s) { SessionTakeInput(s.data(), static_cast<int>(s.size())); }

  TraceLog trace;
  // The record, still there when the session ended the program (con is
  // then 0).
  CONNECTION *record = nullptr;
  TestPeer *peer = nullptr;
  HWND hwnd = 0;
};

// ---------------------------------------------------------------- TLS peers
// The peer's end of TLS over its descriptor, made non-blocking, driven from
// inside the loop so that both ends progress on the one thread.
struct TlsPeer {
  SSL_CTX *ctx = nullptr;
  SSL *ssl = nullptr;
  TlsPeer(TestPeer *p, bool server) {
    ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (server)
      LocalhostCert().use(ctx);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, TestPeerFd(p));
    BIO_socket_nbio(TestPeerFd(p), 1);
    if (server)
      SSL_set_accept_state(ssl);
    else
      SSL_set_connect_state(ssl);
  }
  ~TlsPeer() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
  // 1 done, 0 waiting, -1 failed
  int step() {
    int r = SSL_do_handshake(ssl);
    if (r == 1)
      return 1;
    int e = SSL_get_error(ssl, r);
    return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? 0 : -1;
  }
  void write(const std::string &s) {
    size_t done = 0;
    TestPumpUntil(
        [&] {
          int r = SSL_write(ssl, s.data() + done, static_cast<int>(s.size() - done));
          if (r > 0)
            done += static_cast<size_t>(r);
          return done == s.size();
        },
        5000);
  }
  std::string read(size_t n, int ms = 5000) {
    std::string got;
    TestPumpUntil(
        [&] {
          char buf[4096];
          int r = SSL_read(ssl, buf, sizeof buf);
          if (r > 0)
            got.append(buf, static_cast<size_t>(r));
          return got.size() >= n;
        },
        ms);
    return got;
  }
};

// The client's SSL objects on the session's socket, as the open sequence makes them.
inline void make_client_ssl(CONNECTION *c) {
  c->ssl_enabled = 1;
  c->ssl_ctx = SSL_CTX_new(TLS_client_method());
  c->ssl_con = SSL_new(c->ssl_ctx);
  ssl_bind_socket(c);
  SSL_set_verify(c->ssl_con, SSL_VERIFY_NONE, nullptr);
  ssl_con = c->ssl_con;
}
