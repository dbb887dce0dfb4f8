// A whole session of the program against a loopback server that floods it
// with 20 MB, for two kinds of host output: 80-column text lines, and
// full-screen redraws (cursor positioning, SGR, erase in line). Each is
// measured three ways in the same run: the session, timed from its first
// byte of output to the close of the connection; the terminal engine alone
// on the bytes as they reached it (rebuilt after the session through the
// telnet engine in the session's option state, and checked against the
// count the session saw); and a plain reader of the same flood
// over loopback that only receives. The three are taken REPEATS times in
// turn: a machine whose speed changes from one moment to the next then
// gives each ratio from figures taken side by side. Prints one line per
// kind, "session ours_MBps=X engine_MBps=Y socket_MBps=Z ratio=R
// socket_ratio=S" ("session_esc" for the redraws): the medians of the
// figures and of the ratios X / Y and X / Z of each turn. On stderr: the
// median number of paints during a session, the longest time between two
// paints in any, and the median time a session waited with nothing to do
// (the server had not sent more): a session that waits is bound by the
// server, not by the program.
#include "emul/emul.h"
#include "platform/platform_test.h"
#include "screen/screen.h"
#include "state/telnet.h"
#include "streams.h"
#include "varn/app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t TOTAL_BYTES = 20u * 1000 * 1000;
constexpr int REPEATS = 5;
// The client's telnet start-up, which the server takes before it floods.
constexpr size_t TELNET_START = 9;

std::string make_text() {
  std::string text;
  text.reserve(TOTAL_BYTES + 100);
  char line[96];
  for (int n = 0; text.size() < TOTAL_BYTES; n++) {
    int len = std::snprintf(line, sizeof line, "%08d ", n);
    for (int i = len; i < 80; i++)
      line[i] = static_cast<char>('a' + (n + i) % 26);
    line[80] = '\r';
    line[81] = '\n';
    text.append(line, 82);
  }
  return text;
}

// How many bytes the telnet engine handed the screen during the session;
// the session's clock starts with the first.
size_t received = 0;
std::chrono::steady_clock::time_point first_byte;
void count_and_draw(const char *c, int len, HGLOBAL hScreen) {
  if (received == 0)
    first_byte = std::chrono::steady_clock::now();
  received += static_cast<size_t>(len);
  ScreenEm(c, len, hScreen);
}

// What the telnet engine makes of the flood, in the session's option state:
// the bytes the screen got, rebuilt after the session so that keeping them
// costs the session nothing.
std::string engine_input;
void keep(const char *c, int len, HGLOBAL) {
  engine_input.append(c, static_cast<size_t>(len));
}
std::string as_the_screen_got_it(const std::string &flood) {
  engine_input.clear();
  engine_input.reserve(flood.size());
  tty_sink = keep;
  const auto *bytes = reinterpret_cast<const unsigned char *>(flood.data());
  for (size_t at = 0; at < flood.size(); at += 1024) {
    telrcv(con, bytes + at, static_cast<int>(std::min<size_t>(1024, flood.size() - at)));
    TTYPROCESSINPUT();
  }
  tty_sink = count_and_draw;
  return engine_input;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A busybox nc that serves every connection with the file: it takes the
// client's telnet start-up (a close with unread bytes would reset the
// connection), then sends the file and closes.
struct FloodServer {
  int pid = 0;
  int port = 0;
};

FloodServer start_server(const std::filesystem::path &dir, const std::string &name, const std::string &bytes) {
  const std::string file = (dir / (name + ".txt")).string();
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string script = (dir / (name + ".sh")).string();
  std::ofstream(script) << "#!/bin/sh\nhead -c " << TELNET_START << " >/dev/null\nexec cat '" << file << "'\n";
  FloodServer server;
  server.port = TestFreePort();
  server.pid = TestSpawn({"busybox", "nc", "-ll", "-p", std::to_string(server.port), "-e", "/bin/sh", script},
                         (dir / (name + ".log")).string());
  if (server.pid <= 0 || !TestWaitPort(server.port, 10000)) {
    TestKill(server.pid);
    server.pid = 0;
  }
  return server;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One session against the server: false when it could not be opened or did
// not end. Counts the paints during it, keeps the longest gap between two,
// and the time it waited from its first byte on.
bool run_session(const FloodServer &server, double *seconds, int *paintsDuring, double *longestGap, double *waited) {
  received = 0;
  std::string cmd = "127.0.0.1 " + std::to_string(server.port);
  if (!TakeCommandLine(cmd.c_str()))
    return false;
  if (con) {
    // A reopen keeps the record, and with it the port of the last session.
    con->port_number = static_cast<int16_t>(server.port);
    if (OpenNewConnection(1) != 1)
      return false;
  } else if (!InitInstance(1, SW_SHOWNORMAL)) {
    return false;
  }
  HWND screenWnd = con->hScreenWnd;
  int paints = TestPaintCount(screenWnd);
  const int paintsBefore = paints;
  std::chrono::steady_clock::time_point lastPaint{};
  double waitedBefore = -1;
  bool done = TestPumpUntil(
      [&] {
        if (waitedBefore < 0 && received > 0)
          waitedBefore = TestPumpWaitedSeconds();
        int count = TestPaintCount(screenWnd);
        if (count != paints && received > 0) {
          auto now = std::chrono::steady_clock::now();
          double gap = std::chrono::duration<double>(now - std::max(lastPaint, first_byte)).count();
          *longestGap = std::max(*longestGap, gap);
          lastPaint = now;
        }
        paints = count;
        return con && con->socket == INVALID_SOCKET;
      },
      600000);
  *seconds = seconds_since(first_byte);
  *waited = waitedBefore < 0 ? 0 : TestPumpWaitedSeconds() - waitedBefore;
  *paintsDuring = TestPaintCount(screenWnd) - paintsBefore;
  return done;
}

// REPEATS turns of a session against the server, the engine and the plain
// reader on the same flood; false when a session did not get all of it.
bool measure(const char *label, const FloodServer &server, const std::string &flood) {
  const size_t size = flood.size();
  std::vector<double> ours, engine, socket, ratio, socketRatio, paints, waits;
  double longestGap = 0;
  std::string screenBytes;
  for (int turn = 0; turn < REPEATS; turn++) {
    double sessionSeconds = 0;
    int paintsDuring = 0;
    double waited = 0;
    bool done = run_session(server, &sessionSeconds, &paintsDuring, &longestGap, &waited);
    if (screenBytes.empty())
      screenBytes = as_the_screen_got_it(flood);
    if (!done || received < screenBytes.size()) {
      std::fprintf(stderr, "%s: the session ended early: %zu of %zu bytes\n", label, received, screenBytes.size());
      return false;
    }

    HGLOBAL hScreen = con->hScreen;
    auto engineStart = std::chrono::steady_clock::now();
    for (size_t at = 0; at < screenBytes.size(); at += 1024)
      ScreenEm(screenBytes.data() + at, static_cast<int>(std::min<size_t>(1024, screenBytes.size() - at)), hScreen);
    double engineSeconds = seconds_since(engineStart);

    double readerSeconds = 0;
    long long read = TestLoopbackDrain(server.port, std::string(TELNET_START, '\0'), &readerSeconds);
    if (read < static_cast<long long>(size) || readerSeconds <= 0) {
      std::fprintf(stderr, "%s: the plain reader got %lld of %zu bytes\n", label, read, size);
      return false;
    }

    ours.push_back(received / sessionSeconds / 1e6);
    engine.push_back(screenBytes.size() / engineSeconds / 1e6);
    socket.push_back(read / readerSeconds / 1e6);
    ratio.push_back(ours.back() / engine.back());
    socketRatio.push_back(ours.back() / socket.back());
    paints.push_back(paintsDuring);
    waits.push_back(waited);
  }
  std::printf("%s ours_MBps=%.2f engine_MBps=%.2f socket_MBps=%.2f ratio=%.2f socket_ratio=%.2f\n", label, median(ours),
              median(engine), median(socket), median(ratio), median(socketRatio));
  std::fflush(stdout);
  std::fprintf(stderr, "%s paints=%.0f longest_gap_ms=%.0f waited_ms=%.2f\n", label, median(paints), longestGap * 1000,
               median(waits) * 1000);
  return true;
}

} // namespace

int main() {
  TestPlatformInit();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "varn-bench-session";
  std::filesystem::create_directories(dir);
  const struct {
    const char *label;
    std::string bytes;
  } floods[] = {{"session", make_text()}, {"session_esc", CsiStream(TOTAL_BYTES)}};
  FloodServer servers[2];
  for (int i = 0; i < 2; i++) {
    servers[i] = start_server(dir, floods[i].label, floods[i].bytes);
    if (!servers[i].pid) {
      std::fprintf(stderr, "the flood server did not start\n");
      TestKill(servers[0].pid);
      return 1;
    }
  }

  tty_sink = count_and_draw;
  bool ok = InitApplication(1);
  for (int i = 0; ok && i < 2; i++)
    ok = measure(floods[i].label, servers[i], floods[i].bytes);
  tty_sink = ScreenEm;
  for (const FloodServer &server : servers)
    TestKill(server.pid);
  if (ok)
    SendMessage(hWnd, WM_COMMAND, IDM_EXIT, 0);
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
