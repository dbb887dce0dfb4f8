// What the user sends, through the whole program: keys typed at the screen
// window, pastes through the clipboard and the screen's Paste command, and
// the engine's answers to the host, all through the write queue, to a peer
// with small socket buffers that reads when the input says, so that sends
// go partial and would block, the queue grows, reading stops and resumes,
// and the program opens again while bytes wait. Nothing may be lost, added
// or reordered: once the peer has read all, the data it got is exactly what
// was typed and pasted since the open, and the host's DO TIMING-MARK
// requests are each answered once. An open again sends nothing of what the
// earlier session left waiting, and what the earlier peer got is the start
// of what was written to it. While more than a screenful of a paste waits,
// the title may show its share gone, and shows nothing of it once all has
// gone. Run it with QT_QPA_PLATFORM=offscreen.
#include "fuzz/program_session.h"
#include "state/telnet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Buffers small enough that sends go partial and would block after a few
// ten kilobytes (the system's take megabytes on loopback).
constexpr int PEER_BUFFER = 16384;
constexpr int CLIENT_BUFFER = 16384;
constexpr size_t MOST_PASTED = 512u << 10; // in one input, so that an input stays quick
const SessionKind kind{false, false};

// The stream as the peer got it: the data bytes (an escaped 255 as one),
// and the answers to DO TIMING-MARK among the commands.
struct Received {
  std::string raw;
  std::string data;
  int timingAnswers = 0;
  size_t parsed = 0;
  void take(const char *p, int n) {
    raw.append(p, static_cast<size_t>(n));
    while (parsed < raw.size()) {
      auto ch = static_cast<unsigned char>(raw[parsed]);
      if (ch != IAC) {
        data += raw[parsed++];
        continue;
      }
      if (parsed + 1 >= raw.size())
        return;
      auto command = static_cast<unsigned char>(raw[parsed + 1]);
      if (command == IAC) {
        data += raw[parsed + 1];
        parsed += 2;
        continue;
      }
      if (parsed + 2 >= raw.size())
        return;
      if ((command == WILL || command == WONT) && static_cast<unsigned char>(raw[parsed + 2]) == TELOPT_TM)
        timingAnswers++;
      parsed += 3;
    }
  }
};

Received received;
std::string written; // the data typed and pasted since the open
int timingAsked = 0;

[[noreturn]] void Broken(const char *what) {
  std::fprintf(stderr,
               "write path: %s (written %zu, received %zu data bytes, %zu raw, %zu queued; %d of %d TM answers)\n",
               what, written.size(), received.data.size(), received.raw.size(), con ? NETQUEUED(con) : 0,
               received.timingAnswers, timingAsked);
  std::abort();
}

// Reads what has arrived at the peer, at most limit bytes.
void PeerRead(size_t limit) {
  char buf[65536];
  while (limit > 0) {
    int n = TestPeerRecv(Program().peer, buf, static_cast<int>(limit < sizeof buf ? limit : sizeof buf), 0);
    if (n <= 0)
      return;
    received.take(buf, n);
    limit -= static_cast<size_t>(n);
  }
}

void Check() {
  if (!con || con->socket == INVALID_SOCKET || con->failure[0])
    Broken("the session ended");
  if (NETQUEUED(con) > WRITE_QUEUE_MAX || con->queue.sent + NETQUEUED(con) != con->queue.queued)
    Broken("the queue's counts disagree");
  if (received.data.size() > written.size() || written.compare(0, received.data.size(), received.data) != 0)
    Broken("the peer got what was not written");
  char title[300];
  GetWindowText(Program().screenWnd, title, sizeof title);
  if (const char *shown = std::strstr(title, " - pasting ")) {
    int percent = std::atoi(shown + 11);
    if (percent < 0 || percent > 100)
      Broken("the paste's share is not a percentage");
  }
}

// A fresh session: nothing written to it yet, the telnet start received.
// Returns the earlier peer, still open, when asked to.
TestPeer *Open(bool keepEarlier = false) {
  TestPeer *earlier = nullptr;
  std::string opening = Reopen(kind, keepEarlier ? &earlier : nullptr);
  TestSetSendBuffer(con->socket, CLIENT_BUFFER);
  received = Received{};
  received.take(opening.data(), static_cast<int>(opening.size()));
  received.data.clear(); // the telnet start is no user data
  written.clear();
  timingAsked = 0;
  return earlier;
}

// Opens again while bytes may wait: the earlier peer gets the start of what
// was written to it and then the end of the stream; the new one gets none
// of it (the next checks see to that).
void OpenAgain() {
  Received before = received;
  std::string wrote = written;
  TestPeer *earlier = Open(true);
  char buf[65536];
  for (int n; (n = TestPeerRecv(earlier, buf, sizeof buf, 1000)) > 0;)
    before.take(buf, n);
  TestPeerClose(earlier);
  if (before.data.size() > wrote.size() || wrote.compare(0, before.data.size(), before.data) != 0) {
    std::fprintf(stderr, "written to the earlier session: %zu bytes, it got %zu:", wrote.size(), before.data.size());
    for (size_t k = 0; k < before.data.size() && k < 32; k++)
      std::fprintf(stderr, " %02x", static_cast<unsigned char>(before.data[k]));
    std::fprintf(stderr, "\n");
    Broken("the session opened again got what was not written to it");
  }
}

void Type(unsigned char key) {
  // Backspace and Delete send the session's chosen bytes; every other key its own.
  if (key == 8 || key == 127)
    key++;
  SendMessage(hWnd, WM_SCREENCHAR, key, MAKELONG(Program().screen, 0));
  written += static_cast<char>(key);
}

// A paste the program refuses (it would pass the bound of what may wait)
// shows a box and sends nothing of it; any other is sent whole.
void Paste(const std::string &text) {
  size_t escaped = text.size();
  for (char c : text)
    escaped += static_cast<unsigned char>(c) == IAC;
  bool tooLarge = escaped > WRITE_QUEUE_LIMIT - std::min(NETQUEUED(con), WRITE_QUEUE_LIMIT);
  size_t boxes = TestMessageBoxLog().size();
  HGLOBAL block = GlobalAlloc(GHND, text.size() + 1);
  std::memcpy(GlobalLock(block), text.data(), text.size());
  GlobalUnlock(block);
  if (!OpenClipboard(Program().screenWnd))
    Broken("clipboard");
  EmptyClipboard();
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
  SendMessage(Program().screenWnd, WM_COMMAND, IDM_PASTE, 0);
  Settle(); // the paste's message reaches the main window
  bool refused = TestMessageBoxLog().size() > boxes && TestMessageBoxLog().back().caption == "Paste";
  if (refused != tooLarge)
    Broken(tooLarge ? "a paste past the bound was not refused" : "a paste within the bound was refused");
  if (!refused)
    written += text;
}

// The host's bytes: n bytes of text, or a DO TIMING-MARK; read as the
// program's reading allows.
void HostSends(size_t n, bool timing) {
  std::string bytes =
      timing ? std::string{static_cast<char>(IAC), static_cast<char>(DO), TELOPT_TM} : std::string(n, 'x');
  if (TestPeerSend(Program().peer, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
    Broken("the program does not read");
  timingAsked += timing;
  Arrive();
}

// Reads until the program has sent all it holds and the peer has all that
// was written (bytes the kernel still carries arrive as the peer's window
// opens), or five seconds have passed.
void Finish() {
  DWORD start = GetTickCount();
  char buf[65536];
  while (GetTickCount() - start < 5000) {
    Settle();
    if (NETQUEUED(con) == 0 && received.data.size() >= written.size() && received.timingAnswers >= timingAsked)
      break;
    int n = TestPeerRecv(Program().peer, buf, sizeof buf, 2);
    if (n < 0)
      break;
    received.take(buf, n);
  }
  PeerRead(SIZE_MAX);
  Check();
  if (received.data != written)
    Broken("what the peer got is not what was written");
  if (received.timingAnswers != timingAsked)
    Broken("a DO TIMING-MARK went unanswered, or was answered twice");
  char title[300];
  GetWindowText(Program().screenWnd, title, sizeof title);
  if (std::strstr(title, " - pasting "))
    Broken("the title still shows a paste that has gone");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  StartProgram("", kind, PEER_BUFFER);
  Open();
  return 0;
}

// Each step is a byte and its arguments: 0 type a key; 1 paste (two bytes of
// length, times 8 when the third byte is odd; the text cycles through the
// input; at most MOST_PASTED bytes in all); 2 the peer reads up to 256 x the next byte; 3 the loop runs; 4 a
// write event; 5 the host sends the next byte's count of text, or a DO
// TIMING-MARK when it is odd; 6 the program opens again; 7 a burst of keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!con)
    Revive();
  if (con->socket == INVALID_SOCKET || con->failure[0] || NETQUEUED(con) > 0)
    Open();
  TestClearMessageBoxLog();
  ResetScreen(Program().screen, Program().made);
  // The earlier input left nothing waiting and everything read.
  written.clear();
  received.data.clear();
  received.timingAnswers = timingAsked = 0;
  size_t pasted = 0;
  auto arg = [&](size_t i) -> unsigned { return i < size ? data[i] : 0; };
  for (size_t i = 0; i < size;) {
    unsigned op = data[i++] % 8;
    switch (op) {
    case 0:
      Type(static_cast<unsigned char>(arg(i++)));
      break;
    case 1: {
      size_t len = arg(i) | arg(i + 1) << 8;
      if (arg(i + 2) & 1)
        len *= 8;
      i += 3;
      if (pasted + len > MOST_PASTED)
        break;
      pasted += len;
      std::string text(len, 'p');
      for (size_t k = 0; k < len; k++) {
        char c = static_cast<char>(data[(i + k) % size]);
        text[k] = c ? c : 'z'; // a paste ends at its first 0
      }
      Paste(text);
      break;
    }
    case 2:
      PeerRead(256u * arg(i++));
      break;
    case 3:
      Settle();
      break;
    case 4:
      ExtraWriteEvent();
      break;
    case 5:
      HostSends(arg(i), arg(i) & 1);
      i++;
      break;
    case 6:
      OpenAgain();
      break;
    case 7:
      for (int k = 0; k < 16; k++)
        Type(static_cast<unsigned char>(arg(i + static_cast<size_t>(k))));
      i += 16;
      break;
    }
    Check();
  }
  Finish();
  return 0;
}
