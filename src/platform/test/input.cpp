// Input as the window system delivers it, made by a test: key presses and
// mouse actions through the layer's real translation, and menu choices.
#include "platform/platform_test.h"
#include "platform/ui_internal.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

using ui::find;
using ui::Window;

namespace {

// The Qt key of a virtual key; sets *keypad for the keypad's digits.
int qtKeyOf(WPARAM vk, bool *keypad) {
  // Virtual keys and Qt keys both use the ASCII code of upper-case letters and digits, so 'A'
  // (0x41) passes through unchanged.
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
    return vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
    *keypad = true;
    // VK_NUMPAD0 + 7 becomes Qt::Key_7, the same key as the 7 above the letters; only *keypad
    // tells the two apart.
    return Qt::Key_0 + (vk - VK_NUMPAD0);
  }
  if (vk >= VK_F1 && vk <= VK_F1 + 23)
    return Qt::Key_F1 + (vk - VK_F1);
  for (const ui::KeyName &k : ui::keyTable)
    if (k.vk == vk)
      return k.qt;
  return 0;
}

} // namespace

void TestKeyPress(HWND hwnd, WPARAM vk, const char *text, int modifiers) {
  Window *w = find(hwnd);
  if (w == nullptr || w->client == nullptr)
    return;
  // qtKeyOf only ever sets the flag, so TEST_KEYPAD survives for keys that are no digits.
  bool keypad = modifiers & TEST_KEYPAD;
  int key = qtKeyOf(vk, &keypad);
  Qt::KeyboardModifiers mods;
  if (modifiers & TEST_SHIFT)
    mods |= Qt::ShiftModifier;
  if (modifiers & TEST_CTRL)
    mods |= Qt::ControlModifier;
  if (modifiers & TEST_ALT)
    mods |= Qt::AltModifier;
  if (keypad)
    mods |= Qt::KeypadModifier;
  QString t = QString::fromLatin1(text != nullptr ? text : "");
  QKeyEvent press(QEvent::KeyPress, key, mods, t);
  // sendEvent returns after the press has been handled, so the release cannot overtake it and both
  // events can live on the stack.
  QCoreApplication::sendEvent(w->client, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, t);
  QCoreApplication::sendEvent(w->client, &release);
}

POINT TestClientToScreen(HWND hwnd, int x, int y) {
  Window *w = find(hwnd);
  if (w == nullptr || w->client == nullptr)
    return POINT{0, 0};
  QPoint at = w->client->mapToGlobal(QPoint(x, y));
  return POINT{static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y())};
}

void TestMouse(HWND hwnd, UINT message, int x, int y) {
  Window *w = find(hwnd);
  if (w == nullptr || w->client == nullptr)
    return;
  QEvent::Type type = QEvent::MouseMove;
  Qt::MouseButton button = Qt::NoButton;
  // Qt reports the buttons as they are after the event: a press includes its own button, a release
  // does not. A move sent here carries none, even between a down and an up.
  Qt::MouseButtons held = Qt::NoButton;
  switch (message) {
  case WM_LBUTTONDOWN:
    type = QEvent::MouseButtonPress, button = Qt::LeftButton, held = Qt::LeftButton;
    break;
  case WM_LBUTTONUP:
    type = QEvent::MouseButtonRelease, button = Qt::LeftButton;
    break;
  case WM_LBUTTONDBLCLK:
    type = QEvent::MouseButtonDblClick, button = Qt::LeftButton, held = Qt::LeftButton;
    break;
  case WM_RBUTTONDOWN:
    type = QEvent::MouseButtonPress, button = Qt::RightButton, held = Qt::RightButton;
    break;
  case WM_RBUTTONUP:
    type = QEvent::MouseButtonRelease, button = Qt::RightButton;
    break;
  case WM_MBUTTONDOWN:
    type = QEvent::MouseButtonPress, button = Qt::MiddleButton, held = Qt::MiddleButton;
    break;
  case WM_MBUTTONUP:
    type = QEvent::MouseButtonRelease, button = Qt::MiddleButton;
    break;
  // WM_MOUSEMOVE, like any message not listed, stays a plain move.
  default:
    break;
  }
  QPointF local(x, y);
  QMouseEvent e(type, local, w->client->mapToGlobal(local), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w->client, &e);
}

void TestChooseMenuItem(HWND hwnd, UINT id) {
  Window *w = find(hwnd);
  if (w == nullptr || w->menu == 0)
    return;
  // Kept apart from w, because the WM_INITMENU handler may destroy the window before the menu is
  // read again.
  HMENU menu = w->menu;
  // Opening the popup that holds the item runs the same WM_INITMENU a
  // person's click does; an item on the bar itself is initialised as such.
  QAction *action = ui::menuItemAction(menu, id);
  // An action knows the widgets it was added to; the first QMenu among them is the popup. An
  // unknown id has no action and leaves popup null.
  QMenu *popup = nullptr;
  for (QObject *holder : action != nullptr ? action->associatedObjects() : QList<QObject *>())
    popup = popup != nullptr ? popup : qobject_cast<QMenu *>(holder);
  if (popup != nullptr)
    emit popup->aboutToShow();
  else
    SendMessage(hwnd, WM_INITMENU, menu, 0);
  // Read only now, since the WM_INITMENU handler may enable or grey the item. 0xFFFF means the
  // menu has no such item.
  UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
  if (state == 0xFFFF || (state & (MF_GRAYED | MF_DISABLED)) || !IsWindow(hwnd))
    return;
  SendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

// Reads the Qt action, which is what the screen shows, rather than the state GetMenuState reports.
// When it returns false, *checked and *enabled are left untouched.
bool TestMenuItemLook(HWND hwnd, UINT id, bool *checked, bool *enabled) {
  QAction *action = ui::menuItemAction(GetMenu(hwnd), id);
  if (action == nullptr)
    return false;
  *checked = action->isCheckable() && action->isChecked();
  *enabled = action->isEnabled();
  return true;
}
