// Internal helpers of the memory, settings, file, time and socket calls.
// This header uses only standard types: the socket side of the layer cannot
// include the POSIX network headers next to platform.h (the classic names
// clash), so every POSIX network call lives behind these functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sys {

// ---------------------------------------------------------------- folders
// $name when it holds an absolute path, else $HOME (or the password
// entry's home) joined with fallback, e.g. ".config".
std::string xdgBaseDir(const char *name, const char *fallback);
// Makes every missing folder of path with mode; true when path is a folder.
bool makeFolders(const std::string &path, unsigned mode);

// ---------------------------------------------------------------- network
// An IPv4 or IPv6 address, in network order, with the scope an IPv6
// link-local address needs.
struct IpAddress {
  bool v6 = false;
  uint8_t bytes[16] = {}; // the first 4 for IPv4
  uint32_t scope = 0;
};
IpAddress ipv4Address(uint32_t addrNet);
// A numeric address ("127.0.0.2", "::1"); false when text is none.
bool parseAddress(const std::string &text, IpAddress *out);

// Each call returns its result (>= 0) or a negative errno value.
int tcpSocket(bool v6 = false); // non-blocking, close-on-exec
int closeSocket(int fd);
int bindIPv4(int fd, uint32_t addrNet, uint16_t portNet);
int connectTo(int fd, const IpAddress &addr, uint16_t portNet);
int connectIPv4(int fd, uint32_t addrNet, uint16_t portNet);
int socketError(int fd); // the pending error of a connect (0 or errno), consumed
int receive(int fd, void *buf, size_t len);
int transmit(int fd, const void *buf, size_t len); // never raises SIGPIPE
// 1 when data waits, 0 at end of stream with nothing left, -errno otherwise
// (-EAGAIN: nothing yet).
int peekReadable(int fd);

// Loopback helpers for test peers.
// A blocking listening socket on addr:port (port 0: one the system
// chooses, stored in *boundPort) that queues at most backlog connections.
int listenOn(const IpAddress &addr, uint16_t port, int backlog, uint16_t *boundPort);
int listenLoopback(uint16_t *port);       // a listening socket on 127.0.0.1, port chosen by the system
void setReceiveBuffer(int fd, int bytes); // SO_RCVBUF; sockets it accepts inherit it
void setSendBuffer(int fd, int bytes);    // SO_SNDBUF
int acceptClient(int listenFd);           // a blocking descriptor, close-on-exec, no Nagle delay
int shutdownWrite(int fd);
bool waitFd(int fd, bool forWrite, int ms);                // poll for readiness
int receiveNow(int fd, void *buf, size_t len);             // without waiting
int transmitNow(int fd, const void *buf, size_t len);      // without waiting
bool loopbackAccepts(uint16_t port, int ms);               // a connect to 127.0.0.1:port succeeds within ms
int connectBlocking(const IpAddress &addr, uint16_t port); // a connected blocking descriptor

// Host lookup, run on a worker thread: IPv4 only, or every address of both
// families, in the resolver's order, without repeats.
enum class LookupError { none, notFound, tryAgain, noData, noRecovery, noMemory };
struct LookupResult {
  LookupError error = LookupError::none;
  std::string name; // the canonical name, else the name asked for
  std::vector<IpAddress> addresses;
};
LookupResult lookup(const std::string &name, bool bothFamilies);
// Set by tests: when it returns true for a name, *out is that name's answer
// in place of the resolver's. Called on the lookup's worker thread.
extern bool (*testResolver)(const std::string &name, LookupResult *out);

} // namespace sys
