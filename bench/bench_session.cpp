// A whole session of the program against a loopback server that floods it
// with 20 MB of 80-column lines, and the terminal engine alone on the same
// bytes. Prints "session ours_MBps=X engine_MBps=Y ratio=R" (R = X / Y), and
// on stderr how often the screen was repainted during the flood.
#include "emul/emul.h"
#include "platform/platform_test.h"
#include "screen/screen.h"
#include "varn/app.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
  TestPlatformInit();
  const std::string text = make_text();

  TestPeer *peer = TestPeerListen();
  if (!peer)
    return 1;
  std::thread server([&] {
    if (!TestPeerAccept(peer, 30000))
      return;
    for (size_t at = 0; at < text.size();) {
      int sent = TestPeerSend(peer, text.data() + at, static_cast<int>(std::min<size_t>(65536, text.size() - at)));
      if (sent <= 0)
        break;
      at += static_cast<size_t>(sent);
    }
    TestPeerShutdownWrite(peer);
  });

  std::string cmd = "127.0.0.1 " + std::to_string(TestPeerPort(peer));
  auto start = std::chrono::steady_clock::now();
  if (!InitApplication(1) || !TakeCommandLine(cmd.c_str()) || !InitInstance(1, SW_SHOWNORMAL)) {
    std::fprintf(stderr, "start-up failed\n");
    return 1;
  }
  HWND screenWnd = con->hScreenWnd;
  HGLOBAL hScreen = con->hScreen;
  int paints = TestPaintCount(screenWnd);
  double lastPaint = 0, longestGap = 0;
  bool done = TestPumpUntil(
      [&] {
        double now = seconds_since(start);
        int count = TestPaintCount(screenWnd);
        if (count != paints) {
          paints = count;
          if (lastPaint > 0 && now - lastPaint > longestGap)
            longestGap = now - lastPaint;
          lastPaint = now;
        }
        return con && con->socket == INVALID_SOCKET;
      },
      600000);
  double sessionSeconds = seconds_since(start);
  server.join();
  if (!done) {
    std::fprintf(stderr, "the session did not end\n");
    return 1;
  }

  auto engineStart = std::chrono::steady_clock::now();
  for (size_t at = 0; at < text.size(); at += 1024)
    ScreenEm(text.data() + at, static_cast<int>(std::min<size_t>(1024, text.size() - at)), hScreen);
  double engineSeconds = seconds_since(engineStart);

  double ours = text.size() / sessionSeconds / 1e6;
  double engine = text.size() / engineSeconds / 1e6;
  std::printf("session ours_MBps=%.2f engine_MBps=%.2f ratio=%.2f\n", ours, engine, ours / engine);
  std::fprintf(stderr, "paints=%d longest_gap_ms=%.0f\n", TestPaintCount(screenWnd), longestGap * 1000);
  SendMessage(hWnd, WM_COMMAND, IDM_EXIT, 0);
  TestPeerClose(peer);
  return 0;
}
