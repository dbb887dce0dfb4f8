// A connection of the socket layer to a peer of the test's own on loopback.
#pragma once

#include "platform/platform_test.h"

#include <string>

// A socket connected to peer, a TestPeer listening on 127.0.0.1, whose
// events the socket layer posts to window as WM_NETEVENT; the peer has
// accepted the connection, and the FD_CONNECT follows through the loop.
// INVALID_SOCKET when the socket could not be made or the peer did not
// accept within 5 s.
SOCKET ConnectToPeer(TestPeer *peer, HWND window);

// Reads exactly n bytes from the peer, running the loop meanwhile; fewer
// when the peer closes or ms milliseconds pass.
std::string ReceiveFromPeer(TestPeer *peer, size_t n, int ms = 10000);
