// The program's message queue on top of Qt's event loop: posted messages
// (from any thread), sent messages, paints made when the queue is empty,
// timers and the quit message.
#include "platform/sys_internal.h"
#include "platform/ui_internal.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <mutex>
#include <thread>

namespace ui {

bool interactive = false;

namespace {

std::mutex queueMutex;
std::deque<MSG> queue; // guarded by queueMutex
bool quitPosted = false;
int quitCode = 0;

struct Timer {
  HWND hwnd;
  UINT id;
  QTimer *qt;
  bool due;
};
std::vector<Timer> timers;

// Other threads wake a loop that waits for Qt events through this
// descriptor, which a notifier of the GUI thread's watches: no Qt object
// passes between threads. Both are set before any other thread starts.
int wakeFd = -1;
std::thread::id guiThread;

bool matches(const MSG &m, HWND filter, UINT first, UINT last) {
  if (filter != 0 && m.hwnd != filter)
    return false;
  if (first == 0 && last == 0)
    return true;
  return m.message >= first && m.message <= last;
}

MSG makeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  return m;
}

bool takePosted(MSG *msg, bool remove, HWND filter, UINT first, UINT last) {
  std::lock_guard<std::mutex> lock(queueMutex);
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (!matches(*it, filter, first, last))
      continue;
    *msg = *it;
    if (remove)
      queue.erase(it);
    return true;
  }
  return false;
}

bool takePaint(MSG *msg, HWND filter, UINT first, UINT last) {
  for (HWND h : windowsInOrder()) {
    Window *w = find(h);
    if (w == nullptr || w->invalid.isEmpty())
      continue;
    MSG m = makeMsg(h, WM_PAINT, 0, 0);
    if (!matches(m, filter, first, last))
      continue;
    *msg = m;
    return true;
  }
  return false;
}

bool takeTimer(MSG *msg, bool remove, HWND filter, UINT first, UINT last) {
  for (Timer &t : timers) {
    if (!t.due)
      continue;
    MSG m = makeMsg(t.hwnd, WM_TIMER, t.id, 0);
    if (!matches(m, filter, first, last))
      continue;
    if (remove)
      t.due = false;
    *msg = m;
    return true;
  }
  return false;
}

} // namespace

void ensureApp() {
  if (QCoreApplication::instance() != nullptr)
    return;
  // Tests run without a display; the program uses the one it was given.
  if (!interactive && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "varn";
  static char *argv[] = {name, nullptr};
  new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  guiThread = std::this_thread::get_id();
  wakeFd = sys::makeWakeup();
  if (wakeFd >= 0) {
    auto *wake = new QSocketNotifier(wakeFd, QSocketNotifier::Read);
    QObject::connect(wake, &QSocketNotifier::activated, [] { sys::clearWakeup(wakeFd); });
  }
  installAccessibility();
}

bool onGuiThread() {
  return QCoreApplication::instance() != nullptr && std::this_thread::get_id() == guiThread;
}

void postInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(queueMutex);
  queue.push_back(makeMsg(hwnd, msg, wParam, lParam));
}

bool nextMessage(MSG *msg, bool block, bool remove, HWND filter, UINT first, UINT last) {
  ensureApp();
  // At most one wait: what Qt delivered may have ended the caller's loop
  // (a box answered) without putting anything in the queue.
  for (bool waited = false;; waited = true) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (takePosted(msg, remove, filter, first, last))
      return true;
    if (quitPosted && filter == 0) {
      *msg = makeMsg(0, WM_QUIT, static_cast<WPARAM>(quitCode), 0);
      if (remove)
        quitPosted = false;
      return true;
    }
    if (takePaint(msg, filter, first, last))
      return true;
    if (takeTimer(msg, remove, filter, first, last))
      return true;
    if (!block || waited)
      return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void modalLoop(const std::function<bool()> &done) {
  MSG msg;
  while (!done()) {
    if (!nextMessage(&msg, true, true, 0, 0, 0))
      continue;
    if (msg.message == WM_QUIT) {
      // The quit belongs to the outer loop: leave it queued for it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    DispatchMessage(&msg);
  }
}

// One pass of the program's queue inside a box whose test handler has not
// answered yet: what is queued is dispatched; otherwise Qt is waited on
// briefly.
void boxPass() {
  MSG msg;
  if (nextMessage(&msg, false, true, 0, 0, 0)) {
    if (msg.message == WM_QUIT)
      PostQuitMessage(static_cast<int>(msg.wParam));
    else
      DispatchMessage(&msg);
    return;
  }
  QTimer limit;
  limit.setSingleShot(true);
  limit.start(5);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void dropTimers(HWND hwnd) {
  for (auto it = timers.begin(); it != timers.end();) {
    if (it->hwnd == hwnd) {
      delete it->qt;
      it = timers.erase(it);
    } else {
      ++it;
    }
  }
}

} // namespace ui

using namespace ui;

BOOL GetMessage(MSG *msg, HWND hwnd, UINT first, UINT last) {
  while (!nextMessage(msg, true, true, hwnd, first, last)) {
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG *msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  return nextMessage(msg, false, (remove & PM_REMOVE) != 0, hwnd, first, last) ? TRUE : FALSE;
}

// Keys are translated into characters as they arrive (window.cpp), so
// there is nothing left to do here.
BOOL TranslateMessage(const MSG *) {
  return FALSE;
}

LRESULT DispatchMessage(const MSG *msg) {
  Window *w = find(msg->hwnd);
  if (w == nullptr)
    return 0;
  LRESULT r;
  if (msg->message == WM_PAINT) {
    w->beganPaint = false;
    r = SendMessage(msg->hwnd, WM_PAINT, 0, 0);
    // A procedure that paints without BeginPaint would be asked forever.
    Window *after = find(msg->hwnd);
    if (after != nullptr && !after->beganPaint)
      ValidateRect(msg->hwnd, nullptr);
  } else {
    r = SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  }
  if (accessActive)
    accessibleViewChanged(msg->hwnd);
  return r;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  postInternal(hwnd, msg, wParam, lParam);
  if (!onGuiThread() && wakeFd >= 0)
    sys::signalWakeup(wakeFd);
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window *w = find(hwnd);
  if (w == nullptr || w->proc == nullptr)
    return 0;
  return w->proc(hwnd, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  quitPosted = true;
  quitCode = exitCode;
}

UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs, void *) {
  ensureApp();
  for (Timer &t : timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.due = false;
      t.qt->start(elapseMs);
      return id;
    }
  }
  auto *qt = new QTimer();
  timers.push_back(Timer{hwnd, id, qt, false});
  QObject::connect(qt, &QTimer::timeout, [hwnd, id]() {
    for (Timer &t : timers)
      if (t.hwnd == hwnd && t.id == id)
        t.due = true;
  });
  qt->start(elapseMs);
  return id;
}

BOOL KillTimer(HWND hwnd, UINT id) {
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->hwnd == hwnd && it->id == id) {
      delete it->qt;
      timers.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

UINT GetDoubleClickTime() {
  ensureApp();
  return static_cast<UINT>(QApplication::doubleClickInterval());
}
