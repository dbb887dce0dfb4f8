/*
 * Opens a non-blocking loopback connection to a test peer and reads back what that peer receives,
 * up to a byte count or a deadline.
 */
#include "support/loopback.h"

#include "screen/screen.h"

#include <algorithm>

SOCKET ConnectToPeer(TestPeer *peer, HWND window) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET)
    return INVALID_SOCKET;
  // This also makes the socket non-blocking, so connect below returns before the connection
  // stands; TestPeerAccept decides whether it succeeded.
  WSAAsyncSelect(s, window, WM_NETEVENT, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(TestPeerPort(peer)));
  to.sin_addr.s_addr = htonl(0x7F000001);
  connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to);
  if (!TestPeerAccept(peer, 5000)) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

std::string ReceiveFromPeer(TestPeer *peer, size_t n, int ms) {
  std::string got;
  DWORD until = GetTickCount() + ms;
  while (got.size() < n && GetTickCount() < until) {
    char buf[65536];
    // Asks for no more than is still missing, so later bytes stay for the next read.
    int want = static_cast<int>(std::min(sizeof buf, n - got.size()));
    int r = TestPeerRecv(peer, buf, want, 20);
    if (r < 0)
      break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}
