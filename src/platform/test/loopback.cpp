// The POSIX side of the test library's loopback peers.
#include "platform/test/loopback.h"
#include "platform/sys_posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace loopback {

namespace {

// Monotonic time, so setting the system clock cannot stretch or cut a wait. 5 s and 250000000 ns
// give 5250.
long long nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

bool parseAddress(const std::string &text, sys::IpAddress *out) {
  *out = {};
  // Tried as IPv4 first, which fills 4 bytes, then as IPv6, which fills 16. The scope stays 0.
  if (inet_pton(AF_INET, text.c_str(), out->bytes) == 1)
    return true;
  out->v6 = true;
  return inet_pton(AF_INET6, text.c_str(), out->bytes) == 1;
}

int listenOn(const sys::IpAddress &addr, uint16_t port, int backlog, uint16_t *boundPort) {
  int fd = ::socket(addr.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0)
    return sys::errnoResult();
  int one = 1;
  // Must come before bind: it lets a fixed port be bound again while old connections on it linger
  // in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage sa;
  socklen_t len = sys::socketAddress(addr, htons(port), &sa);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), len) != 0 || ::listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
    // Taken before close, which may overwrite errno.
    int rc = sys::errnoResult();
    ::close(fd);
    return rc;
  }
  // Both families keep the port at the same place.
  *boundPort = ntohs(reinterpret_cast<sockaddr_in *>(&sa)->sin_port);
  return fd;
}

int listenLoopback(uint16_t *port) {
  return listenOn(sys::ipv4Address(htonl(INADDR_LOOPBACK)), 0, 4, port);
}

void setReceiveBuffer(int fd, int bytes) {
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void setSendBuffer(int fd, int bytes) {
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

int acceptClient(int listenFd) {
  int fd;
  do
    fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return sys::errnoResult();
  // A test's peer sends what it is given at once, as the program does, and
  // does not wait for the acknowledgement of its last bytes.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int shutdownWrite(int fd) {
  return ::shutdown(fd, SHUT_WR) == 0 ? 0 : sys::errnoResult();
}

// The deadline is fixed once, so a poll cut short by a signal resumes with the time left:
// interrupted after 30 of 100 ms, it waits 70 more. An ms of 0 or less checks once.
bool waitFd(int fd, bool forWrite, int ms) {
  long long deadline = nowMs() + (ms > 0 ? ms : 0);
  for (;;) {
    pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    // Clamped below because poll takes a negative timeout as no limit.
    int left = static_cast<int>(deadline - nowMs());
    int rc = ::poll(&p, 1, left > 0 ? left : 0);
    // An error or hang-up counts as ready too, so true means the next call will not block, not
    // that it will succeed.
    if (rc > 0)
      return true;
    if (rc == 0 || errno != EINTR)
      return false;
  }
}

// MSG_DONTWAIT affects this call alone; the descriptor stays blocking. 0 means the other side has
// ended its stream, -EAGAIN that nothing has arrived yet.
int receiveNow(int fd, void *buf, size_t len) {
  ssize_t n;
  do
    n = ::recv(fd, buf, len, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  return n >= 0 ? static_cast<int>(n) : sys::errnoResult();
}

// May send less than len, so the caller advances by the count returned. A closed connection gives
// -EPIPE instead of a signal.
int transmitNow(int fd, const void *buf, size_t len) {
  ssize_t n;
  do
    n = ::send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n >= 0 ? static_cast<int>(n) : sys::errnoResult();
}

bool loopbackAccepts(uint16_t port, int ms) {
  int fd = sys::tcpSocket();
  if (fd < 0)
    return false;
  bool ok = false;
  // The socket does not block, so a connect still under way returns -EINPROGRESS. It becomes
  // writable on success and on failure alike; socketError tells which.
  int rc = sys::connectIPv4(fd, htonl(INADDR_LOOPBACK), htons(port));
  if (rc == 0)
    ok = true;
  else if (rc == -EINPROGRESS)
    ok = waitFd(fd, true, ms) && sys::socketError(fd) == 0;
  ::close(fd);
  return ok;
}

// Returns once the kernel has completed the handshake, which needs no accept on the other side;
// the connection then sits in the listener's queue.
int connectBlocking(const sys::IpAddress &addr, uint16_t port) {
  int fd = ::socket(addr.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0)
    return sys::errnoResult();
  sockaddr_storage sa;
  socklen_t len = sys::socketAddress(addr, htons(port), &sa);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), len) != 0) {
    int rc = sys::errnoResult();
    ::close(fd);
    return rc;
  }
  return fd;
}

} // namespace loopback
