// Windows Sockets 1.1 over non-blocking POSIX TCP sockets. Sockets are
// 16-bit handles into a table. What a connected socket receives passes
// through a ring of 512 KB, from which recv serves the program:
//  - while the program has unread bytes (a flood it is behind on), a
//    receive thread of the socket's own takes up to 64 KB at a time from
//    the system into the ring, so that copy is not the GUI thread's work;
//    it stops while less than 64 KB is free, so a peer that floods a
//    program that does not read still meets TCP's flow control; it looks
//    again every 50 us for 2 ms, and after that waits to be woken once half
//    the ring is free;
//  - with nothing unread the thread waits, and the GUI thread takes the
//    next arrival itself as soon as its loop sees it, so no hand-over
//    between threads delays an echo; when that read is large (8 KB or
//    more), a flood may be starting, and the thread is woken to read on.
// The ring's indices and flags are under the ring's lock, and the thread
// touches nothing else; every other piece of state here is the GUI
// thread's. Events are reported as window messages:
//  - FD_CONNECT when a connect completes, with its error, then FD_WRITE;
//  - FD_WRITE again once the socket is writable after a send would block;
//  - FD_READ once per arrival: a read notifier watches the descriptor
//    while the ring is empty, the thread posts a notice to a hidden window
//    of the layer's own when it brings bytes into an empty ring, and no
//    FD_READ is posted while one is outstanding. Behind every FD_READ the
//    layer posts another notice; when that is dispatched the FD_READ before
//    it has been handled, so FD_READ comes again while unread bytes remain,
//    whoever read (recv, or a TLS library over recv). An FD_READ handled
//    without any read (one the program dropped) is repeated after a pause
//    rather than at once, so an event the program keeps dropping does not
//    spin the loop;
//  - FD_CLOSE once, when the end of the stream (or an error) has been seen
//    and every byte has been read.
// ConnectToAny races connects to several addresses on descriptors of their
// own behind one handle; the winner's descriptor becomes the handle's.
#include "platform/platform.h"
#include "platform/sys_internal.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxSockets = 64;
constexpr int kMaxUdpDatagram = 65467;
// How long an FD_READ that was handled without a read waits to be repeated.
constexpr int kDroppedReadRetryMs = 100;
// The most one read from the system takes.
constexpr size_t kReadAhead = 64 * 1024;
// How many received bytes a socket keeps that the program has not read.
constexpr size_t kReceiveRing = 8 * kReadAhead;
// A thread that finds the ring full looks again after kFullLookMicros, up
// to kFullLooks times in a row: a program that reads makes room within
// that, and the thread goes on without being woken. A wake is a system
// call and a wake of another core, 15 us or more of the GUI thread's time
// here, and a 20 MB flood fills the ring 30 to 60 times.
constexpr long kFullLookMicros = 50;
constexpr int kFullLooks = 40;
// After that the program is taken to be busy or not reading: the thread
// waits to be woken, once this much of the ring is free.
constexpr size_t kResumeRoom = kReceiveRing / 2;
// A read of the GUI thread's this large means a flood may be under way: the
// receive thread is woken to read on.
constexpr int kFloodRead = 8 * 1024;
// How far past a read recv asks the processor to fetch the ring's next
// bytes. The receive thread wrote them on another core; fetched while the
// program works on this read, they are at hand for the next one.
constexpr size_t kFetchAhead = 4 * 1024;
constexpr size_t kCacheLine = 64;
// Longest host name a lookup can succeed for.
constexpr size_t kMaxHostName = 255;
// At most this many addresses go into a host entry.
constexpr size_t kMaxHostAddresses = 16;
// How long ConnectToAny waits for an address before it tries the next too.
constexpr int kNextAddressMs = 250;

constexpr UINT kReadHandled = WM_USER + 1; // wParam socket, lParam generation
constexpr UINT kLookupDone = WM_USER + 2;  // wParam task
constexpr UINT kReceived = WM_USER + 3;    // wParam socket, lParam generation

// trying: ConnectToAny's attempts run; the handle's own descriptor waits
// unused until one of them wins.
enum class Link { idle, connecting, trying, connected, failed };

struct Attempt {
  int fd = -1;
  std::unique_ptr<QSocketNotifier> writable;
};

// A connected socket's ring and its receive thread. Both threads read from
// the system into the ring, never at once: the GUI thread when the ring is
// empty (see refillLocked), the thread once the GUI thread's read was large
// (a flood) and for as long as bytes stay unread. Reads take up to
// kReadAhead bytes and need that much room; once the thread finds less, it
// looks again a while (kFullLooks), then waits until kResumeRoom is free.
// Reads stop at the end of the stream or an error. The lock guards the
// indices and the flags; the ring's bytes need none, as the thread writes
// only where no unread byte is, and outside the lock only while `reading`
// keeps the GUI thread from the system. The thread posts kReceived when it
// brings bytes into an empty ring, sees the end, or ends a read during
// which the GUI thread wanted to read.
class Receiver {
public:
  Receiver(int fd, SOCKET s, LPARAM generation, HWND notices);
  // Stops the thread and waits for it: the descriptor may be closed after.
  ~Receiver();
  Receiver(const Receiver &) = delete;
  Receiver &operator=(const Receiver &) = delete;
  // 1 when unread bytes wait; with none: 0 when the stream has ended, -errno
  // after an error, -EAGAIN while it runs.
  int state();
  // Moves up to len (> 0) unread bytes to buf: their count, else state().
  int take(char *buf, size_t len);
  // Reads what the system holds into an empty ring when the GUI thread's
  // loop sees it readable. state() after, or -EINPROGRESS when the thread
  // was reading: it posts kReceived when done.
  int fill();

private:
  void run();
  int stateLocked() const;
  // Where the next read from the system goes and how much it may take; 0
  // while less than kReadAhead bytes are free.
  size_t roomAt(char **at) const;
  // Starts fetching into the cache the unread bytes that a read of `taken`
  // bytes brought within kFetchAhead of the next one.
  void fetchAhead(size_t taken) const;
  // Keeps the result of a read of roomAt's room; true when the ring was
  // empty before it.
  bool keep(int n);
  // Reads what the system holds into the ring when it is empty and the
  // thread is not reading (else notes that it was missed: the thread then
  // posts kReceived). True when the thread should read on (kFloodRead).
  bool refillLocked();

  const int fd;
  const SOCKET socket;
  const LPARAM generation;
  const HWND notices;
  int wake = -1; // wakes the thread: room was made, it should read on, or it must stop
  std::unique_ptr<char[]> ring;
  std::mutex lock;
  size_t first = 0, unread = 0; // the unread bytes: unread from ring[first] on, wrapping
  int end = 1;                  // 1 while the stream runs, then its last result: 0 or -errno
  bool roomWanted = false;      // the thread waits until kResumeRoom bytes are free
  bool reading = false;         // the thread reads from the system
  bool missed = false;          // the GUI thread found it reading
  bool stopping = false;
  std::thread thread; // last: it starts once everything else is set
};

Receiver::Receiver(int fd, SOCKET s, LPARAM generation, HWND notices)
    : fd(fd), socket(s), generation(generation), notices(notices) {
  wake = sys::makeWakeup();
  ring.reset(new (std::nothrow) char[kReceiveRing]);
  if (wake < 0 || !ring) {
    end = -ENOBUFS;
    return;
  }
  try {
    thread = std::thread([this] { run(); });
  } catch (const std::system_error &) {
    end = -ENOBUFS;
  }
}

Receiver::~Receiver() {
  if (thread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    sys::signalWakeup(wake);
    thread.join();
  }
  if (wake >= 0)
    sys::closeSocket(wake);
}

int Receiver::stateLocked() const {
  if (unread > 0)
    return 1;
  return end == 1 ? -EAGAIN : end;
}

int Receiver::state() {
  std::lock_guard<std::mutex> hold(lock);
  return stateLocked();
}

int Receiver::take(char *buf, size_t len) {
  size_t n = 0;
  bool wakeThread = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    wakeThread = refillLocked();
    if (unread == 0)
      return stateLocked();
    n = std::min(len, unread);
    size_t head = std::min(n, kReceiveRing - first);
    std::memcpy(buf, ring.get() + first, head);
    if (n > head)
      std::memcpy(buf + head, ring.get(), n - head);
    first = (first + n) % kReceiveRing;
    unread -= n;
    fetchAhead(n);
    if (roomWanted && kReceiveRing - unread >= kResumeRoom) {
      roomWanted = false;
      wakeThread = true;
    }
  }
  if (wakeThread)
    sys::signalWakeup(wake);
  return static_cast<int>(n);
}

int Receiver::fill() {
  int state = 0;
  bool wakeThread = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    wakeThread = refillLocked();
    state = unread == 0 && missed ? -EINPROGRESS : stateLocked();
  }
  if (wakeThread)
    sys::signalWakeup(wake);
  return state;
}

size_t Receiver::roomAt(char **at) const {
  if (kReceiveRing - unread < kReadAhead)
    return 0;
  size_t tail = (first + unread) % kReceiveRing;
  *at = ring.get() + tail;
  return std::min(kReadAhead, kReceiveRing - tail);
}

void Receiver::fetchAhead(size_t taken) const {
  size_t ahead = std::min(unread, kFetchAhead);
  for (size_t at = kFetchAhead - std::min(taken, kFetchAhead); at < ahead; at += kCacheLine) {
    __builtin_prefetch(ring.get() + (first + at) % kReceiveRing);
    // A loop that only prefetches has no effect the compiler must keep, and
    // GCC deletes it; this empty statement is one it must keep.
    asm volatile("" : : "r"(at));
  }
}

bool Receiver::keep(int n) {
  bool wasEmpty = unread == 0;
  if (n > 0)
    unread += static_cast<size_t>(n);
  else if (n != -EAGAIN)
    end = n;
  return wasEmpty;
}

bool Receiver::refillLocked() {
  if (unread > 0 || end != 1)
    return false;
  if (reading) {
    missed = true;
    return false;
  }
  first = 0; // the thread holds no place in the ring: start it at the top
  char *at = nullptr;
  size_t room = roomAt(&at);
  int n = sys::receive(fd, at, room);
  keep(n);
  return n >= kFloodRead;
}

void Receiver::run() {
  // It starts waiting to be woken, and waits so again whenever the system
  // has nothing more and the program nothing unread: until a flood starts,
  // the GUI thread alone reads, and no arrival waits on this thread.
  int n = -EAGAIN;
  bool watch = false;
  int fullLooks = 0; // looks in a row that found the ring full
  for (;;) {
    if (n == -EAGAIN)
      sys::waitReadable(watch ? fd : -1, wake, fullLooks > 0 && fullLooks <= kFullLooks ? kFullLookMicros : -1);
    char *at = nullptr;
    size_t room = 0;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (stopping || end != 1)
        return;
      room = roomAt(&at);
      fullLooks = room == 0 ? fullLooks + 1 : 0;
      roomWanted = fullLooks > kFullLooks;
      reading = room > 0;
    }
    // While the ring is full the system's buffer fills, and the peer feels
    // TCP's flow control.
    if (room == 0) {
      n = -EAGAIN;
      watch = false;
      continue;
    }
    n = sys::receive(fd, at, room);
    bool post = false;
    {
      std::lock_guard<std::mutex> hold(lock);
      reading = false;
      bool wasEmpty = keep(n);
      post = missed || (n != -EAGAIN && (wasEmpty || n <= 0));
      missed = false;
      watch = unread > 0;
    }
    if (post)
      PostMessage(notices, kReceived, socket, generation);
  }
}

struct Sock {
  int fd = -1;
  LPARAM generation = 0; // tells a reused handle from the socket a notice was for
  HWND hwnd = 0;
  UINT msg = 0;
  LONG events = 0;
  Link link = Link::idle;
  bool readOutstanding = false; // FD_READ posted, its notice not yet dispatched
  bool readSincePost = false;   // recv was called since that FD_READ was posted
  bool readDeferred = false;    // waiting for a recv or the retry pause
  bool writeWanted = false;     // FD_WRITE owed once the socket is writable
  bool closePosted = false;
  std::unique_ptr<Receiver> receiver; // from the connect on
  bool boundSpecific = false;         // bound to an address or port of its own
  bool receiverReports = false;       // fill found the thread reading: it posts kReceived
  std::unique_ptr<QSocketNotifier> readNotifier, writeNotifier;
  // ConnectToAny: the addresses, the next one to try, the port, the
  // attempts under way and the error of the last that failed.
  std::vector<sys::IpAddress> candidates;
  size_t nextCandidate = 0;
  uint16_t candidatePort = 0;
  std::vector<Attempt> attempts;
  int lastAttemptError = 0;
  std::unique_ptr<QTimer> nextAddressTimer;
};

struct Lookup {
  HWND hwnd;
  UINT msg;
  char *buf; // a hostent goes into buf, or
  int buflen;
  HOSTADDRESSES *addresses;                  // every address into addresses
  std::shared_ptr<sys::LookupResult> result; // written by the worker before it posts
};

int startups = 0;
int lastError = 0;
std::map<SOCKET, Sock> sockets;
SOCKET lastSocket = 0;
LPARAM lastGeneration = 0;
std::map<HANDLE, Lookup> lookups;
HANDLE lastTask = 0;
HWND noticeWindow = 0;
QObject *timerContext = nullptr;

int fail(int error) {
  lastError = error;
  return SOCKET_ERROR;
}

SOCKET failSocket(int error) {
  lastError = error;
  return INVALID_SOCKET;
}

HANDLE failTask(int error) {
  lastError = error;
  return 0;
}

int wsaErrorOf(int err) {
  switch (err) {
  case 0:
    return 0;
  case EWOULDBLOCK:
  case EINPROGRESS:
    return WSAEWOULDBLOCK;
  case EALREADY:
    return WSAEALREADY;
  case EBADF:
  case ENOTSOCK:
    return WSAENOTSOCK;
  case EACCES:
  case EPERM:
    return WSAEACCES;
  case EFAULT:
    return WSAEFAULT;
  case EMFILE:
  case ENFILE:
    return WSAEMFILE;
  case EAFNOSUPPORT:
    return WSAEAFNOSUPPORT;
  case EPROTONOSUPPORT:
    return WSAEPROTONOSUPPORT;
  case EOPNOTSUPP:
    return WSAEOPNOTSUPP;
  case EADDRINUSE:
    return WSAEADDRINUSE;
  case EADDRNOTAVAIL:
    return WSAEADDRNOTAVAIL;
  case ENETDOWN:
    return WSAENETDOWN;
  case ENETUNREACH:
    return WSAENETUNREACH;
  case ECONNABORTED:
    return WSAECONNABORTED;
  case ECONNRESET:
  case EPIPE:
    return WSAECONNRESET;
  case ENOBUFS:
  case ENOMEM:
    return WSAENOBUFS;
  case EISCONN:
    return WSAEISCONN;
  case ENOTCONN:
    return WSAENOTCONN;
  case ESHUTDOWN:
    return WSAESHUTDOWN;
  case ETIMEDOUT:
    return WSAETIMEDOUT;
  case ECONNREFUSED:
    return WSAECONNREFUSED;
  case EHOSTDOWN:
    return WSAEHOSTDOWN;
  case EHOSTUNREACH:
    return WSAEHOSTUNREACH;
  default:
    return WSAEINVAL;
  }
}

// Errors that are the outcome of a connect attempt rather than of its call.
bool isConnectOutcome(int err) {
  return err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH || err == ETIMEDOUT;
}

Sock *findSocket(SOCKET s) {
  auto it = sockets.find(s);
  return it == sockets.end() ? nullptr : &it->second;
}

// The socket for a call, or null with the error set.
Sock *socketForCall(SOCKET s) {
  if (startups == 0) {
    lastError = WSANOTINITIALISED;
    return nullptr;
  }
  Sock *sock = findSocket(s);
  if (!sock)
    lastError = WSAENOTSOCK;
  return sock;
}

// The connected socket for a recv or send of len bytes at buf, or null with
// the error set.
Sock *socketForTransfer(SOCKET s, const char *buf, int len, int flags) {
  Sock *sock = socketForCall(s);
  if (!sock)
    return nullptr;
  int error = 0;
  if (flags != 0)
    error = WSAEOPNOTSUPP;
  else if (len < 0 || (!buf && len > 0))
    error = WSAEFAULT;
  else if (sock->link == Link::trying)
    error = WSAEWOULDBLOCK; // no address has answered yet
  else if (sock->link != Link::connected && sock->link != Link::connecting)
    error = WSAENOTCONN;
  if (error == 0)
    return sock;
  lastError = error;
  return nullptr;
}

void notify(SOCKET s, const Sock &sock, LONG event, int error) {
  if (sock.hwnd && (sock.events & event))
    PostMessage(sock.hwnd, sock.msg, s, MAKELONG(static_cast<WORD>(event), static_cast<WORD>(error)));
}

void onReadable(SOCKET s);
void onWritable(SOCKET s);
void reportReadable(SOCKET s, Sock &sock);

// What was received, reported: FD_READ while unread bytes wait, FD_CLOSE
// once none is left and the stream has ended. False when nothing was.
bool reportReceived(SOCKET s, Sock &sock) {
  int state = sock.receiver->state();
  if (state == 1) {
    reportReadable(s, sock);
  } else if (state != -EAGAIN) {
    sock.closePosted = true;
    notify(s, sock, FD_CLOSE, state == 0 ? 0 : wsaErrorOf(-state));
  }
  return state != -EAGAIN;
}

// Reports what was received when FD_READ or FD_CLOSE may be reported;
// while nothing was, the read notifier watches the descriptor too, so that
// bytes the GUI thread's loop sees first are taken at once. The write
// notifier is on exactly when FD_CONNECT or FD_WRITE may be reported.
void updateEvents(SOCKET s, Sock &sock) {
  bool selected = sock.hwnd != 0 && sock.events != 0;
  bool wantRead = selected && sock.receiver && (sock.events & (FD_READ | FD_CLOSE)) && !sock.readOutstanding &&
                  !sock.readDeferred && !sock.closePosted;
  bool watchRead = wantRead && !reportReceived(s, sock) && !sock.receiverReports;
  bool wantWrite = selected && (sock.link == Link::connecting ||
                                (sock.link == Link::connected && sock.writeWanted && (sock.events & FD_WRITE)));
  if (watchRead && !sock.readNotifier) {
    sock.readNotifier = std::make_unique<QSocketNotifier>(sock.fd, QSocketNotifier::Read);
    QObject::connect(sock.readNotifier.get(), &QSocketNotifier::activated, [s] { onReadable(s); });
  }
  if (wantWrite && !sock.writeNotifier) {
    sock.writeNotifier = std::make_unique<QSocketNotifier>(sock.fd, QSocketNotifier::Write);
    QObject::connect(sock.writeNotifier.get(), &QSocketNotifier::activated, [s] { onWritable(s); });
  }
  if (sock.readNotifier)
    sock.readNotifier->setEnabled(watchRead);
  if (sock.writeNotifier)
    sock.writeNotifier->setEnabled(wantWrite);
}

// FD_READ for bytes that wait.
void reportReadable(SOCKET s, Sock &sock) {
  if (sock.events & FD_READ) {
    sock.readOutstanding = true;
    sock.readSincePost = false;
    notify(s, sock, FD_READ, 0);
    PostMessage(noticeWindow, kReadHandled, s, sock.generation);
  } else {
    sock.readDeferred = true; // only a recv can make room for more news
  }
}

// The socket is connected on its descriptor: its receive thread starts.
void startReceiving(SOCKET s, Sock &sock) {
  sock.link = Link::connected;
  sock.receiver = std::make_unique<Receiver>(sock.fd, s, sock.generation, noticeWindow);
}

void onReadable(SOCKET s) {
  Sock *sock = findSocket(s);
  if (!sock)
    return;
  sock->readNotifier->setEnabled(false);
  sock->receiverReports = sock->receiver->fill() == -EINPROGRESS;
  updateEvents(s, *sock);
}

void onWritable(SOCKET s) {
  Sock *sock = findSocket(s);
  if (!sock)
    return;
  sock->writeNotifier->setEnabled(false);
  if (sock->link == Link::connecting) {
    int err = sys::socketError(sock->fd);
    if (err == EINPROGRESS || err == EALREADY) {
      updateEvents(s, *sock);
      return;
    }
    if (err == 0)
      startReceiving(s, *sock);
    else
      sock->link = Link::failed;
    notify(s, *sock, FD_CONNECT, wsaErrorOf(err));
    if (err == 0)
      notify(s, *sock, FD_WRITE, 0);
    sock->writeWanted = false;
  } else if (sock->writeWanted) {
    sock->writeWanted = false;
    notify(s, *sock, FD_WRITE, 0);
  }
  updateEvents(s, *sock);
}

void readHandled(SOCKET s, LPARAM generation) {
  Sock *sock = findSocket(s);
  if (!sock || sock->generation != generation || !sock->readOutstanding)
    return;
  sock->readOutstanding = false;
  if (!sock->readSincePost) {
    sock->readDeferred = true;
    QTimer::singleShot(kDroppedReadRetryMs, timerContext, [s, generation] {
      Sock *later = findSocket(s);
      if (!later || later->generation != generation || !later->readDeferred)
        return;
      later->readDeferred = false;
      updateEvents(s, *later);
    });
  }
  updateEvents(s, *sock);
}

// The receive thread took bytes into an empty ring, saw the end, or ended
// a read that fill found it in.
void received(SOCKET s, LPARAM generation) {
  Sock *sock = findSocket(s);
  if (!sock || sock->generation != generation)
    return;
  sock->receiverReports = false;
  updateEvents(s, *sock);
}

// Closes an attempt of ConnectToAny. Its notifier may be the one whose
// signal is being handled, so it is deleted later.
void closeAttempt(Attempt &a) {
  a.writable->setEnabled(false);
  a.writable.release()->deleteLater();
  if (a.fd >= 0)
    sys::closeSocket(a.fd);
}

// Closes every attempt and forgets the addresses.
void dropAttempts(Sock &sock) {
  for (Attempt &a : sock.attempts)
    closeAttempt(a);
  sock.attempts.clear();
  sock.candidates.clear();
  sock.nextCandidate = 0;
  if (sock.nextAddressTimer)
    sock.nextAddressTimer->stop();
}

void onAttemptWritable(SOCKET s, int fd);

// Starts the next address that does not fail at once, if one is left, and
// gives it kNextAddressMs before the one after it starts as well.
void startNextAttempt(SOCKET s, Sock &sock) {
  while (sock.nextCandidate < sock.candidates.size()) {
    const sys::IpAddress &addr = sock.candidates[sock.nextCandidate++];
    int fd = sys::tcpSocket(addr.v6);
    int rc = fd < 0 ? fd : sys::connectTo(fd, addr, sock.candidatePort);
    if (rc == 0 || rc == -EINPROGRESS) {
      Attempt a;
      a.fd = fd;
      a.writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
      QObject::connect(a.writable.get(), &QSocketNotifier::activated, [s, fd] { onAttemptWritable(s, fd); });
      sock.attempts.push_back(std::move(a));
      sock.nextAddressTimer->start(kNextAddressMs);
      return;
    }
    if (fd >= 0)
      sys::closeSocket(fd);
    sock.lastAttemptError = wsaErrorOf(-rc);
  }
}

// The attempt on fd has connected: its descriptor becomes the socket's.
void attemptWon(SOCKET s, Sock &sock, int fd) {
  for (Attempt &a : sock.attempts)
    if (a.fd == fd)
      a.fd = -1;
  dropAttempts(sock);
  sock.writeNotifier.reset(); // a connect before may have left one on the old descriptor
  sys::closeSocket(sock.fd);
  sock.fd = fd;
  startReceiving(s, sock);
  sock.writeWanted = false;
  notify(s, sock, FD_CONNECT, 0);
  notify(s, sock, FD_WRITE, 0);
  updateEvents(s, sock);
}

// With no attempt under way and no address left, the connect has failed.
void endIfExhausted(SOCKET s, Sock &sock) {
  if (!sock.attempts.empty() || sock.nextCandidate < sock.candidates.size())
    return;
  dropAttempts(sock);
  sock.link = Link::failed;
  notify(s, sock, FD_CONNECT, sock.lastAttemptError);
}

void onAttemptWritable(SOCKET s, int fd) {
  Sock *sock = findSocket(s);
  if (!sock || sock->link != Link::trying)
    return;
  auto it = std::find_if(sock->attempts.begin(), sock->attempts.end(), [fd](const Attempt &a) { return a.fd == fd; });
  if (it == sock->attempts.end())
    return;
  int err = sys::socketError(fd);
  if (err == EINPROGRESS || err == EALREADY)
    return;
  if (err == 0) {
    attemptWon(s, *sock, fd);
    return;
  }
  sock->lastAttemptError = wsaErrorOf(err);
  closeAttempt(*it);
  sock->attempts.erase(it);
  startNextAttempt(s, *sock);
  endIfExhausted(s, *sock);
}

// A hostent at the start of buf, everything it points to behind it, all
// within buflen. Returns 0, or WSAENOBUFS when not even the first address
// and the name fit.
int layOutHostent(const sys::LookupResult &r, char *buf, int buflen) {
  auto base = reinterpret_cast<uintptr_t>(buf);
  auto alignUp = [base](size_t offset) {
    size_t a = alignof(char *);
    return static_cast<size_t>(((base + offset + a - 1) & ~(static_cast<uintptr_t>(a) - 1)) - base);
  };
  size_t aliasesAt = alignUp(sizeof(hostent));
  size_t listAt = aliasesAt + sizeof(char *);
  size_t fixed = listAt + sizeof(char *) + r.name.size() + 1; // list terminator and name
  size_t room = static_cast<size_t>(buflen);
  if (fixed > room)
    return WSAENOBUFS;
  size_t count = (room - fixed) / (sizeof(char *) + 4);
  if (count > r.addresses.size())
    count = r.addresses.size();
  if (count > kMaxHostAddresses)
    count = kMaxHostAddresses;
  if (count == 0)
    return WSAENOBUFS;
  size_t addrsAt = listAt + (count + 1) * sizeof(char *);
  size_t nameAt = addrsAt + count * 4;

  char *none = nullptr;
  std::memcpy(buf + aliasesAt, &none, sizeof none);
  for (size_t i = 0; i < count; i++) {
    char *addr = buf + addrsAt + i * 4;
    std::memcpy(addr, r.addresses[i].bytes, 4);
    std::memcpy(buf + listAt + i * sizeof(char *), &addr, sizeof addr);
  }
  std::memcpy(buf + listAt + count * sizeof(char *), &none, sizeof none);
  std::memcpy(buf + nameAt, r.name.c_str(), r.name.size() + 1);
  hostent h{};
  h.h_name = buf + nameAt;
  h.h_aliases = reinterpret_cast<char **>(buf + aliasesAt);
  h.h_addrtype = AF_INET;
  h.h_length = 4;
  h.h_addr_list = reinterpret_cast<char **>(buf + listAt);
  std::memcpy(buf, &h, sizeof h);
  return 0;
}

int lookupErrorCode(sys::LookupError e) {
  switch (e) {
  case sys::LookupError::none:
    return 0;
  case sys::LookupError::notFound:
    return WSAHOST_NOT_FOUND;
  case sys::LookupError::tryAgain:
    return WSATRY_AGAIN;
  case sys::LookupError::noData:
    return WSANO_DATA;
  case sys::LookupError::noRecovery:
    return WSANO_RECOVERY;
  case sys::LookupError::noMemory:
    return WSAENOBUFS;
  }
  return WSANO_RECOVERY;
}

void copyAddresses(const sys::LookupResult &r, HOSTADDRESSES *out) {
  *out = {};
  for (const sys::IpAddress &a : r.addresses) {
    if (out->count == HOST_ADDRESSES_MAX)
      break;
    HOSTADDRESS &entry = out->list[out->count++];
    entry.family = static_cast<int16_t>(a.v6 ? AF_INET6 : AF_INET);
    std::memcpy(entry.addr, a.bytes, sizeof entry.addr);
    entry.scope_id = a.scope;
  }
}

// The result of a lookup is copied into the program's buffer here, on the
// GUI thread, and only while the lookup is still wanted.
void lookupDone(HANDLE task) {
  auto it = lookups.find(task);
  if (it == lookups.end())
    return;
  Lookup job = it->second;
  lookups.erase(it);
  int error = lookupErrorCode(job.result->error);
  if (error == 0 && job.addresses)
    copyAddresses(*job.result, job.addresses);
  else if (error == 0)
    error = layOutHostent(*job.result, job.buf, job.buflen);
  PostMessage(job.hwnd, job.msg, task, MAKELONG(0, static_cast<WORD>(error)));
}

LRESULT noticeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kReadHandled) {
    readHandled(wParam, lParam);
    return 0;
  }
  if (msg == kLookupDone) {
    lookupDone(wParam);
    return 0;
  }
  if (msg == kReceived) {
    received(wParam, lParam);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

bool makeNoticeWindow() {
  if (noticeWindow && IsWindow(noticeWindow))
    return true;
  static const char kClass[] = "VarnSocketNotices";
  static bool registered = false;
  if (!registered) {
    WNDCLASS wc{};
    wc.lpfnWndProc = noticeProc;
    wc.lpszClassName = kClass;
    registered = RegisterClass(&wc) != 0;
    if (!registered)
      return false;
  }
  noticeWindow = CreateWindow(kClass, "", WS_OVERLAPPED, 0, 0, 0, 0, 0, 0, 0, nullptr);
  if (!timerContext)
    timerContext = new QObject();
  return noticeWindow != 0;
}

bool readSockaddrIn(const sockaddr *addr, int len, sockaddr_in &out) {
  if (!addr || len < static_cast<int>(sizeof(sockaddr_in))) {
    lastError = WSAEFAULT;
    return false;
  }
  std::memcpy(&out, addr, sizeof out);
  if (out.sin_family != AF_INET) {
    lastError = WSAEAFNOSUPPORT;
    return false;
  }
  return true;
}

template <typename Table, typename Handle> Handle nextFreeHandle(const Table &table, Handle &last) {
  for (int tries = 0; tries < 0xFFFF; tries++) {
    last = static_cast<Handle>(last + 1);
    if (last == 0 || last == 0xFFFF)
      continue;
    if (table.find(last) == table.end())
      return last;
  }
  return 0;
}

} // namespace

int WSAStartup(WORD version, WSADATA *data) {
  if (!data)
    return WSAEFAULT;
  BYTE major = LOBYTE(version);
  BYTE minor = static_cast<BYTE>(version >> 8);
  if (major < 1 || (major == 1 && minor < 1))
    return WSAVERNOTSUPPORTED;
  if (!makeNoticeWindow())
    return WSASYSNOTREADY;
  std::memset(data, 0, sizeof *data);
  data->wVersion = 0x0101;
  data->wHighVersion = 0x0101;
  std::strcpy(data->szDescription, "Varnay Windows Sockets 1.1 over POSIX TCP/IP");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = kMaxSockets;
  data->iMaxUdpDg = kMaxUdpDatagram;
  data->lpVendorInfo = nullptr;
  startups++;
  return 0;
}

// The last clean-up closes every socket and forgets every lookup.
int WSACleanup() {
  if (startups == 0)
    return fail(WSANOTINITIALISED);
  if (--startups > 0)
    return 0;
  for (auto &[s, sock] : sockets) {
    dropAttempts(sock);
    sock.receiver.reset();
    sock.readNotifier.reset();
    sock.writeNotifier.reset();
    sys::closeSocket(sock.fd);
  }
  sockets.clear();
  lookups.clear();
  return 0;
}

int WSAGetLastError() {
  return lastError;
}
SOCKET socket(int af, int type, int protocol) {
  if (startups == 0)
    return failSocket(WSANOTINITIALISED);
  if (af != AF_INET)
    return failSocket(WSAEAFNOSUPPORT);
  if (type != SOCK_STREAM)
    return failSocket(WSAESOCKTNOSUPPORT);
  if (protocol != 0 && protocol != IPPROTO_TCP)
    return failSocket(WSAEPROTONOSUPPORT);
  if (sockets.size() >= kMaxSockets)
    return failSocket(WSAEMFILE);
  SOCKET s = nextFreeHandle(sockets, lastSocket);
  if (s == 0)
    return failSocket(WSAEMFILE);
  int fd = sys::tcpSocket();
  if (fd < 0)
    return failSocket(wsaErrorOf(-fd));
  Sock &sock = sockets[s];
  sock.fd = fd;
  sock.generation = ++lastGeneration;
  return s;
}

int bind(SOCKET s, const sockaddr *addr, int len) {
  Sock *sock = socketForCall(s);
  sockaddr_in sa{};
  if (!sock || !readSockaddrIn(addr, len, sa))
    return SOCKET_ERROR;
  int rc = sys::bindIPv4(sock->fd, sa.sin_addr.s_addr, sa.sin_port);
  if (rc < 0)
    return fail(wsaErrorOf(-rc));
  sock->boundSpecific = sa.sin_addr.s_addr != INADDR_ANY || sa.sin_port != 0;
  return 0;
}

// The socket never blocks: an attempt under way gives WSAEWOULDBLOCK, and
// on a socket with FD_CONNECT selected even an attempt that fails at once
// (refused, unreachable) reports through FD_CONNECT, as callers wait for it.
int connect(SOCKET s, const sockaddr *addr, int len) {
  Sock *sock = socketForCall(s);
  sockaddr_in sa{};
  if (!sock || !readSockaddrIn(addr, len, sa))
    return SOCKET_ERROR;
  if (sock->link == Link::connecting || sock->link == Link::trying)
    return fail(WSAEALREADY);
  if (sock->link == Link::connected)
    return fail(WSAEISCONN);
  int rc = sys::connectIPv4(sock->fd, sa.sin_addr.s_addr, sa.sin_port);
  if (rc == 0 || rc == -EINPROGRESS) {
    sock->link = Link::connecting;
    updateEvents(s, *sock);
    return rc == 0 ? 0 : fail(WSAEWOULDBLOCK);
  }
  if (isConnectOutcome(-rc) && sock->hwnd && (sock->events & FD_CONNECT)) {
    sock->link = Link::failed;
    notify(s, *sock, FD_CONNECT, wsaErrorOf(-rc));
    return fail(WSAEWOULDBLOCK);
  }
  return fail(wsaErrorOf(-rc));
}

int recv(SOCKET s, char *buf, int len, int flags) {
  Sock *sock = socketForTransfer(s, buf, len, flags);
  if (!sock)
    return SOCKET_ERROR;
  // Before the connect is reported nothing can have been received.
  int n = 0;
  if (len > 0)
    n = sock->receiver ? sock->receiver->take(buf, static_cast<size_t>(len)) : -EAGAIN;
  sock->readSincePost = true;
  if (sock->readDeferred) {
    sock->readDeferred = false;
    updateEvents(s, *sock);
  }
  return n < 0 ? fail(wsaErrorOf(-n)) : n;
}

int send(SOCKET s, const char *buf, int len, int flags) {
  Sock *sock = socketForTransfer(s, buf, len, flags);
  if (!sock)
    return SOCKET_ERROR;
  int n = sys::transmit(sock->fd, buf, static_cast<size_t>(len));
  if (n == -EAGAIN) {
    sock->writeWanted = true;
    updateEvents(s, *sock);
  }
  return n < 0 ? fail(wsaErrorOf(-n)) : n;
}

int sys::descriptorOf(uint16_t s) {
  Sock *sock = socketForCall(s);
  return sock ? sock->fd : -1;
}

int closesocket(SOCKET s) {
  Sock *sock = socketForCall(s);
  if (!sock)
    return SOCKET_ERROR;
  dropAttempts(*sock);
  sock->receiver.reset();
  sock->readNotifier.reset();
  sock->writeNotifier.reset();
  int rc = sys::closeSocket(sock->fd);
  sockets.erase(s);
  return rc < 0 ? fail(wsaErrorOf(-rc)) : 0;
}

namespace {
uint16_t swap16(uint16_t v) {
  unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  uint16_t r;
  std::memcpy(&r, b, 2);
  return r;
}
uint32_t swap32(uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  uint32_t r;
  std::memcpy(&r, b, 4);
  return r;
}
} // namespace

// Network order is big-endian whatever the host's order.
uint16_t htons(uint16_t v) {
  return swap16(v);
}
uint32_t htonl(uint32_t v) {
  return swap32(v);
}

int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, LONG events) {
  Sock *sock = socketForCall(s);
  if (!sock)
    return SOCKET_ERROR;
  if (events != 0 && hwnd == 0)
    return fail(WSAEINVAL);
  sock->hwnd = events ? hwnd : 0;
  sock->msg = msg;
  sock->events = events;
  // A connected socket that can send says so at once.
  if (sock->link == Link::connected)
    sock->writeWanted = true;
  updateEvents(s, *sock);
  return 0;
}

namespace {

// Starts the lookup of job on a worker thread; its task, or 0 with the
// error set.
HANDLE startLookup(const char *name, Lookup job, bool bothFamilies) {
  HANDLE task = nextFreeHandle(lookups, lastTask);
  if (task == 0)
    return failTask(WSAENOBUFS);
  job.result = std::make_shared<sys::LookupResult>();
  std::string host = name;
  if (host.empty() || host.size() > kMaxHostName) {
    job.result->error = sys::LookupError::notFound;
    lookups[task] = job;
    PostMessage(noticeWindow, kLookupDone, task, 0);
    return task;
  }
  HWND notices = noticeWindow;
  try {
    std::thread([result = job.result, host, bothFamilies, notices, task] {
      *result = sys::lookup(host, bothFamilies);
      PostMessage(notices, kLookupDone, task, 0);
    }).detach();
  } catch (...) {
    return failTask(WSAENOBUFS);
  }
  lookups[task] = job;
  return task;
}

} // namespace

HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char *name, char *buf, int buflen) {
  if (startups == 0)
    return failTask(WSANOTINITIALISED);
  if (!name || !buf || buflen <= 0)
    return failTask(WSAEFAULT);
  return startLookup(name, Lookup{hwnd, msg, buf, buflen, nullptr, nullptr}, false);
}

HANDLE AsyncGetHostAddresses(HWND hwnd, UINT msg, const char *name, HOSTADDRESSES *out) {
  if (startups == 0)
    return failTask(WSANOTINITIALISED);
  if (!name || !out)
    return failTask(WSAEFAULT);
  return startLookup(name, Lookup{hwnd, msg, nullptr, 0, out, nullptr}, true);
}

int ConnectToAny(SOCKET s, const HOSTADDRESSES *addrs, uint16_t port) {
  Sock *sock = socketForCall(s);
  if (!sock)
    return SOCKET_ERROR;
  if (!addrs)
    return fail(WSAEFAULT);
  if (addrs->count < 1 || addrs->count > HOST_ADDRESSES_MAX || sock->boundSpecific)
    return fail(WSAEINVAL);
  if (sock->link == Link::connecting || sock->link == Link::trying)
    return fail(WSAEALREADY);
  if (sock->link == Link::connected)
    return fail(WSAEISCONN);
  std::vector<sys::IpAddress> candidates;
  for (int i = 0; i < addrs->count; i++) {
    const HOSTADDRESS &h = addrs->list[i];
    if (h.family != AF_INET && h.family != AF_INET6)
      return fail(WSAEAFNOSUPPORT);
    sys::IpAddress a;
    a.v6 = h.family == AF_INET6;
    std::memcpy(a.bytes, h.addr, a.v6 ? 16 : 4);
    a.scope = a.v6 ? h.scope_id : 0;
    candidates.push_back(a);
  }
  if (!sock->nextAddressTimer) {
    sock->nextAddressTimer = std::make_unique<QTimer>();
    sock->nextAddressTimer->setSingleShot(true);
    QObject::connect(sock->nextAddressTimer.get(), &QTimer::timeout, [s] {
      Sock *later = findSocket(s);
      if (!later || later->link != Link::trying)
        return;
      startNextAttempt(s, *later);
      endIfExhausted(s, *later);
    });
  }
  sock->candidates = std::move(candidates);
  sock->nextCandidate = 0;
  sock->candidatePort = port;
  sock->lastAttemptError = 0;
  sock->link = Link::trying;
  updateEvents(s, *sock);
  startNextAttempt(s, *sock);
  if (sock->attempts.empty()) {
    dropAttempts(*sock);
    sock->link = Link::failed;
    return fail(sock->lastAttemptError);
  }
  return fail(WSAEWOULDBLOCK);
}
