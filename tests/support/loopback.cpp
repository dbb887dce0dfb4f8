#include "support/loopback.h"

#include "screen/screen.h"

SOCKET ConnectToPeer(TestPeer *peer, HWND window) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET)
    return INVALID_SOCKET;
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
