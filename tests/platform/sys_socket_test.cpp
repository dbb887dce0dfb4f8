/*
 * Checks the Winsock-style layer, where results arrive as window messages, against a peer played
 * by the test helpers in the same process. The window procedure records messages in events and
 * hands them to onEvent, while the TestPump calls let messages through until a condition holds or
 * time runs out. Tests judge by counts of recorded events, so events has to be cleared before a
 * second connection or lookup. The later fixture adds host names with several addresses and the
 * connect that tries them in turn.
 */
#include "platform/platform.h"
#include "platform/platform_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Connection events and lookup results use separate messages in the private range above WM_USER,
// though both end up in the same list.
constexpr UINT WM_TESTNET = WM_USER + 100;
constexpr UINT WM_TESTLOOKUP = WM_USER + 101;

struct Event {
  // The socket for a connection event, the task handle for a lookup result.
  WPARAM wParam;
  WORD event;
  WORD error;
};
// Global because the window procedure has no other way to reach the running test's state.
std::vector<Event> events;
std::function<void(const Event &)> onEvent;

// The event is stored before onEvent runs, so a handler that looks at events already finds the
// current one in it.
LRESULT recordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TESTNET || msg == WM_TESTLOOKUP) {
    Event e{wParam, WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam)};
    events.push_back(e);
    if (onEvent)
      onEvent(e);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

int countOf(WORD event) {
  int n = 0;
  for (const Event &e : events)
    n += e.event == event ? 1 : 0;
  return n;
}

sockaddr_in loopback(int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(0x7F000001);
  return sa;
}

// Socket buffers of about so many bytes, 0 for the system's.
struct Buffers {
  int peerReceive = 0, peerSend = 0, receive = 0;
};

class SysSocket : public ::testing::Test {
protected:
  void SetUp() override {
    TestPlatformInit();
    // The window class outlives a single test, so it is registered on the first SetUp and reused
    // afterwards.
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc{};
      wc.lpfnWndProc = recordProc;
      wc.lpszClassName = "SysSocketTest";
      registered = RegisterClass(&wc) != 0;
    }
    hwnd = CreateWindow("SysSocketTest", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    ASSERT_NE(hwnd, 0);
    WSADATA data{};
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    events.clear();
    onEvent = nullptr;
  }
  void TearDown() override {
    // The handler refers to local variables of a test body that has already ended, so it goes
    // before anything else can deliver an event.
    onEvent = nullptr;
    if (peer)
      TestPeerClose(peer);
    // Closes the sockets a test left open, while the window their events go to still exists.
    WSACleanup();
    DestroyWindow(hwnd);
  }

  // A socket selected for the four events and connected to a fresh peer.
  SOCKET connectToPeer(Buffers buffers = {}) {
    peer = TestPeerListen(buffers.peerReceive, buffers.peerSend);
    EXPECT_NE(peer, nullptr);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    // Done before connecting, because TCP settles how large a window it can offer during the
    // handshake.
    if (buffers.receive > 0)
      TestSetReceiveBuffer(s, buffers.receive);
    EXPECT_EQ(WSAAsyncSelect(s, hwnd, WM_TESTNET, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
    sockaddr_in sa = loopback(TestPeerPort(peer));
    int rc = connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    // Either an immediate connection or a pending one is fine; the wait for FD_WRITE below covers
    // both.
    EXPECT_TRUE(rc == 0 || WSAGetLastError() == WSAEWOULDBLOCK) << WSAGetLastError();
    EXPECT_TRUE(TestPeerAccept(peer, 3000));
    // On return exactly one FD_WRITE is recorded, and callers build on that by waiting for the
    // count to reach 2. The same condition fails if events still holds an FD_WRITE from an earlier
    // connection.
    EXPECT_TRUE(TestPumpUntil([] { return countOf(FD_WRITE) == 1; }, 3000));
    return s;
  }

  HWND hwnd = 0;
  TestPeer *peer = nullptr;
};

} // namespace

TEST_F(SysSocket, StartupReportsAndCleanupClosesEverything) {
  WSADATA data{};
  // SetUp has already started the layer, so this is a second, nested start.
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(data.wHighVersion, 0x0101);
  EXPECT_STREQ(data.szSystemStatus, "Running");
  EXPECT_GT(std::strlen(data.szDescription), 0u);
  EXPECT_GT(data.iMaxSockets, 0);
  EXPECT_GT(data.iMaxUdpDg, 0);
  // The refused version takes no count: two successful starts are matched by the two WSACleanup
  // calls below, after which the layer is down.
  EXPECT_EQ(WSAStartup(0x0001, &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSACleanup(), 0); // the nested start-up

  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_NE(s, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the system choose one. The socket is then bound but not connected, which is what
  // recv complains about.
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
  char byte;
  EXPECT_EQ(recv(s, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);

  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  // While the layer is down the error says so; after the restart below the same stale handle gives
  // WSAENOTSOCK.
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
  WSADATA again{};
  // Also gives TearDown a running layer to clean up.
  ASSERT_EQ(WSAStartup(0x0101, &again), 0);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR) << "cleanup closed it";
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  unsigned char wire[4];
  uint16_t port = htons(0x1234);
  std::memcpy(wire, &port, 2);
  EXPECT_EQ(wire[0], 0x12);
  EXPECT_EQ(wire[1], 0x34);
  uint32_t net = htonl(0x01020304u);
  std::memcpy(wire, &net, 4);
  EXPECT_EQ(wire[0], 1);
  EXPECT_EQ(wire[3], 4);
}

// How much a client writes before its send would block, while the peer
// reads nothing.
static long SentUntilBlocked(SOCKET s) {
  static char chunk[65536];
  long total = 0;
  // Ends after 64 MiB at the latest. An error other than would-block gives -1, which fails the
  // callers' comparisons.
  for (int i = 0; i < 1024; i++) {
    int n = send(s, chunk, sizeof chunk, 0);
    if (n == SOCKET_ERROR)
      return WSAGetLastError() == WSAEWOULDBLOCK ? total : -1;
    total += n;
  }
  return total;
}

// A peer with a small receive buffer, and a small send buffer of the
// client's, stop a client that writes without end within a few hundred
// kilobytes, where the system's buffers take megabytes; once the peer
// reads, the client may send again.
TEST_F(SysSocket, SmallBuffersMakeSendsBlockEarly) {
  SOCKET s = connectToPeer({.peerReceive = 16384});
  TestSetSendBuffer(s, 16384);
  long small = SentUntilBlocked(s);
  EXPECT_GT(small, 0);
  EXPECT_LT(small, 1L << 20);
  char buf[65536];
  long drained = 0;
  // The condition does the draining, a piece per turn, so window messages go on being handled
  // while the peer reads.
  TestPumpUntil(
      [&] {
        int n = TestPeerRecv(peer, buf, sizeof buf, 10);
        drained += n > 0 ? n : 0;
        return drained >= small;
      },
      5000);
  EXPECT_EQ(drained, small);
  EXPECT_TRUE(TestPumpUntil([] { return countOf(FD_WRITE) == 2; }, 3000)) << "FD_WRITE after the would-block";
  EXPECT_GT(send(s, buf, 1, 0), 0);
  closesocket(s);
  // connectToPeer puts a new peer in the same pointer and TearDown closes just that one, so the
  // old peer is closed here and its events are dropped.
  TestPeerClose(peer);
  events.clear();

  SOCKET large = connectToPeer();
  EXPECT_GT(SentUntilBlocked(large), 2 * small);
  closesocket(large);
}

// A listener serves one client after another on its one port, each with a
// peer of its own.
TEST_F(SysSocket, AListenerServesClientAfterClientOnOnePort) {
  TestPeer *listener = TestPeerListen();
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(TestPeerAcceptNext(listener, 50), nullptr) << "no client yet";
  // A different byte for each client shows that it talks to its own peer and not to the one
  // before.
  for (char tag : {'a', 'b'}) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(WSAAsyncSelect(s, hwnd, WM_TESTNET, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
    sockaddr_in sa = loopback(TestPeerPort(listener));
    connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    TestPeer *client = TestPeerAcceptNext(listener, 3000);
    ASSERT_NE(client, nullptr) << tag;
    EXPECT_EQ(TestPeerPort(client), TestPeerPort(listener));
    ASSERT_EQ(TestPeerSend(client, &tag, 1), 1);
    char got = 0;
    // Polls with recv rather than waiting for FD_READ; until the byte is there the call fails and
    // the pump goes on.
    ASSERT_TRUE(TestPumpUntil([&] { return recv(s, &got, 1, 0) == 1; }, 3000));
    EXPECT_EQ(got, tag);
    TestPeerClose(client);
    closesocket(s);
  }
  TestPeerClose(listener);
}

TEST_F(SysSocket, RefusedConnectReportsThroughFdConnect) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(WSAAsyncSelect(s, hwnd, WM_TESTNET, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
  // Nobody listens on a free port, so the connection is refused.
  sockaddr_in sa = loopback(TestFreePort());
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_TRUE(TestPumpUntil([] { return !events.empty(); }, 3000));
  // Keeps pumping after the first event, so that a stray second one would break the count below.
  TestPump(100);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wParam, s);
  EXPECT_EQ(events[0].event, FD_CONNECT);
  EXPECT_EQ(events[0].error, WSAECONNREFUSED);
}

TEST_F(SysSocket, ReadIsPostedAgainWhileDataRemains) {
  SOCKET s = connectToPeer();
  ASSERT_EQ(countOf(FD_CONNECT), 1);
  EXPECT_EQ(events[0].error, 0);

  // Each FD_READ reads 30 of 100 bytes: four events in all, then none.
  std::string got;
  int handlerNesting = 0;
  onEvent = [&](const Event &e) {
    if (e.event != FD_READ)
      return;
    // Fails if a recv inside the handler delivers the next FD_READ directly instead of posting it
    // for later.
    EXPECT_EQ(handlerNesting++, 0);
    char buf[30];
    int n = recv(s, buf, sizeof buf, 0);
    if (n > 0)
      got.append(buf, static_cast<size_t>(n));
    handlerNesting--;
  };
  std::string sent(100, '\0');
  for (size_t i = 0; i < sent.size(); i++)
    sent[i] = static_cast<char>('A' + i % 26);
  ASSERT_EQ(TestPeerSend(peer, sent.data(), static_cast<int>(sent.size())), 100);
  EXPECT_TRUE(TestPumpUntil([&] { return got.size() == 100; }, 3000));
  TestPump(300);
  EXPECT_EQ(got, sent);
  // 30, 30, 30 and 10 bytes make four reads, with no further event once nothing is left.
  EXPECT_EQ(countOf(FD_READ), 4);

  // An FD_READ the program drops without reading comes back later, also
  // when the rest of what arrived was already taken from the system.
  int seen = 0;
  onEvent = [&](const Event &e) {
    // The count goes up for FD_READ alone, and the second one is dropped unread. The others read
    // 8, 8 and 4 of the 20 bytes, so seen ends at 4.
    if (e.event != FD_READ || ++seen == 2)
      return;
    char buf[8];
    int n = recv(s, buf, sizeof buf, 0);
    if (n > 0)
      got.append(buf, static_cast<size_t>(n));
  };
  ASSERT_EQ(TestPeerSend(peer, "abcdefghijklmnopqrst", 20), 20);
  EXPECT_TRUE(TestPumpUntil([&] { return got.size() == 120; }, 3000));
  EXPECT_EQ(got.substr(100), "abcdefghijklmnopqrst");
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(countOf(FD_CLOSE), 0);
}

// The peer's close may arrive while data still waits. FD_CLOSE has to hold back until the 55 bytes
// are gone, which takes six reads of up to 10.
TEST_F(SysSocket, CloseComesOnlyAfterTheLastByteWasRead) {
  SOCKET s = connectToPeer();
  size_t readSoFar = 0;
  size_t readAtClose = 0;
  onEvent = [&](const Event &e) {
    if (e.event == FD_CLOSE) {
      readAtClose = readSoFar;
      EXPECT_EQ(e.error, 0);
      return;
    }
    if (e.event != FD_READ)
      return;
    char buf[10];
    int n = recv(s, buf, sizeof buf, 0);
    if (n > 0)
      readSoFar += static_cast<size_t>(n);
  };
  std::string data(55, 'q');
  ASSERT_EQ(TestPeerSend(peer, data.data(), static_cast<int>(data.size())), 55);
  // Ends the peer's sending side alone, an orderly close that reports error 0.
  TestPeerShutdownWrite(peer);
  EXPECT_TRUE(TestPumpUntil([] { return countOf(FD_CLOSE) == 1; }, 3000));
  TestPump(200);
  EXPECT_EQ(readAtClose, 55u);
  EXPECT_EQ(countOf(FD_CLOSE), 1);
  EXPECT_EQ(countOf(FD_READ), 6);
  char byte;
  EXPECT_EQ(recv(s, &byte, 1, 0), 0) << "end of stream";
}

// Bytes whose period, 251, divides no read size, so that a piece lost,
// doubled or out of place shows.
static std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i++)
    bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// Reads up to pieces pieces of up to size bytes from s into got.
static void ReadPieces(SOCKET s, int pieces, int size, std::string *got) {
  std::vector<char> piece(static_cast<size_t>(size));
  for (int i = 0; i < pieces; i++) {
    int n = recv(s, piece.data(), size, 0);
    if (n <= 0)
      return;
    got->append(piece.data(), static_cast<size_t>(n));
  }
}

// Megabytes read a few small pieces per FD_READ arrive whole and in order,
// and FD_CLOSE comes once, after the last of them.
TEST_F(SysSocket, AFloodReadInSmallPiecesArrivesWholeBeforeItsClose) {
  SOCKET s = connectToPeer();
  std::string got;
  size_t readAtClose = 0;
  onEvent = [&](const Event &e) {
    if (e.event == FD_CLOSE) {
      readAtClose = got.size();
      EXPECT_EQ(e.error, 0);
    } else if (e.event == FD_READ) {
      // At most 776 bytes per event, so 4 MiB take more than 5400 events, and a single one that
      // fails to come would stall the test.
      ReadPieces(s, 8, 97, &got);
    }
  };
  const std::string flood = Pattern(4 << 20);
  ASSERT_EQ(TestPeerSend(peer, flood.data(), static_cast<int>(flood.size()), 60000), static_cast<int>(flood.size()));
  TestPeerShutdownWrite(peer);
  ASSERT_TRUE(TestPumpUntil([] { return countOf(FD_CLOSE) == 1; }, 60000)) << got.size() << " bytes read";
  TestPump(100);
  EXPECT_EQ(countOf(FD_CLOSE), 1);
  EXPECT_EQ(readAtClose, flood.size());
  EXPECT_TRUE(got == flood) << got.size() << " of " << flood.size() << " bytes, or not in order";
  char byte;
  EXPECT_EQ(recv(s, &byte, 1, 0), 0) << "end of stream";
}

// A program that reads nothing holds a flooding peer back: the peer's sends
// block once the buffers on the way are full, the layer's included, and go
// on when the program reads again, which then gets every byte in order.
TEST_F(SysSocket, AProgramThatDoesNotReadHoldsAFloodingPeerBack) {
  // Small buffers on both ends keep what the system itself can hold well below the 1 MiB limit
  // checked further down.
  SOCKET s = connectToPeer({.peerSend = 16384, .receive = 65536});
  const std::string flood = Pattern(8 << 20);
  // Gives up after a second without a reader, and the result is how many bytes went out by then.
  int held = TestPeerSend(peer, flood.data(), static_cast<int>(flood.size()), 1000);
  EXPECT_GT(held, 0);
  EXPECT_LT(held, 1 << 20) << "the layer took in bytes the program did not read";
  EXPECT_GE(countOf(FD_READ), 1);

  std::string got;
  // Reading starts here. The FD_READ dropped before has to be posted again, as nothing else would
  // wake this handler.
  onEvent = [&](const Event &e) {
    if (e.event == FD_READ)
      ReadPieces(s, 64, 1024, &got);
  };
  int rest = static_cast<int>(flood.size()) - held;
  // Goes on at the byte where the first send stopped, so the pattern runs through unbroken.
  ASSERT_EQ(TestPeerSend(peer, flood.data() + held, rest, 60000), rest);
  ASSERT_TRUE(TestPumpUntil([&] { return got.size() >= flood.size(); }, 60000)) << got.size() << " bytes read";
  EXPECT_TRUE(got == flood) << "not in order";
}

// Closing a socket in the middle of a flood ends its receiving there: the
// close does not wait on the flood, nothing more is reported for the
// socket, and the next socket works.
TEST_F(SysSocket, ClosingInTheMiddleOfAFloodEndsItsReceiving) {
  SOCKET s = connectToPeer();
  std::string got;
  size_t eventsAtClose = 0;
  DWORD closeMs = 0;
  onEvent = [&](const Event &e) {
    // eventsAtClose is non-zero once the socket is closed, so later events are recorded but not
    // acted on.
    if (eventsAtClose || e.event != FD_READ)
      return;
    ReadPieces(s, 64, 1024, &got);
    // Closes after the first MiB of 32, from inside the handler, while the peer is still sending.
    if (got.size() < (1u << 20))
      return;
    DWORD start = GetTickCount();
    EXPECT_EQ(closesocket(s), 0);
    closeMs = GetTickCount() - start;
    eventsAtClose = events.size();
  };
  const std::string flood = Pattern(32 << 20);
  // The handler has to run during this call, since eventsAtClose is checked straight after it with
  // no pump in between.
  int sent = TestPeerSend(peer, flood.data(), static_cast<int>(flood.size()), 60000);
  ASSERT_GT(eventsAtClose, 0u) << "closed before " << got.size() << " bytes were read";
  EXPECT_LT(sent, static_cast<int>(flood.size())) << "the peer could send on to a closed socket";
  EXPECT_LT(closeMs, 1000u) << "the close waited on the flood";
  TestPump(200);
  // The stored size includes the event being handled at the close, so this index is the first one
  // recorded afterwards.
  for (size_t i = eventsAtClose; i < events.size(); i++)
    EXPECT_NE(events[i].wParam, s) << "event " << events[i].event << " after the close";
  // Whatever was read before the close must be an unbroken start of the flood.
  EXPECT_TRUE(got == flood.substr(0, got.size()));
  TestPeerClose(peer);
  peer = nullptr;
  // connectToPeer waits for exactly one FD_WRITE, so the old connection's events have to go first.
  events.clear();
  onEvent = nullptr;

  SOCKET next = connectToPeer();
  ASSERT_EQ(TestPeerSend(peer, "next", 4), 4);
  ASSERT_TRUE(TestPumpUntil([] { return countOf(FD_READ) == 1; }, 3000));
  char buf[8];
  ASSERT_EQ(recv(next, buf, sizeof buf, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "next");
}

TEST_F(SysSocket, BlockedSendGivesWouldBlockThenFdWrite) {
  SOCKET s = connectToPeer();
  ASSERT_EQ(countOf(FD_WRITE), 1);
  // The peer reads nothing, so both socket buffers fill up.
  std::vector<char> chunk(64 * 1024, 'w');
  long long queued = 0;
  int rc = 0;
  // Gives up after 256 MiB, in which case rc is no error and the assertion below fails.
  for (int i = 0; i < 4096; i++) {
    rc = send(s, chunk.data(), static_cast<int>(chunk.size()), 0);
    if (rc == SOCKET_ERROR)
      break;
    queued += rc;
  }
  ASSERT_EQ(rc, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  TestPump(100);
  // The event must wait for room; one sent while the buffers are full would have the program try
  // again for nothing.
  EXPECT_EQ(countOf(FD_WRITE), 1) << "no FD_WRITE while the way is still full";

  std::vector<char> sink(256 * 1024);
  long long drained = 0;
  // Reads back exactly what send accepted, so the comparison below shows a lost or doubled byte
  // count.
  while (drained < queued) {
    int n = TestPeerRecv(peer, sink.data(), static_cast<int>(sink.size()), 2000);
    if (n <= 0)
      break;
    drained += n;
  }
  EXPECT_EQ(drained, queued);
  // The would-block result is what asks for this second FD_WRITE; the first came with the
  // connection.
  EXPECT_TRUE(TestPumpUntil([] { return countOf(FD_WRITE) == 2; }, 3000));
  EXPECT_GT(send(s, "x", 1, 0), 0);
}

// The caller's buffer receives the hostent and everything it points to. With 16 bytes there is no
// room for that, and the lookup reports WSAENOBUFS.
TEST_F(SysSocket, HostLookupFillsTheBufferOrReportsTheError) {
  struct Case {
    const char *name;
    int buflen;
    WORD error;
  } cases[] = {
      {"localhost", 1024, 0},
      {"127.0.0.1", 1024, 0},
      {"no-such-host.invalid", 1024, WSAHOST_NOT_FOUND},
      {"localhost", 16, WSAENOBUFS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.buflen));
    events.clear();
    alignas(hostent) char buf[1024];
    // The fill pattern shows afterwards whether a failed lookup wrote anywhere in the array, also
    // past the length it was given.
    std::memset(buf, 0xAA, sizeof buf);
    HANDLE task = WSAAsyncGetHostByName(hwnd, WM_TESTLOOKUP, c.name, buf, c.buflen);
    ASSERT_NE(task, 0);
    ASSERT_TRUE(TestPumpUntil([] { return !events.empty(); }, 10000));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].wParam, task);
    EXPECT_EQ(events[0].error, c.error);
    if (c.error != 0) {
      for (char b : buf)
        ASSERT_EQ(static_cast<unsigned char>(b), 0xAA) << "nothing may be written on failure";
      continue;
    }
    hostent h;
    // Copies just the structure; the pointers in it still lead into buf, which the checks below
    // rely on.
    std::memcpy(&h, buf, sizeof h);
    // The result must not refer to memory outside the length passed in, as the caller owns nothing
    // else.
    auto inside = [&](const void *p) { return p >= buf && p < buf + c.buflen; };
    EXPECT_EQ(h.h_addrtype, AF_INET);
    EXPECT_EQ(h.h_length, 4);
    ASSERT_TRUE(inside(h.h_name) && inside(h.h_aliases) && inside(h.h_addr_list));
    EXPECT_EQ(h.h_aliases[0], nullptr);
    ASSERT_TRUE(inside(h.h_addr_list[0]));
    // The name has to fit together with its terminating null.
    EXPECT_LE(h.h_name + std::strlen(h.h_name) + 1, buf + c.buflen);
    bool loopbackSeen = false;
    // The address list ends with a null pointer, and its entries are four bytes in network order.
    for (char **a = h.h_addr_list; *a; a++) {
      ASSERT_TRUE(inside(*a));
      uint32_t addr;
      std::memcpy(&addr, *a, 4);
      loopbackSeen = loopbackSeen || addr == htonl(0x7F000001);
    }
    EXPECT_TRUE(loopbackSeen);
  }
}

TEST_F(SysSocket, AbortiveCloseReportsReset) {
  SOCKET s = connectToPeer();
  // The peer closes with our bytes unread, which resets the connection.
  ASSERT_EQ(send(s, "unread", 6, 0), 6);
  // Gives the bytes time to reach the peer, because a close with unread data is what turns into a
  // reset.
  TestPump(50);
  TestPeerClose(peer);
  // The peer is already closed, and TearDown closes whatever this pointer still holds.
  peer = nullptr;
  ASSERT_TRUE(TestPumpUntil([] { return countOf(FD_CLOSE) == 1; }, 3000));
  EXPECT_EQ(events.back().wParam, s);
  EXPECT_EQ(events.back().error, WSAECONNRESET);
}

// The buffer belongs to the caller, so after a cleanup a late result must neither be reported nor
// written into it.
TEST_F(SysSocket, CleanupForgetsALookupInFlight) {
  alignas(hostent) char buf[1024];
  std::memset(buf, 0xAA, sizeof buf);
  ASSERT_NE(WSAAsyncGetHostByName(hwnd, WM_TESTLOOKUP, "localhost", buf, sizeof buf), 0);
  // Undoes the start made in SetUp; the restart below gives TearDown its own to undo.
  ASSERT_EQ(WSACleanup(), 0);
  WSADATA data{};
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  // Waits long enough for a lookup that was still running to show itself.
  TestPump(500);
  EXPECT_TRUE(events.empty());
  for (char b : buf)
    ASSERT_EQ(static_cast<unsigned char>(b), 0xAA);
}

namespace {

// An address as text: dotted for IPv4, eight hex groups for IPv6.
std::string address_text(const HOSTADDRESS &a) {
  char text[64];
  if (a.family == AF_INET) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a.addr[0], a.addr[1], a.addr[2], a.addr[3]);
    return text;
  }
  std::string groups;
  for (int i = 0; i < 16; i += 2) {
    // Joins two bytes into a group, high byte first, so 0x20 and 0x01 give "2001". Runs of zeros
    // are not shortened: ::1 comes out as 0:0:0:0:0:0:0:1.
    std::snprintf(text, sizeof text, i ? ":%x" : "%x", a.addr[i] << 8 | a.addr[i + 1]);
    groups += text;
  }
  return groups;
}

class SysConnectAny : public SysSocket {
protected:
  // Looks name up; the error, with the addresses in *out.
  WORD lookUp(const char *name, HOSTADDRESSES *out) {
    events.clear();
    HANDLE task = AsyncGetHostAddresses(hwnd, WM_TESTLOOKUP, name, out);
    EXPECT_NE(task, 0);
    EXPECT_TRUE(TestPumpUntil([] { return !events.empty(); }, 10000));
    EXPECT_EQ(events.size(), 1u);
    if (events.size() != 1)
      return 0xFFFF;
    EXPECT_EQ(events[0].wParam, task);
    return events[0].error;
  }
  // A socket selected for the four events, connecting to the addresses of
  // name on port; ConnectToAny's result and error.
  SOCKET startConnect(const char *name, int port, int *result, int *error) {
    HOSTADDRESSES found{};
    EXPECT_EQ(lookUp(name, &found), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(WSAAsyncSelect(s, hwnd, WM_TESTNET, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
    // Drops the lookup's message, so that the tests count what the connect alone causes.
    events.clear();
    *result = ConnectToAny(s, &found, htons(static_cast<uint16_t>(port)));
    *error = WSAGetLastError();
    return s;
  }
  // Tests here use several peers at once, so they are kept in this list and the base class's
  // single pointer stays null.
  std::vector<TestPeer *> peers;
  void TearDown() override {
    for (TestPeer *p : peers)
      TestPeerClose(p);
    SysSocket::TearDown();
  }
};

} // namespace

TEST_F(SysConnectAny, LookupGivesEveryAddressOfBothFamiliesInOrder) {
  std::vector<std::string> many;
  // Two more than fit, so the result must be the first HOST_ADDRESSES_MAX, in order.
  for (int i = 1; i <= HOST_ADDRESSES_MAX + 2; i++)
    many.push_back("127.0.0." + std::to_string(i));
  TestHostAddresses("many.test", many);
  TestHostAddresses("mixed.test", {"::1", "127.0.0.2", "2001:db8::7", "127.0.0.2"});
  TestHostAddresses("none.test", {});
  const std::string v6loopback = "0:0:0:0:0:0:0:1";
  struct Case {
    const char *name;
    WORD error;
    std::vector<std::string> addresses;
  } cases[] = {
      {"::1", 0, {v6loopback}},
      {"127.0.0.1", 0, {"127.0.0.1"}},
      {"mixed.test", 0, {v6loopback, "127.0.0.2", "2001:db8:0:0:0:0:0:7"}},
      {"many.test", 0, std::vector<std::string>(many.begin(), many.begin() + HOST_ADDRESSES_MAX)},
      {"none.test", WSAHOST_NOT_FOUND, {}},
      {"no-such-host.invalid", WSAHOST_NOT_FOUND, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HOSTADDRESSES found{};
    ASSERT_EQ(lookUp(c.name, &found), c.error);
    if (c.error)
      continue;
    std::vector<std::string> seen;
    for (int i = 0; i < found.count; i++)
      seen.push_back(address_text(found.list[i]));
    EXPECT_EQ(seen, c.addresses);
  }
}

// One socket, several addresses on one port: an address that refuses,
// fails at once or stays silent gives way to the next, the first that
// connects is the socket, and an attempt still waiting is closed.
TEST_F(SysConnectAny, TheFirstAddressThatAnswersIsTheSocket) {
  enum First { REFUSES, FAILS_AT_ONCE, SILENT };
  struct Case {
    const char *what;
    First first;
    const char *firstAddress, *winner;
  } cases[] = {
      {"refused, then IPv6", REFUSES, "127.0.0.2", "::1"},
      {"failed at once, then IPv4", FAILS_AT_ONCE, "fe80::1", "127.0.0.1"},
      {"silent, then IPv4", SILENT, "127.0.0.2", "127.0.0.1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The winner takes a port of the system's choosing first, and the silent peer then has to use
    // the same one, since ConnectToAny gets a single port for all addresses.
    TestPeer *winner = TestPeerListenOn(c.winner, 0);
    ASSERT_NE(winner, nullptr);
    peers.push_back(winner);
    int port = TestPeerPort(winner);
    TestPeer *silent = nullptr;
    if (c.first == SILENT) {
      silent = TestPeerListenSilent(c.firstAddress, port);
      ASSERT_NE(silent, nullptr);
      peers.push_back(silent);
    }
    TestHostAddresses("pair.test", {c.firstAddress, c.winner});
    int result = 0, error = 0;
    SOCKET s = startConnect("pair.test", port, &result, &error);
    // The call reports a pending connection even when the first address fails at once, because
    // another is left to try.
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(error, WSAEWOULDBLOCK);
    EXPECT_EQ(send(s, "early", 5, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "nothing is sent before an address answers";

    ASSERT_TRUE(TestPumpUntil([] { return countOf(FD_WRITE) == 1; }, 5000));
    // One FD_CONNECT and one FD_WRITE: the failed or silent first address must not be reported
    // separately.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, FD_CONNECT);
    EXPECT_EQ(events[0].error, 0);
    EXPECT_EQ(events[0].wParam, s);
    ASSERT_TRUE(TestPeerAccept(winner, 3000));
    ASSERT_EQ(send(s, "ping", 4, 0), 4);
    char buf[16];
    EXPECT_EQ(TestPeerRecv(winner, buf, sizeof buf, 3000), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    ASSERT_EQ(TestPeerSend(winner, "pong", 4), 4);
    ASSERT_TRUE(TestPumpUntil([] { return countOf(FD_READ) == 1; }, 3000));
    EXPECT_EQ(recv(s, buf, sizeof buf, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "pong");
    if (silent) {
      // The silent address would take a connect that still waited.
      TestPeerUnblock(silent);
      EXPECT_FALSE(TestPeerAccept(silent, 3000)) << "the waiting attempt was not closed";
    }
    closesocket(s);
  }
}

// A refusal arrives later, in FD_CONNECT. When the sole address cannot even be tried, the call
// itself fails and no event follows. With late.test the first address fails at once, but the
// second is pending, so its refusal is what gets reported.
TEST_F(SysConnectAny, WhenNoAddressConnectsTheLastFailureIsReported) {
  int port = TestFreePort();
  TestHostAddresses("refusing.test", {"127.0.0.2", "127.0.0.3"});
  TestHostAddresses("unusable.test", {"fe80::1"});
  TestHostAddresses("late.test", {"fe80::1", "127.0.0.2"});
  struct Case {
    const char *name;
    int result, error; // at the call
    WORD connectError; // in FD_CONNECT; 0: none comes
  } cases[] = {
      {"refusing.test", SOCKET_ERROR, WSAEWOULDBLOCK, WSAECONNREFUSED},
      {"late.test", SOCKET_ERROR, WSAEWOULDBLOCK, WSAECONNREFUSED},
      {"unusable.test", SOCKET_ERROR, WSAEINVAL, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int result = 0, error = 0;
    SOCKET s = startConnect(c.name, port, &result, &error);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(error, c.error);
    // Where no event is expected, the 600 ms are simply waited out to see that none comes.
    TestPumpUntil([] { return !events.empty(); }, c.connectError ? 5000 : 600);
    if (c.connectError) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].event, FD_CONNECT);
      EXPECT_EQ(events[0].error, c.connectError);
    } else {
      EXPECT_TRUE(events.empty()) << "a failure at once is the call's result only";
    }
    closesocket(s);
  }
}
