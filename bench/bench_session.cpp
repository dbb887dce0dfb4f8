// A whole session of the program against a loopback server that floods it
// with 20 MB of 80-column lines, and the terminal engine alone on the same
// bytes as they reached it. The session is timed from its first byte of
// output to the close of the connection. Prints "session ours_MBps=X engine_MBps=Y
// ratio=R" (R = X / Y), and on stderr how often the screen was repainted
// during the flood.
#include "emul/emul.h"
#include "platform/platform_test.h"
#include "screen/screen.h"
#include "state/telnet.h"
#include "varn/app.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr size_t TOTAL_BYTES = 20u * 1000 * 1000;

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

// What the telnet engine hands the screen, kept for the engine's own run;
// the session's clock starts with the first byte.
std::string received;
std::chrono::steady_clock::time_point first_byte;
void record_and_draw(const char *c, int len, HGLOBAL hScreen) {
  if (received.empty())
    first_byte = std::chrono::steady_clock::now();
  received.append(c, static_cast<size_t>(len));
  ScreenEm(c, len, hScreen);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
  TestPlatformInit();
  const std::string text = make_text();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "varn-bench-session";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "flood.txt").string();
  std::ofstream(file, std::ios::binary) << text;
  // busybox nc serves every connection with the script: it takes the
  // client's nine bytes of telnet start-up (a close with unread bytes would
  // reset the connection), then sends the file and closes.
  const std::string script = (dir / "flood.sh").string();
  std::ofstream(script) << "#!/bin/sh\nhead -c 9 >/dev/null\nexec cat '" << file << "'\n";
  int port = TestFreePort();
  int server = TestSpawn({"busybox", "nc", "-ll", "-p", std::to_string(port), "-e", "/bin/sh", script},
                         (dir / "nc.log").string());
  if (server <= 0 || !TestWaitPort(port, 10000)) {
    std::fprintf(stderr, "the flood server did not start\n");
    TestKill(server);
    return 1;
  }

  received.reserve(TOTAL_BYTES + 4096);
  tty_sink = record_and_draw;
  std::string cmd = "127.0.0.1 " + std::to_string(port);
  if (!InitApplication(1) || !TakeCommandLine(cmd.c_str()) || !InitInstance(1, SW_SHOWNORMAL)) {
    std::fprintf(stderr, "start-up failed\n");
    TestKill(server);
    return 1;
  }
  HWND screenWnd = con->hScreenWnd;
  HGLOBAL hScreen = con->hScreen;
  int paints = TestPaintCount(screenWnd);
  std::chrono::steady_clock::time_point lastPaint{};
  double longestGap = 0;
  bool done = TestPumpUntil(
      [&] {
        int count = TestPaintCount(screenWnd);
        if (count != paints && !received.empty()) {
          auto now = std::chrono::steady_clock::now();
          double gap = std::chrono::duration<double>(now - std::max(lastPaint, first_byte)).count();
          longestGap = std::max(longestGap, gap);
          lastPaint = now;
        }
        paints = count;
        return con && con->socket == INVALID_SOCKET;
      },
      600000);
  double sessionSeconds = seconds_since(first_byte);
  tty_sink = ScreenEm;
  TestKill(server);
  if (!done || received.size() < text.size()) {
    std::fprintf(stderr, "the session ended early: %zu of %zu bytes\n", received.size(), text.size());
    return 1;
  }

  auto engineStart = std::chrono::steady_clock::now();
  for (size_t at = 0; at < received.size(); at += 1024)
    ScreenEm(received.data() + at, static_cast<int>(std::min<size_t>(1024, received.size() - at)), hScreen);
  double engineSeconds = seconds_since(engineStart);

  double ours = received.size() / sessionSeconds / 1e6;
  double engine = received.size() / engineSeconds / 1e6;
  std::printf("session ours_MBps=%.2f engine_MBps=%.2f ratio=%.2f\n", ours, engine, ours / engine);
  std::fprintf(stderr, "paints=%d longest_gap_ms=%.0f\n", TestPaintCount(screenWnd), longestGap * 1000);
  SendMessage(hWnd, WM_COMMAND, IDM_EXIT, 0);
  std::filesystem::remove_all(dir);
  return 0;
}
