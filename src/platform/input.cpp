// Input: Qt's key and mouse events on a client area turned into window
// messages, as the classic keyboard translation makes them (WM_KEYDOWN,
// WM_CHAR, WM_SYSKEYDOWN, ...), and the state of the modifier keys.
#include "platform/ui_internal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <span>
#include <vector>

namespace ui {

namespace {

// Keys that the letter, digit and function-key ranges in vkOf do not cover. The last field marks
// navigation keys, which get the extended bit unless they come from the keypad. Two Qt keys may
// share one code: Backtab is Tab with Shift held, so both give VK_TAB.
const KeyName keyTableEntries[] = {
    {Qt::Key_Backspace, VK_BACK, false},  {Qt::Key_Tab, VK_TAB, false},
    {Qt::Key_Backtab, VK_TAB, false},     {Qt::Key_Return, VK_RETURN, false},
    {Qt::Key_Enter, VK_RETURN, false},    {Qt::Key_Shift, VK_SHIFT, false},
    {Qt::Key_Control, VK_CONTROL, false}, {Qt::Key_Alt, VK_MENU, false},
    {Qt::Key_Escape, VK_ESCAPE, false},   {Qt::Key_Space, 0x20, false},
    {Qt::Key_PageUp, VK_PRIOR, true},     {Qt::Key_PageDown, VK_NEXT, true},
    {Qt::Key_End, VK_END, true},          {Qt::Key_Home, VK_HOME, true},
    {Qt::Key_Left, VK_LEFT, true},        {Qt::Key_Up, VK_UP, true},
    {Qt::Key_Right, VK_RIGHT, true},      {Qt::Key_Down, VK_DOWN, true},
    {Qt::Key_Insert, VK_INSERT, true},    {Qt::Key_Delete, VK_DELETE, true},
    {Qt::Key_Clear, 0x0C, false},         {Qt::Key_Semicolon, 0xBA, false},
    {Qt::Key_Equal, 0xBB, false},         {Qt::Key_Comma, 0xBC, false},
    {Qt::Key_Minus, 0xBD, false},         {Qt::Key_Period, 0xBE, false},
    {Qt::Key_Slash, 0xBF, false},         {Qt::Key_QuoteLeft, 0xC0, false},
    {Qt::Key_BracketLeft, 0xDB, false},   {Qt::Key_Backslash, 0xDC, false},
    {Qt::Key_BracketRight, 0xDD, false},  {Qt::Key_Apostrophe, 0xDE, false},
    {Qt::Key_Asterisk, 0x6A, false},      {Qt::Key_Plus, 0x6B, false},
};

} // namespace

// A view that owns nothing; it stays valid because the array behind it has static storage.
const std::span<const KeyName> keyTable = keyTableEntries;

namespace {

// Returns 0 for a key without a virtual-key code, which callers take as "post no key message".
// Letters pass through unchanged because Qt and the virtual keys both use the upper-case ASCII
// code.
WPARAM vkOf(int key, bool keypad) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z)
    return static_cast<WPARAM>(key);
  // With the keypad flag, Key_7 becomes VK_NUMPAD0 + 7; without it the code stays '7'.
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return static_cast<WPARAM>(keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return static_cast<WPARAM>(VK_F1 + (key - Qt::Key_F1));
  for (const KeyName &k : keyTable)
    if (k.qt == key)
      return k.vk;
  return 0;
}

bool isNavigation(int key) {
  for (const KeyName &k : keyTable)
    if (k.qt == key)
      return k.navigation;
  return false;
}

// The character codes a key press yields, as the classic keyboard
// translation makes them.
std::vector<int> charsOf(int key, const QString &text, Qt::KeyboardModifiers mods) {
  bool ctrl = mods & Qt::ControlModifier;
  bool alt = mods & Qt::AltModifier;
  // Only Ctrl without Alt makes control codes. Ctrl and Alt together go on to the text path below,
  // so a character composed with both still arrives.
  if (ctrl && !alt) {
    // Ctrl+C gives 'C' - 'A' + 1 = 3.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
      return {key - Qt::Key_A + 1};
    switch (key) {
    case Qt::Key_BracketLeft:
      return {27};
    case Qt::Key_Backslash:
      return {28};
    case Qt::Key_BracketRight:
      return {29};
    case Qt::Key_Backspace:
      return {127};
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return {10};
    case Qt::Key_Space:
      return {' '};
    // Any other Ctrl combination yields no character, whatever text Qt supplies; the key-down
    // message is still posted by keyPress.
    default:
      return {};
    }
  }
  // These keys must be handled before the test below, because their Qt codes carry the same
  // 0x01000000 bit and would be dropped there.
  switch (key) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return {13};
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    return {9};
  case Qt::Key_Escape:
    return {27};
  case Qt::Key_Backspace:
    return {8};
  default:
    break;
  }
  // Navigation, function and modifier keys yield no character.
  if ((key & 0x01000000) != 0)
    return {};
  std::vector<int> out;
  // Only single-byte codes get through: U+00E9 is passed on as 233, while U+20AC is dropped.
  // Control codes and 127 are left out, as the switches above supply those that are wanted.
  for (QChar c : text) {
    if (c.unicode() >= 32 && c.unicode() <= 255 && c.unicode() != 127)
      out.push_back(c.unicode());
  }
  // Qt may give no text for Alt with a letter, so the letter is made from the key: Alt+F yields
  // 'f', in lower case even with Shift.
  if (out.empty() && alt && key >= Qt::Key_A && key <= Qt::Key_Z)
    out.push_back(key - Qt::Key_A + 'a');
  return out;
}

} // namespace

// Posts the key-down first and its characters after it, so a window procedure sees them in that
// order. All of them carry the same lParam.
void keyPress(Window *w, int qtKey, const QString &text, Qt::KeyboardModifiers mods) {
  bool keypad = mods & Qt::KeypadModifier;
  // Alt alone selects the WM_SYS messages; Ctrl with Alt counts as ordinary typing, in line with
  // charsOf.
  bool alt = (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier);
  WPARAM vk = vkOf(qtKey, keypad);
  // The low word is the repeat count. Each auto-repeated press arrives as its own event, so it is
  // 1 here.
  LONG data = 1;
  if (isNavigation(qtKey) && !keypad)
    data |= KF_EXTENDED_BIT;
  // Bit 29 of a key message's lParam says that Alt was down.
  if (alt)
    data |= 0x20000000;
  // A key without a virtual-key code can still carry text, so its characters are posted below
  // without a key-down.
  if (vk != 0)
    postInternal(w->hwnd, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, data);
  for (int c : charsOf(qtKey, text, mods))
    postInternal(w->hwnd, alt ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(c), data);
}

void keyRelease(Window *w, int qtKey, Qt::KeyboardModifiers mods) {
  bool keypad = mods & Qt::KeypadModifier;
  WPARAM vk = vkOf(qtKey, keypad);
  if (vk == 0)
    return;
  // Repeat count 1 plus bits 30 and 31: the key was down before, and it is now being released.
  LONG data = 1 | static_cast<LONG>(0xC0000000u);
  if (isNavigation(qtKey) && !keypad)
    data |= KF_EXTENDED_BIT;
  postInternal(w->hwnd, WM_KEYUP, vk, data);
}

// The buttons are those held after the event, so the WM_LBUTTONUP of a lone left button carries no
// MK_LBUTTON.
void mouseEvent(Window *w, UINT message, int x, int y, Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  WPARAM keys = 0;
  if (buttons & Qt::LeftButton)
    keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton)
    keys |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton)
    keys |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier)
    keys |= MK_SHIFT;
  if (mods & Qt::ControlModifier)
    keys |= MK_CONTROL;
  // Each coordinate is cut to 16 bits with its sign kept in the pattern: x = -5, left of the
  // client area during a drag, is packed as 0xFFFB and must be read back as a signed value.
  postInternal(w->hwnd, message, keys,
               MAKELONG(static_cast<WORD>(static_cast<int16_t>(x)), static_cast<WORD>(static_cast<int16_t>(y))));
}

// ------------------------------------------------------------ the client area's events

void ClientWidget::keyPressEvent(QKeyEvent *e) {
  if (Window *w = ui::find(hwnd))
    keyPress(w, e->key(), e->text(), e->modifiers());
}

void ClientWidget::keyReleaseEvent(QKeyEvent *e) {
  // While a key is held, Qt can report a release before each repeated press. Dropping those leaves
  // repeated key-downs and a single WM_KEYUP at the real release.
  if (e->isAutoRepeat())
    return;
  if (Window *w = ui::find(hwnd))
    keyRelease(w, e->key(), e->modifiers());
}

namespace {
void mouseFromQt(HWND hwnd, QMouseEvent *e, bool doubleClick) {
  Window *w = ui::find(hwnd);
  if (w == nullptr)
    return;
  QPoint pos = e->position().toPoint();
  // Stays WM_MOUSEMOVE for moves; a press or release of a button other than these three sets it to
  // 0, and nothing is posted.
  UINT msg = WM_MOUSEMOVE;
  bool left = e->button() == Qt::LeftButton;
  bool right = e->button() == Qt::RightButton;
  bool middle = e->button() == Qt::MiddleButton;
  switch (e->type()) {
  case QEvent::MouseButtonPress:
    msg = left ? WM_LBUTTONDOWN : right ? WM_RBUTTONDOWN : middle ? WM_MBUTTONDOWN : 0;
    break;
  // Qt sends this event in place of the second press, so it has to become a plain button-down
  // unless the window's class asked for double clicks with CS_DBLCLKS. Only the left button has a
  // double-click message here.
  case QEvent::MouseButtonDblClick:
    if (left)
      msg = doubleClick && (w->cls.wc.style & CS_DBLCLKS) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    else
      msg = right ? WM_RBUTTONDOWN : middle ? WM_MBUTTONDOWN : 0;
    break;
  case QEvent::MouseButtonRelease:
    msg = left ? WM_LBUTTONUP : right ? WM_RBUTTONUP : middle ? WM_MBUTTONUP : 0;
    break;
  default:
    break;
  }
  if (msg != 0)
    mouseEvent(w, msg, pos.x(), pos.y(), e->modifiers(), e->buttons());
}
} // namespace

void ClientWidget::mousePressEvent(QMouseEvent *e) {
  // Focus is moved before the click is queued, so later keys reach this widget.
  setFocus(Qt::MouseFocusReason);
  mouseFromQt(hwnd, e, false);
}
void ClientWidget::mouseReleaseEvent(QMouseEvent *e) {
  mouseFromQt(hwnd, e, false);
}
void ClientWidget::mouseDoubleClickEvent(QMouseEvent *e) {
  mouseFromQt(hwnd, e, true);
}
void ClientWidget::mouseMoveEvent(QMouseEvent *e) {
  mouseFromQt(hwnd, e, false);
}
} // namespace ui

// ------------------------------------------------------------ key state

// GetKeyState answers for the key message being handled: the modifiers of
// the last key event the application saw, which is the one behind it.
namespace {

Qt::KeyboardModifiers lastKeyModifiers;

class KeyStateTracker : public QObject {
public:
  using QObject::QObject;

protected:
  // Only records the modifiers; the base class returns false, so the event goes on to its
  // receiver.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
      lastKeyModifiers = static_cast<QKeyEvent *>(event)->modifiers();
    return QObject::eventFilter(watched, event);
  }
};

void InstallKeyStateTracker() {
  QCoreApplication *app = QCoreApplication::instance();
  // Installed on the application object, the filter sees events for its objects in the GUI thread.
  // The application is its parent and deletes it.
  app->installEventFilter(new KeyStateTracker(app));
}

} // namespace

// Qt runs the function while the application object is being constructed, so instance() is already
// set there.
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
  // The high bit means "down" and makes the int16_t negative, so callers may test for < 0. The
  // toggle bit is not reported.
  return (lastKeyModifiers & modifier) ? static_cast<int16_t>(0x8000) : 0;
}
