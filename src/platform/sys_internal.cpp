// POSIX side of the settings, file and socket calls: folders,
// descriptors and the resolver.
#include "platform/sys_posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

// Turns errno into a negative result. A zero errno becomes -EIO, so a failure can't pass for
// success. Call it before anything else can change errno.
int errnoResult() {
  return errno > 0 ? -errno : -EIO;
}

namespace {

// Both arguments are already in network byte order and go in unchanged.
sockaddr_in ipv4SocketAddress(uint32_t addrNet, uint16_t portNet) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = portNet;
  sa.sin_addr.s_addr = addrNet;
  return sa;
}

// The address of a resolver entry; false for a family other than the two.
bool addressOf(const addrinfo *ai, IpAddress *out) {
  *out = {};
  if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
    // The remaining bytes stay as cleared above, which sameAddress relies on when it compares the
    // whole array.
    std::memcpy(out->bytes, &reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr, 4);
    return true;
  }
  if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
    const auto *sa = reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr);
    out->v6 = true;
    std::memcpy(out->bytes, &sa->sin6_addr, 16);
    out->scope = sa->sin6_scope_id;
    return true;
  }
  return false;
}

bool sameAddress(const IpAddress &a, const IpAddress &b) {
  return a.v6 == b.v6 && a.scope == b.scope && std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// The resolver's answer, every entry of the families asked for as it comes.
LookupResult resolve(const std::string &name, bool bothFamilies) {
  LookupResult result;
  addrinfo hints{};
  hints.ai_family = bothFamilies ? AF_UNSPEC : AF_INET;
  // Without a socket type getaddrinfo repeats each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo *list = nullptr;
  switch (getaddrinfo(name.c_str(), nullptr, &hints, &list)) {
  case 0:
    break;
  case EAI_AGAIN:
  case EAI_SYSTEM:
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
  default:
    result.error = LookupError::notFound;
    return result;
  }
  // On success the list has at least one entry, and the canonical name sits on the first. It is
  // copied here, before the list is freed.
  result.name = list->ai_canonname ? list->ai_canonname : name;
  for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
    IpAddress addr;
    if (addressOf(ai, &addr))
      result.addresses.push_back(addr);
  }
  freeaddrinfo(list);
  return result;
}

} // namespace

// Returns the length that belongs to the family, which connect needs alongside the storage.
socklen_t socketAddress(const IpAddress &addr, uint16_t portNet, sockaddr_storage *storage) {
  *storage = {};
  if (!addr.v6) {
    uint32_t addrNet;
    std::memcpy(&addrNet, addr.bytes, 4);
    sockaddr_in sa = ipv4SocketAddress(addrNet, portNet);
    std::memcpy(storage, &sa, sizeof sa);
    return sizeof sa;
  }
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_port = portNet;
  std::memcpy(&sa.sin6_addr, addr.bytes, 16);
  sa.sin6_scope_id = addr.scope;
  std::memcpy(storage, &sa, sizeof sa);
  return sizeof sa;
}

// A relative value is ignored, for the variable and for HOME alike; then the password database is
// asked, and last "/" serves. HOME=/home/u with fallback .config gives /home/u/.config.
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

// Makes each prefix in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the root. An
// empty path makes nothing and returns false.
bool makeFolders(const std::string &path, unsigned mode) {
  for (size_t at = 1; at <= path.size(); at++) {
    if (at < path.size() && path[at] != '/')
      continue;
    std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
      return false;
  }
  // EEXIST also comes back for a plain file, so only this check proves that the path is a folder.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

IpAddress ipv4Address(uint32_t addrNet) {
  IpAddress addr;
  std::memcpy(addr.bytes, &addrNet, 4);
  return addr;
}

// Asked before the resolver when set; returning false passes the name on to the resolver.
bool (*testResolver)(const std::string &name, LookupResult *out) = nullptr;

// The descriptor is non-blocking, so connectTo on it usually returns -EINPROGRESS, and socketError
// tells the outcome once the socket turns writable.
int tcpSocket(bool v6) {
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0)
    return errnoResult();
  // Keystrokes go out one message at a time; do not hold them back.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Not retried on EINTR: Linux has released the descriptor by then, and a second close could hit
// one just reopened under the same number.
int closeSocket(int fd) {
  return ::close(fd) == 0 ? 0 : errnoResult();
}

int bindIPv4(int fd, uint32_t addrNet, uint16_t portNet) {
  sockaddr_in sa = ipv4SocketAddress(addrNet, portNet);
  return ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 ? 0 : errnoResult();
}

int connectTo(int fd, const IpAddress &addr, uint16_t portNet) {
  sockaddr_storage sa;
  socklen_t len = socketAddress(addr, portNet, &sa);
  int rc;
  do
    rc = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), len);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errnoResult();
}

int connectIPv4(int fd, uint32_t addrNet, uint16_t portNet) {
  return connectTo(fd, ipv4Address(addrNet), portNet);
}

// Returns a positive errno, unlike the calls around it, and 0 for no error. Reading SO_ERROR also
// clears it, so a second call won't repeat it.
int socketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
    return errno;
  return err;
}

// For a non-zero len, 0 means the peer has closed its side; -EAGAIN means nothing has arrived yet.
int receive(int fd, void *buf, size_t len) {
  ssize_t n;
  do
    n = ::recv(fd, buf, len, 0);
  while (n < 0 && errno == EINTR);
  return n >= 0 ? static_cast<int>(n) : errnoResult();
}

// May send fewer than len bytes, so the caller keeps the rest. MSG_NOSIGNAL turns a closed
// connection into -EPIPE instead of a SIGPIPE that would end the process.
int transmit(int fd, const void *buf, size_t len) {
  ssize_t n;
  do
    n = ::send(fd, buf, len, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n >= 0 ? static_cast<int>(n) : errnoResult();
}

int makeWakeup() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd >= 0 ? fd : errnoResult();
}

// Adds to the eventfd's counter, so several signals before a clear merge into one wakeup.
void signalWakeup(int wakeFd) {
  uint64_t one = 1;
  ssize_t n;
  do
    n = ::write(wakeFd, &one, sizeof one);
  while (n < 0 && errno == EINTR);
}

// One read resets the counter however many signals came. With none pending it fails with EAGAIN,
// which ends the loop.
void clearWakeup(int wakeFd) {
  uint64_t count;
  while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// A negative limit waits without end, and a negative fd leaves only the wakeup watched. Nothing is
// returned, so the caller must try fd to learn whether it is readable.
void waitReadable(int fd, int wakeFd, long limitMicros) {
  pollfd watch[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
  // 2500000 microseconds become 2 seconds and 500000000 nanoseconds.
  const timespec limit{limitMicros / 1000000, limitMicros % 1000000 * 1000};
  if (::ppoll(watch, fd >= 0 ? 2 : 1, limitMicros < 0 ? nullptr : &limit, nullptr) > 0 && (watch[0].revents & POLLIN))
    clearWakeup(wakeFd);
}

LookupResult lookup(const std::string &name, bool bothFamilies) {
  LookupResult result;
  if (!testResolver || !testResolver(name, &result))
    result = resolve(name, bothFamilies);
  if (result.error != LookupError::none)
    return result;
  std::vector<IpAddress> unique;
  for (const IpAddress &addr : result.addresses) {
    // The test hook isn't told which families are wanted, so its IPv6 entries are dropped here for
    // an IPv4-only lookup.
    bool seen = !bothFamilies && addr.v6;
    for (const IpAddress &known : unique)
      seen = seen || sameAddress(known, addr);
    if (!seen)
      unique.push_back(addr);
  }
  // The first of each set of duplicates stays in place, so the resolver's order of preference
  // holds. An empty list becomes noData, so success means at least one address.
  result.addresses = unique;
  if (result.addresses.empty())
    result.error = LookupError::noData;
  return result;
}

} // namespace sys
