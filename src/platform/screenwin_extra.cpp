// Key state for the screen window's Shift+Insert and Ctrl+Insert: the
// modifiers of the last key event the application saw, which is the one
// behind the key message being handled.
#include "platform/platform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace {

Qt::KeyboardModifiers lastKeyModifiers;

class KeyStateTracker : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
      lastKeyModifiers = static_cast<QKeyEvent *>(event)->modifiers();
    return QObject::eventFilter(watched, event);
  }
};

void InstallKeyStateTracker() {
  QCoreApplication *app = QCoreApplication::instance();
  app->installEventFilter(new KeyStateTracker(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallKeyStateTracker)

int16_t GetKeyState(int vk) {
  Qt::KeyboardModifier modifier;
  switch (vk) {
  case VK_SHIFT:
    modifier = Qt::ShiftModifier;
    break;
  case VK_CONTROL:
    modifier = Qt::ControlModifier;
    break;
  case VK_MENU:
    modifier = Qt::AltModifier;
    break;
  default:
    return 0;
  }
  return (lastKeyModifiers & modifier) ? static_cast<int16_t>(0x8000) : 0;
}
