// The telnet receive machine under hostile server bytes: option
// negotiation, suboptions, the AUTHENTICATION framework with the SSL
// authenticator registered, and the protocol trace, on a connection whose
// socket is a real loopback pair. The trace is on and written to /dev/null,
// so every line is formatted and handed to the log without filling a disk.
#include "auth/auth.h"
#include "platform/platform_test.h"
#include "screen/screen.h"
#include "state/telnet.h"
#include "support/loopback.h"
#include "varn/app.h"
#include "varn/connection.h"
#include "wdebug/wdebug.h"

#include <openssl/ssl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

long tty_bytes = 0;
void count_tty(const char *, int len, HGLOBAL) {
  tty_bytes += len;
}

bool connected = false;
LRESULT fuzz_wndproc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NETEVENT) {
    if (WSAGETSELECTEVENT(lParam) == FD_CONNECT)
      connected = true;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

CONNECTION record{};
TestPeer *peer = nullptr;

void Pump() {
  MSG msg;
  for (int i = 0; i < 100 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); i++)
    DispatchMessage(&msg);
}

// Takes what the client wrote, so the socket never fills.
void Drain() {
  char buf[65536];
  while (TestPeerRecv(peer, buf, sizeof buf, 0) > 0) {
  }
}

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "fuzz_telnet set-up: %s\n", what);
  std::abort();
}

// After every read: the buffers' counts within their buffers, the receive
// state one of the machine's, and the write queue within its bounds.
void CheckEngine() {
  bool holds = tty_data_count >= 0 && tty_data_count <= TTY_DATA_SIZE && net_data_count >= 0 &&
               net_data_count <= NET_DATA_SIZE && record.telrcv_state >= TELRCV_DATA &&
               record.telrcv_state <= TELRCV_SE && NETQUEUED(&record) <= WRITE_QUEUE_MAX &&
               record.queue.plain <= record.queue.len &&
               (!subend || (subend >= subbuffer && subend <= subbuffer + SUBBUFFER_SIZE));
  if (!holds) {
    std::fprintf(stderr, "engine invariant broken: tty %d net %d state %d queue %zu plain %zu\n", tty_data_count,
                 net_data_count, record.telrcv_state, record.queue.len, record.queue.plain);
    std::abort();
  }
}

// A fresh loopback pair for the connection: at start, and after an input
// made the client close its socket.
void Connect(HWND hwnd) {
  if (peer)
    TestPeerClose(peer);
  peer = TestPeerListen();
  if (!peer)
    Fail("peer");
  connected = false;
  record.socket = ConnectToPeer(peer, hwnd);
  if (record.socket == INVALID_SOCKET || !TestPumpUntil([] { return connected; }, 5000))
    Fail("connect");
}

HWND window = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  TestPlatformInit();
  static WSADATA wsa;
  if (WSAStartup(0x0101, &wsa) != 0)
    Fail("WSAStartup");
  WNDCLASS wc{};
  wc.lpfnWndProc = fuzz_wndproc;
  wc.lpszClassName = "VARNFUZZTELNET";
  if (!RegisterClass(&wc))
    Fail("RegisterClass");
  window = CreateWindow("VARNFUZZTELNET", "", WS_OVERLAPPED, 0, 0, 0, 0, 0, 0, 0, nullptr);
  if (!window)
    Fail("window");
  record.backspace = 1;
  Connect(window);
  con = &record;
  tty_sink = count_tty;
  DBGWSetFilename("/dev/null");
  showoptions = 1;
  auth_debug_mode = 1;
  return 0;
}

// The first byte chooses the session (bit 0: the SSL authenticator is
// offered, with the client's SSL objects made) and seeds the read lengths
// (1..64 bytes each); the rest is what the server sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  if (record.socket == INVALID_SOCKET)
    Connect(window);
  record.ssl_enabled = data[0] & 1;
  record.ssl_connect_pending = record.ssl_auth_pending = record.ssl_active = 0;
  NETFREEQUEUE(&record);
  record.failure[0] = 0;
  if (record.ssl_enabled) {
    record.ssl_ctx = SSL_CTX_new(TLS_client_method());
    record.ssl_con = SSL_new(record.ssl_ctx);
    ssl_bind_socket(&record);
    SSL_set_verify(record.ssl_con, SSL_VERIFY_NONE, nullptr);
    ssl_con = record.ssl_con;
  }
  telinit(&record);
  unsigned seed = data[0] >> 1;
  const uint8_t *bytes = data + 1;
  size_t left = size - 1;
  while (left > 0 && record.socket != INVALID_SOCKET) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 64;
    if (n > left)
      n = left;
    SessionTakeInput(reinterpret_cast<const char *>(bytes), static_cast<int>(n));
    CheckEngine();
    Drain();
    bytes += n;
    left -= n;
  }
  Pump();
  Drain();
  ssl_free_objects(&record);
  record.ssl_enabled = 0;
  return 0;
}
