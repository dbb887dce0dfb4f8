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

// ---------------------------------------------------------------- memory
// Failure injection, armed by the test library: the n-th GlobalAlloc (or
// GlobalLock) from now fails; 0 disarms. And the count of live blocks.
extern int failAllocationIn, failLockIn;
extern int liveBlocks;

// ---------------------------------------------------------------- network
// An IPv4 or IPv6 address, in network order, with the scope an IPv6
// link-local address needs.
struct IpAddress {
  bool v6 = false;
  uint8_t bytes[16] = {}; // the first 4 for IPv4
  uint32_t scope = 0;
};
IpAddress ipv4Address(uint32_t addrNet);

// Each call returns its result (>= 0) or a negative errno value.
int tcpSocket(bool v6 = false); // non-blocking, close-on-exec
int closeSocket(int fd);
int bindIPv4(int fd, uint32_t addrNet, uint16_t portNet);
int connectTo(int fd, const IpAddress &addr, uint16_t portNet);
int connectIPv4(int fd, uint32_t addrNet, uint16_t portNet);
int socketError(int fd); // the pending error of a connect (0 or errno), consumed
int receive(int fd, void *buf, size_t len);
int transmit(int fd, const void *buf, size_t len); // never raises SIGPIPE
// A descriptor through which one thread wakes another out of waitReadable
// or a wait for it to be readable (an eventfd); closed with closeSocket.
int makeWakeup();
void signalWakeup(int wakeFd);
void clearWakeup(int wakeFd); // takes the signals given so far
// Waits until fd has data, its end or an error to report, or until wakeFd
// is signalled, which the wait consumes; fd -1 waits for wakeFd alone. A
// limit of 0 or more microseconds ends the wait then, -1 waits on.
void waitReadable(int fd, int wakeFd, long limitMicros = -1);

// The descriptor behind a socket handle, -1 for none (winsock.cpp).
int descriptorOf(uint16_t socket);

// Host lookup, run on a worker thread: IPv4 only, or every address of both
// families, in the resolver's order, without repeats.
enum class LookupError { none, notFound, tryAgain, noData, noRecovery, noMemory };
struct LookupResult {
  LookupError error = LookupError::none;
  std::string name; // the canonical name, else the name asked for
  std::vector<IpAddress> addresses;
};
LookupResult lookup(const std::string &name, bool bothFamilies);
// Set by the test library: when it returns true for a name, *out is that
// name's answer in place of the resolver's. Called on the lookup's worker
// thread.
extern bool (*testResolver)(const std::string &name, LookupResult *out);

} // namespace sys
