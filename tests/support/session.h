// A telnet session over a real loopback socket of the platform layer: the
// connection record, a peer on the other end, a small event driver standing
// in for the main window, the terminal bytes as the screen would get them,
// and the trace lines as the default log records them.
#pragma once

#include "emul/emul.h"
#include "platform/platform_test.h"
#include "screen/screen.h"
#include "state/telnet.h"
#include "support/certs.h"
#include "support/loopback.h"
#include "support/trace_log.h"
#include "varn/connection.h"
#include "wdebug/wdebug.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

// Bytes written as numbers.
inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s.push_back(static_cast<char>(v));
  return s;
}

// ---------------------------------------------------------------- the session
struct SessionState {
  std::string screen; // what TTYPROCESSINPUT handed over
  int tty_calls = 0;
  bool drive = true; // act on socket events as the main window does
  bool connected = false;
  bool handshake_failed = false;
  int writes = 0; // FD_WRITE events
};

inline SessionState &session() {
  static SessionState s;
  return s;
}

inline void capture_tty(const char *c, int len, HGLOBAL) {
  session().screen.append(c, static_cast<size_t>(len));
  session().tty_calls++;
}

// The main window's handling of socket events, reduced to what the
// connection layer needs: the handshake step, the pending writes, one read.
inline void drive_event(WORD event) {
  SessionState &s = session();
  if (event == FD_CONNECT) {
    s.connected = true;
    return;
  }
  if (event == FD_WRITE)
    s.writes++;
  if (!s.drive || !con || (event != FD_READ && event != FD_WRITE))
    return;
  if (con->ssl_connect_pending) {
    int r = SSL_connect(con->ssl_con);
    if (r <= 0) {
      if (!should_retry(con, r)) {
        s.handshake_failed = true;
        con->ssl_connect_pending = 0;
        NETHANDSHAKEDONE(con, 0);
      }
      return;
    }
    con->ssl_connect_pending = 0;
    con->ssl_active = 1;
    NETHANDSHAKEDONE(con, 1);
  }
  if (event == FD_WRITE)
    NETSENDPENDING(con);
  char buffer[1024];
  int n = NETREAD(con, con->socket, buffer, sizeof buffer, 0);
  if (n > 0) {
    telrcv(con, reinterpret_cast<const unsigned char *>(buffer), n);
    TTYPROCESSINPUT();
    NETPROCESSOUTPUT();
  }
}

inline LRESULT session_wndproc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NETEVENT) {
    drive_event(WSAGETSELECTEVENT(lParam));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class SessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    TestPlatformInit();
    static WSADATA data;
    static bool started = WSAStartup(0x0101, &data) == 0;
    ASSERT_TRUE(started);
    static bool registered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = session_wndproc;
      wc.lpszClassName = "VARNTESTSESSION";
      return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    session() = SessionState{};
    tty_sink = capture_tty;
    trace.begin();
    hwnd = CreateWindow("VARNTESTSESSION", "", WS_OVERLAPPED, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(hwnd, 0);
    record = new CONNECTION{};
    record->backspace = 1;
    con = record;
    peer = TestPeerListen();
    ASSERT_NE(peer, nullptr);
    record->socket = ConnectToPeer(peer, hwnd);
    ASSERT_NE(record->socket, INVALID_SOCKET);
    ASSERT_TRUE(TestPumpUntil([] { return session().connected; }, 5000));
  }

  void TearDown() override {
    CloseConnection(record);
    con = nullptr;
    delete record;
    TestPeerClose(peer);
    DestroyWindow(hwnd);
    tty_sink = ScreenEm;
  }

  // Reads exactly n bytes the peer receives (the loop runs meanwhile).
  std::string peer_take(size_t n, int ms = 5000) {
    std::string got;
    DWORD until = GetTickCount() + ms;
    while (got.size() < n && GetTickCount() < until) {
      char buf[65536];
      int want = static_cast<int>(std::min(sizeof buf, n - got.size()));
      int r = TestPeerRecv(peer, buf, want, 20);
      if (r < 0)
        break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  // The next n bytes and whatever follows them within ms milliseconds.
  std::string peer_take_all(size_t n, int ms = 30) {
    std::string got = peer_take(n);
    return got + peer_rest(ms);
  }
  // What else arrives within ms milliseconds.
  std::string peer_rest(int ms = 50) {
    std::string got;
    char buf[4096];
    for (int r; (r = TestPeerRecv(peer, buf, sizeof buf, ms)) > 0;)
      got.append(buf, static_cast<size_t>(r));
    return got;
  }
  void peer_send(const std::string &s) {
    ASSERT_EQ(TestPeerSend(peer, s.data(), static_cast<int>(s.size())), static_cast<int>(s.size()));
  }

  // Feeds bytes to the receive machine as one read, then flushes both
  // buffers as the main window does after a read.
  static void feed(const std::string &s) {
    telrcv(con, reinterpret_cast<const unsigned char *>(s.data()), static_cast<int>(s.size()));
    TTYPROCESSINPUT();
    NETPROCESSOUTPUT();
  }

  TraceLog trace;
  CONNECTION *record = nullptr;
  TestPeer *peer = nullptr;
  HWND hwnd = 0;
};

// The nine bytes the telnet start sends: DO ECHO, DO SUPPRESS GO AHEAD, WILL NAWS.
inline const std::string opening = bytes({IAC, DO, 1, IAC, DO, 3, IAC, WILL, 31});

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
