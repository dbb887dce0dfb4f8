// Throughput of the VT100 interpreter against libvterm on the same bytes,
// fed in the same 1024-byte calls the program's network reads make.
//   ascii: 80-column printable lines ending CR LF (a large file listed)
//   csi:   cursor positioning, SGR, erase in line and short text (full-screen
//          redraws)
// Prints one line per stream: STREAM ours_MBps=X libvterm_MBps=Y ratio=R,
// then "paint ascii_us=X csi_us=Y": microseconds per paint of the whole
// 80 x 24 window over the screen that each stream leaves.
#include "emul/emul.h"
#include "platform/platform_test.h"
#include "screen/screen.h"
#include "streams.h"
#include "support/screen_config.h"

#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>

namespace {

constexpr size_t kStreamBytes = 20u * 1024 * 1024;
constexpr size_t kChunk = 1024;
constexpr int kRuns = 3; // best of

std::string AsciiStream() {
  std::string s;
  s.reserve(kStreamBytes + 100);
  for (int line = 0; s.size() < kStreamBytes; line++) {
    for (int col = 0; col < 80; col++)
      s += static_cast<char>(' ' + (line + col) % 95);
    s += "\r\n";
  }
  s.resize(kStreamBytes);
  return s;
}

double MBps(const std::function<void(const char *, size_t)> &feed, const std::string &stream) {
  double best = 0;
  for (int run = 0; run < kRuns; run++) {
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < stream.size(); i += kChunk)
      feed(stream.data() + i, std::min(kChunk, stream.size() - i));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::max(best, stream.size() / (1024.0 * 1024.0) / took.count());
  }
  return best;
}

// Microseconds per paint of the whole window over the screen as it stands,
// the best of kRuns batches.
double PaintMicros(HGLOBAL hScr) {
  constexpr int kPaints = 200;
  auto *scr = static_cast<SCREEN *>(GlobalLock(hScr));
  const HWND hwnd = scr->hWnd;
  GlobalUnlock(hScr);
  UpdateWindow(hwnd);
  double best = 0;
  for (int run = 0; run < kRuns; run++) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPaints; i++) {
      InvalidateRect(hwnd, nullptr, FALSE);
      UpdateWindow(hwnd);
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double micros = took.count() / kPaints * 1e6;
    best = run == 0 ? micros : std::min(best, micros);
  }
  return best;
}

struct VtermCounts {
  long damage = 0, moverect = 0, movecursor = 0, settermprop = 0, bell = 0, resize = 0, pushline = 0, popline = 0;
};

int CountDamage(VTermRect, void *u) {
  return ++static_cast<VtermCounts *>(u)->damage, 1;
}
int CountMoverect(VTermRect, VTermRect, void *u) {
  return ++static_cast<VtermCounts *>(u)->moverect, 1;
}
int CountMovecursor(VTermPos, VTermPos, int, void *u) {
  return ++static_cast<VtermCounts *>(u)->movecursor, 1;
}
int CountSettermprop(VTermProp, VTermValue *, void *u) {
  return ++static_cast<VtermCounts *>(u)->settermprop, 1;
}
int CountBell(void *u) {
  return ++static_cast<VtermCounts *>(u)->bell, 1;
}
int CountResize(int, int, void *u) {
  return ++static_cast<VtermCounts *>(u)->resize, 1;
}
int CountPushline(int, const VTermScreenCell *, void *u) {
  return ++static_cast<VtermCounts *>(u)->pushline, 1;
}
int CountPopline(int, VTermScreenCell *, void *u) {
  return ++static_cast<VtermCounts *>(u)->popline, 0;
}

} // namespace

int main() {
  TestPlatformInit();
  ScreenLibInit(0);
  static char title[] = "bench";
  CONFIG cfg = ScreenConfig(title);
  HGLOBAL hScr = InitNewScreen(&cfg);
  if (!hScr) {
    std::fprintf(stderr, "no screen\n");
    return 1;
  }

  VTerm *vt = vterm_new(24, 80);
  VTermScreen *vts = vterm_obtain_screen(vt);
  VtermCounts counts;
  static const VTermScreenCallbacks callbacks = {CountDamage, CountMoverect, CountMovecursor, CountSettermprop,
                                                 CountBell,   CountResize,   CountPushline,   CountPopline};
  vterm_screen_set_callbacks(vts, &callbacks, &counts);
  vterm_screen_set_damage_merge(vts, VTERM_DAMAGE_SCROLL);
  vterm_screen_reset(vts, 1);

  const struct {
    const char *name;
    std::string bytes;
  } streams[] = {{"ascii", AsciiStream()}, {"csi", CsiStream(kStreamBytes)}};
  double paintMicros[2] = {};
  for (size_t i = 0; i < std::size(streams); i++) {
    const auto &stream = streams[i];
    double ours = MBps([&](const char *p, size_t n) { ScreenEm(p, static_cast<int>(n), hScr); }, stream.bytes);
    double theirs = MBps(
        [&](const char *p, size_t n) {
          vterm_input_write(vt, p, n);
          vterm_screen_flush_damage(vts);
        },
        stream.bytes);
    std::printf("%s ours_MBps=%.1f libvterm_MBps=%.1f ratio=%.2f\n", stream.name, ours, theirs, ours / theirs);
    paintMicros[i] = PaintMicros(hScr);
  }
  std::printf("paint ascii_us=%.1f csi_us=%.1f\n", paintMicros[0], paintMicros[1]);
  vterm_free(vt);
  return counts.damage > 0 ? 0 : 1;
}
