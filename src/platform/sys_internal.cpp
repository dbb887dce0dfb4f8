// POSIX side of the memory, settings, file and socket calls: folders,
// descriptors and the resolver.
#include "platform/sys_internal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace sys {

namespace {

int failure() {
  return errno > 0 ? -errno : -EIO;
}

sockaddr_in ipv4Address(uint32_t addrNet, uint16_t portNet) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = portNet;
  sa.sin_addr.s_addr = addrNet;
  return sa;
}

long long nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

std::string xdgBaseDir(const char *name, const char *fallback) {
  const char *value = std::getenv(name);
  if (value && value[0] == '/')
    return value;
  const char *home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd *pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : "/";
  }
  std::string dir = home;
  if (dir.empty() || dir.back() != '/')
    dir += '/';
  return dir + fallback;
}

bool makeFolders(const std::string &path, unsigned mode) {
  for (size_t at = 1; at <= path.size(); at++) {
    if (at < path.size() && path[at] != '/')
      continue;
    std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
      return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int tcpSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0)
    return failure();
  // Keystrokes go out one message at a time; do not hold them back.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int closeSocket(int fd) {
  return ::close(fd) == 0 ? 0 : failure();
}

int bindIPv4(int fd, uint32_t addrNet, uint16_t portNet) {
  sockaddr_in sa = ipv4Address(addrNet, portNet);
  return ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 ? 0 : failure();
}

int connectIPv4(int fd, uint32_t addrNet, uint16_t portNet) {
  sockaddr_in sa = ipv4Address(addrNet, portNet);
  int rc;
  do
    rc = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : failure();
}

int socketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
    return errno;
  return err;
}

int receive(int fd, void *buf, size_t len) {
  ssize_t n;
  do
    n = ::recv(fd, buf, len, 0);
  while (n < 0 && errno == EINTR);
  return n >= 0 ? static_cast<int>(n) : failure();
}

int transmit(int fd, const void *buf, size_t len) {
  ssize_t n;
  do
    n = ::send(fd, buf, len, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n >= 0 ? static_cast<int>(n) : failure();
}

int peekReadable(int fd) {
  char byte;
  ssize_t n;
  do
    n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n > 0)
    return 1;
  if (n == 0)
    return 0;
  return errno == EWOULDBLOCK ? -EAGAIN : failure();
}

int listenLoopback(uint16_t *port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0)
    return failure();
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa = ipv4Address(htonl(INADDR_LOOPBACK), 0);
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
    int rc = failure();
    ::close(fd);
    return rc;
  }
  *port = ntohs(sa.sin_port);
  return fd;
}

int acceptClient(int listenFd) {
  int fd;
  do
    fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd >= 0 ? fd : failure();
}

int shutdownWrite(int fd) {
  return ::shutdown(fd, SHUT_WR) == 0 ? 0 : failure();
}

bool waitFd(int fd, bool forWrite, int ms) {
  long long deadline = nowMs() + (ms > 0 ? ms : 0);
  for (;;) {
    pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    int left = static_cast<int>(deadline - nowMs());
    int rc = ::poll(&p, 1, left > 0 ? left : 0);
    if (rc > 0)
      return true;
    if (rc == 0 || errno != EINTR)
      return false;
  }
}

int receiveNow(int fd, void *buf, size_t len) {
  ssize_t n;
  do
    n = ::recv(fd, buf, len, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  return n >= 0 ? static_cast<int>(n) : failure();
}

int transmitNow(int fd, const void *buf, size_t len) {
  ssize_t n;
  do
    n = ::send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n >= 0 ? static_cast<int>(n) : failure();
}

bool loopbackAccepts(uint16_t port, int ms) {
  int fd = tcpSocket();
  if (fd < 0)
    return false;
  bool ok = false;
  int rc = connectIPv4(fd, htonl(INADDR_LOOPBACK), htons(port));
  if (rc == 0)
    ok = true;
  else if (rc == -EINPROGRESS)
    ok = waitFd(fd, true, ms) && socketError(fd) == 0;
  ::close(fd);
  return ok;
}

LookupResult lookupIPv4(const std::string &name) {
  LookupResult result;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo *list = nullptr;
  int rc = getaddrinfo(name.c_str(), nullptr, &hints, &list);
  switch (rc) {
  case 0:
    break;
  case EAI_AGAIN:
    result.error = LookupError::tryAgain;
    return result;
#ifdef EAI_NODATA
  case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
  case EAI_ADDRFAMILY:
#endif
    result.error = LookupError::noData;
    return result;
  case EAI_FAIL:
    result.error = LookupError::noRecovery;
    return result;
  case EAI_MEMORY:
    result.error = LookupError::noMemory;
    return result;
  case EAI_SYSTEM:
    result.error = LookupError::tryAgain;
    return result;
  default:
    result.error = LookupError::notFound;
    return result;
  }
  result.name = list->ai_canonname ? list->ai_canonname : name;
  for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in))
      continue;
    uint32_t addr = reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (uint32_t known : result.addrsNet)
      seen = seen || known == addr;
    if (!seen)
      result.addrsNet.push_back(addr);
  }
  freeaddrinfo(list);
  if (result.addrsNet.empty())
    result.error = LookupError::noData;
  return result;
}

} // namespace sys
