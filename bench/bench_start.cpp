// Start-up and keystroke echo of a session against a loopback peer. The
// program starts as from its command line ("127.0.0.1 PORT": telnet with
// the SSL offer); connect_ms is the time from the start of the process's
// own work to the peer holding the client's telnet start-up. Then keys are
// typed one at a time, the peer echoes each, and echo_ms is the median time
// from the key press to the paint that shows its echo. Prints
// "start connect_ms=X echo_ms=Y".
#include "platform/platform_test.h"
#include "screen/screen.h"
#include "varn/app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int KEYS = 40;
constexpr size_t TELNET_START = 9;

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The cell at row, col of the screen as stored.
char cell(int row, int col) {
  auto *scr = static_cast<SCREEN *>(GlobalLock(con->hScreen));
  HGLOBAL h = GetScreenLineFromY(scr, row);
  auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
  char c = line ? line->text[col] : 0;
  GlobalUnlock(h);
  GlobalUnlock(con->hScreen);
  return c;
}

} // namespace

int main() {
  auto start = std::chrono::steady_clock::now();
  TestPlatformInit();
  double qtMs = ms_since(start);
  TestPeer *peer = TestPeerListen();
  if (!peer)
    return 1;
  std::string cmd = "127.0.0.1 " + std::to_string(TestPeerPort(peer));
  if (!InitApplication(1) || !TakeCommandLine(cmd.c_str()) || !InitInstance(1, SW_SHOWNORMAL) ||
      !TestPeerAccept(peer, 10000)) {
    std::fprintf(stderr, "no connection\n");
    return 1;
  }
  std::string got;
  char buf[256];
  while (got.size() < TELNET_START) {
    int n = TestPeerRecv(peer, buf, sizeof buf, 10000);
    if (n <= 0)
      return 1;
    got.append(buf, static_cast<size_t>(n));
  }
  double connectMs = ms_since(start);

  // Settle what start-up left to paint before timing keys.
  TestPump(200);
  HWND screenWnd = con->hScreenWnd;
  std::vector<double> echoes;
  for (int i = 0; i < KEYS; i++) {
    const char key[2] = {static_cast<char>('a' + i % 26), 0};
    int paints = TestPaintCount(screenWnd);
    auto pressed = std::chrono::steady_clock::now();
    TestKeyPress(screenWnd, static_cast<WPARAM>('A' + i % 26), key, 0);
    int n = TestPeerRecv(peer, buf, sizeof buf, 5000);
    if (n != 1 || buf[0] != key[0] || TestPeerSend(peer, key, 1) != 1)
      return 1;
    if (!TestPumpUntil([&] { return cell(0, i) == key[0] && TestPaintCount(screenWnd) > paints; }, 5000))
      return 1;
    echoes.push_back(ms_since(pressed));
  }
  std::sort(echoes.begin(), echoes.end());
  std::printf("start connect_ms=%.1f echo_ms=%.3f\n", connectMs, echoes[echoes.size() / 2]);
  std::fprintf(stderr, "application object made in %.1f ms\n", qtMs);
  TestPeerClose(peer);
  SendMessage(hWnd, WM_COMMAND, IDM_EXIT, 0);
  return 0;
}
