// Loopback peers, chosen answers to host lookups, and child processes for
// tests. Waits run the program's message loop, so the client side keeps
// working while a peer waits for it.
#include "platform/platform_test.h"
#include "platform/sys_internal.h"
#include "platform/test/loopback.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct TestPeer {
  int listenFd = -1;
  int port = 0;
  int clientFd = -1;
  std::vector<int> queued; // a silent peer's own connections, filling its queue
};

namespace {

std::mutex hostsMutex;
std::map<std::string, std::vector<sys::IpAddress>> testHosts;

bool testResolve(const std::string &name, sys::LookupResult *out) {
  std::lock_guard<std::mutex> lock(hostsMutex);
  auto it = testHosts.find(name);
  if (it == testHosts.end())
    return false;
  *out = {};
  out->name = name;
  out->addresses = it->second;
  if (out->addresses.empty())
    out->error = sys::LookupError::notFound;
  return true;
}

TestPeer *listenOn(const char *address, int port, int backlog) {
  sys::IpAddress addr;
  if (!address || !loopback::parseAddress(address, &addr) || port < 0 || port > 0xFFFF)
    return nullptr;
  uint16_t bound = 0;
  int fd = loopback::listenOn(addr, static_cast<uint16_t>(port), backlog, &bound);
  if (fd < 0)
    return nullptr;
  auto *p = new TestPeer;
  p->listenFd = fd;
  p->port = bound;
  return p;
}

// Pumps the loop until fd is ready (or ms pass); a notifier on fd wakes
// the loop as soon as it is.
bool pumpUntilReady(int fd, bool forWrite, int ms) {
  if (loopback::waitFd(fd, forWrite, 0))
    return true;
  TestPlatformInit();
  QSocketNotifier wake(fd, forWrite ? QSocketNotifier::Write : QSocketNotifier::Read);
  return TestPumpUntil([fd, forWrite] { return loopback::waitFd(fd, forWrite, 0); }, ms);
}

} // namespace

TestPeer *TestPeerListen(int receiveBuffer, int sendBuffer) {
  TestPeer *p = listenOn("127.0.0.1", 0, 4);
  if (p && receiveBuffer > 0)
    loopback::setReceiveBuffer(p->listenFd, receiveBuffer);
  if (p && sendBuffer > 0)
    loopback::setSendBuffer(p->listenFd, sendBuffer);
  return p;
}

void TestSetSendBuffer(SOCKET s, int bytes) {
  int fd = sys::descriptorOf(s);
  if (fd >= 0)
    loopback::setSendBuffer(fd, bytes);
}

void TestSetReceiveBuffer(SOCKET s, int bytes) {
  int fd = sys::descriptorOf(s);
  if (fd >= 0)
    loopback::setReceiveBuffer(fd, bytes);
}

TestPeer *TestPeerListenOn(const char *address, int port) {
  return listenOn(address, port, 4);
}

// A queue of length 0 holds one connection; the peer makes it itself.
TestPeer *TestPeerListenSilent(const char *address, int port) {
  TestPeer *p = listenOn(address, port, 0);
  sys::IpAddress addr;
  if (!p || !loopback::parseAddress(address, &addr))
    return p;
  int fd = loopback::connectBlocking(addr, static_cast<uint16_t>(p->port));
  if (fd < 0) {
    TestPeerClose(p);
    return nullptr;
  }
  p->queued.push_back(fd);
  return p;
}

void TestPeerUnblock(TestPeer *p) {
  if (!p)
    return;
  for (int fd : p->queued) {
    int accepted = loopback::waitFd(p->listenFd, false, 1000) ? loopback::acceptClient(p->listenFd) : -1;
    if (accepted >= 0)
      sys::closeSocket(accepted);
    sys::closeSocket(fd);
  }
  p->queued.clear();
}

void TestHostAddresses(const std::string &name, const std::vector<std::string> &addresses) {
  std::vector<sys::IpAddress> parsed;
  for (const std::string &text : addresses) {
    sys::IpAddress addr;
    if (loopback::parseAddress(text, &addr))
      parsed.push_back(addr);
  }
  std::lock_guard<std::mutex> lock(hostsMutex);
  testHosts[name] = parsed;
  sys::testResolver = testResolve;
}

int TestPeerPort(const TestPeer *p) {
  return p ? p->port : 0;
}

bool TestPeerAccept(TestPeer *p, int ms) {
  if (!p || !p->queued.empty() || p->clientFd >= 0)
    return p && p->clientFd >= 0;
  if (!pumpUntilReady(p->listenFd, false, ms))
    return false;
  p->clientFd = loopback::acceptClient(p->listenFd);
  return p->clientFd >= 0;
}

TestPeer *TestPeerAcceptNext(TestPeer *listener, int ms) {
  if (!listener || listener->listenFd < 0 || !pumpUntilReady(listener->listenFd, false, ms))
    return nullptr;
  int fd = loopback::acceptClient(listener->listenFd);
  if (fd < 0)
    return nullptr;
  auto *p = new TestPeer;
  p->port = listener->port;
  p->clientFd = fd;
  return p;
}

int TestPeerFd(const TestPeer *p) {
  return p ? p->clientFd : -1;
}

// Sends everything, waiting (with the loop running) while the way is full,
// for at most ms in all; returns the count sent, -1 if nothing could be.
int TestPeerSend(TestPeer *p, const void *buf, int len, int ms) {
  if (!p || p->clientFd < 0 || len < 0)
    return -1;
  const auto *bytes = static_cast<const char *>(buf);
  int done = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (done < len) {
    int n = loopback::transmitNow(p->clientFd, bytes + done, static_cast<size_t>(len - done));
    if (n > 0) {
      done += n;
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (n != -EAGAIN || left.count() <= 0 || !pumpUntilReady(p->clientFd, true, static_cast<int>(left.count())))
      break;
  }
  return done > 0 || len == 0 ? done : -1;
}

int TestPeerRecv(TestPeer *p, void *buf, int len, int ms) {
  if (!p || p->clientFd < 0 || len <= 0)
    return -1;
  if (!pumpUntilReady(p->clientFd, false, ms))
    return 0;
  int n = loopback::receiveNow(p->clientFd, buf, static_cast<size_t>(len));
  if (n == -EAGAIN)
    return 0;
  return n > 0 ? n : -1;
}

void TestPeerShutdownWrite(TestPeer *p) {
  if (p && p->clientFd >= 0)
    loopback::shutdownWrite(p->clientFd);
}

void TestPeerClose(TestPeer *p) {
  if (!p)
    return;
  TestPeerUnblock(p);
  if (p->clientFd >= 0)
    sys::closeSocket(p->clientFd);
  if (p->listenFd >= 0)
    sys::closeSocket(p->listenFd);
  delete p;
}

// A port the system chose would be free now, but it comes from the range
// it hands out to outgoing connections, and on a busy machine any connect
// may take it before the server binds it. A port below that range is
// taken only by a server told to use it.
int TestFreePort() {
  int low = 32768;
  if (FILE *range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(range, "%d", &low) != 1)
      low = 32768;
    std::fclose(range);
  }
  static std::minstd_rand pick(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
  for (int tries = 0; low > 12000 && tries < 500; tries++) {
    auto port = static_cast<uint16_t>(10000 + pick() % static_cast<unsigned>(low - 10000));
    int fd = sys::tcpSocket();
    if (fd < 0)
      break;
    int rc = sys::bindIPv4(fd, htonl(0x7F000001), htons(port));
    sys::closeSocket(fd);
    if (rc == 0)
      return port;
  }
  uint16_t port = 0;
  int fd = loopback::listenLoopback(&port);
  if (fd < 0)
    return 0;
  sys::closeSocket(fd);
  return port;
}

long long TestLoopbackDrain(int port, const std::string &greeting, double *seconds) {
  *seconds = 0;
  int fd = sys::tcpSocket();
  if (fd < 0)
    return -1;
  int rc = sys::connectIPv4(fd, htonl(0x7F000001), htons(static_cast<uint16_t>(port)));
  if ((rc != 0 && rc != -EINPROGRESS) || !loopback::waitFd(fd, true, 10000) || sys::socketError(fd) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      write(fd, greeting.data(), greeting.size()) != static_cast<ssize_t>(greeting.size())) {
    sys::closeSocket(fd);
    return -1;
  }
  std::vector<char> buffer(64 * 1024);
  long long total = 0;
  std::chrono::steady_clock::time_point first;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    if (total == 0)
      first = std::chrono::steady_clock::now();
    total += n;
  }
  if (total > 0)
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  sys::closeSocket(fd);
  return total;
}

// The child runs in a process group of its own, with standard output and
// error in logPath and standard input from /dev/null.
int TestSpawn(const std::vector<std::string> &argv, const std::string &logPath) {
  if (argv.empty())
    return -1;
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || devnull < 0) {
    if (log >= 0)
      close(log);
    if (devnull >= 0)
      close(devnull);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(devnull, 0);
    dup2(log, 1);
    dup2(log, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(log);
  close(devnull);
  if (pid > 0)
    setpgid(pid, pid);
  return pid > 0 ? pid : -1;
}

// Ends the child's whole process group: politely, then for certain.
void TestKill(int pid) {
  if (pid <= 1)
    return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; i++) {
    pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
      kill(-pid, SIGKILL); // anything the child left behind in its group
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool TestWaitPort(int port, int ms) {
  if (port <= 0 || port > 0xFFFF)
    return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    if (loopback::loopbackAccepts(static_cast<uint16_t>(port), 200))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}
