// The POSIX side of the test library's loopback peers: blocking listening
// and accepted sockets, waits and transfers that do not block. Standard
// types only, like sys_internal.h, whose calls return the same way: the
// result (>= 0) or a negative errno value.
#pragma once

#include "platform/sys_internal.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace loopback {

// A numeric address ("127.0.0.2", "::1"); false when text is none.
bool parseAddress(const std::string &text, sys::IpAddress *out);
// A blocking listening socket on addr:port (port 0: one the system
// chooses, stored in *boundPort) that queues at most backlog connections.
int listenOn(const sys::IpAddress &addr, uint16_t port, int backlog, uint16_t *boundPort);
int listenLoopback(uint16_t *port);       // a listening socket on 127.0.0.1, port chosen by the system
void setReceiveBuffer(int fd, int bytes); // SO_RCVBUF; sockets it accepts inherit it
void setSendBuffer(int fd, int bytes);    // SO_SNDBUF; inherited as well
int acceptClient(int listenFd);           // a blocking descriptor, close-on-exec, no Nagle delay
int shutdownWrite(int fd);
bool waitFd(int fd, bool forWrite, int ms);                     // poll for readiness
int receiveNow(int fd, void *buf, size_t len);                  // without waiting
int transmitNow(int fd, const void *buf, size_t len);           // without waiting
bool loopbackAccepts(uint16_t port, int ms);                    // a connect to 127.0.0.1:port succeeds within ms
int connectBlocking(const sys::IpAddress &addr, uint16_t port); // a connected blocking descriptor

} // namespace loopback
