// Running the program's loop from a test: until a condition holds, or for
// a while.
#include "platform/platform_test.h"
#include "platform/ui_internal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

void TestPlatformInit() {
  ui::ensureApp();
}

namespace {
qint64 waitedNs = 0;
} // namespace

bool TestPumpUntil(const std::function<bool()> &cond, int ms) {
  ui::ensureApp();
  QElapsedTimer clock;
  clock.start();
  // A timer of our own ends each wait for Qt events at the limit.
  QTimer limit;
  limit.setSingleShot(true);
  MSG msg;
  while (!cond()) {
    qint64 left = ms - clock.elapsed();
    if (left <= 0)
      return cond();
    if (!ui::nextMessage(&msg, false, true, 0, 0, 0)) {
      limit.start(static_cast<int>(left));
      QElapsedTimer waited;
      waited.start();
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      waitedNs += waited.nsecsElapsed();
      continue;
    }
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return cond();
    }
    DispatchMessage(&msg);
  }
  return true;
}

double TestPumpWaitedSeconds() {
  return static_cast<double>(waitedNs) / 1e9;
}

void TestPump(int ms) {
  TestPumpUntil([] { return false; }, ms);
}
