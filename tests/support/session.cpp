/*
 * Runs a telnet session against a test peer and captures what comes out of it. SetUp connects a
 * fresh CONNECTION record to the peer and points tty_sink at capture_tty; from then on socket
 * events reach session_wndproc, which notes them in the shared SessionState and, if drive is set,
 * runs the session's read or write step. TearDown undoes this for a session still open as well as
 * for one that has ended.
 */
#include "support/session.h"

SessionState &session() {
  static SessionState s;
  return s;
}

namespace {

void capture_tty(const char *c, int len, HGLOBAL) {
  session().screen.append(c, static_cast<size_t>(len));
  session().tty_calls++;
}

LRESULT session_wndproc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_NETEVENT)
    return DefWindowProc(hwnd, msg, wParam, lParam);
  SessionState &s = session();
  WORD event = WSAGETSELECTEVENT(lParam);
  if (event == FD_CONNECT)
    s.connected = true;
  if (event == FD_WRITE)
    s.writes++;
  // The events are noted above this test, so connected and writes stay right with drive off.
  // Events of a socket other than the current connection's go no further.
  if (!s.drive || !con || static_cast<SOCKET>(wParam) != con->socket)
    return 0;
  if (event == FD_READ)
    SessionReadStep();
  else if (event == FD_WRITE)
    SessionWriteStep();
  return 0;
}

} // namespace

void SessionTest::SetUp() {
  TestPlatformInit();
  // A start-up of the test's own, which a session that ends the program
  // (a failed handshake) takes back.
  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = session_wndproc;
    wc.lpszClassName = "VARNTESTSESSION";
    return RegisterClass(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  // Reset before the window exists, so that events counted belong to this test alone.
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

void SessionTest::TearDown() {
  // A con still set means the session is open and has to be closed here, with the WSAStartup of
  // SetUp given back.
  if (con) {
    CloseConnection(record);
    con = nullptr;
    WSACleanup();
  } else {
    // The program ended itself: its quit is taken from the queue.
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
      if (msg.message != WM_QUIT)
        DispatchMessage(&msg);
  }
  // record is kept apart from con, so it can be freed even after the session has set con to 0.
  delete record;
  TestPeerClose(peer);
  DestroyWindow(hwnd);
  tty_sink = ScreenEm;
}

std::string SessionTest::peer_take(size_t n, int ms) {
  return ReceiveFromPeer(peer, n, ms);
}

std::string SessionTest::peer_take_all(size_t n, int ms) {
  std::string got = peer_take(n);
  return got + peer_rest(ms);
}

std::string SessionTest::peer_rest(int ms) {
  std::string got;
  char buf[4096];
  // Stops at the first read that yields nothing or fails; ms is handed to each read anew.
  for (int r; (r = TestPeerRecv(peer, buf, sizeof buf, ms)) > 0;)
    got.append(buf, static_cast<size_t>(r));
  return got;
}

void SessionTest::peer_send(const std::string &s) {
  ASSERT_EQ(TestPeerSend(peer, s.data(), static_cast<int>(s.size())), static_cast<int>(s.size()));
}
