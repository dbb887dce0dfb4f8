// Message boxes: the buttons of each type, the real box on the screen with
// its guard against keys typed ahead, and the hooks a test answers through.
#include "platform/test_hooks.h"
#include "platform/ui_internal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>

namespace hooks {
void (*boxShown)(const ShownMessageBox &) = nullptr;
std::function<int(const ShownMessageBox &)> messageBox;
} // namespace hooks

namespace ui {

int boxKeyGuardMs = 500;

namespace {

struct BoxChoice {
  QMessageBox::StandardButton button;
  int id;
};

// The buttons of a box type, left to right.
std::vector<BoxChoice> boxChoices(UINT type) {
  switch (type & 0x0F) {
  case 1:
    return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
  case 2:
    return {{QMessageBox::Abort, 3}, {QMessageBox::Retry, 4}, {QMessageBox::Ignore, 5}};
  case 3:
    return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
  case MB_YESNO:
    return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
  case 5:
    return {{QMessageBox::Retry, 4}, {QMessageBox::Cancel, IDCANCEL}};
  default:
    return {{QMessageBox::Ok, IDOK}};
  }
}

// The button MB_DEFBUTTONn names, or the first one.
BoxChoice defaultChoice(UINT type) {
  std::vector<BoxChoice> choices = boxChoices(type);
  size_t index = (type & MB_DEFMASK) >> 8;
  return choices[index < choices.size() ? index : 0];
}

// Swallows the keys that reach a box in its first moments: they were typed
// for the window behind it and must not answer a question nobody has read.
// The moments count from when the box becomes the active window, the first
// time it can take keys.
class TypeAheadGuard : public QObject {
public:
  explicit TypeAheadGuard(QWidget *box) : box(box) { timer.start(); }

protected:
  bool eventFilter(QObject *watched, QEvent *e) override {
    if (e->type() == QEvent::WindowActivate && watched == box && !activated) {
      activated = true;
      timer.restart();
    }
    bool key =
        e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease || e->type() == QEvent::ShortcutOverride;
    auto *widget = qobject_cast<QWidget *>(watched);
    return key && widget != nullptr && (widget == box || box->isAncestorOf(widget)) && timer.elapsed() < boxKeyGuardMs;
  }

private:
  QWidget *box;
  QElapsedTimer timer;
  bool activated = false;
};

// Runs a message box on the screen, in the middle of the window it belongs
// to, until a person answers it.
int runRealBox(HWND over, const QString &text, const QString &caption, UINT type, const QString &buttonText,
               int buttonId) {
  QMessageBox box(widgetOf(over));
  box.setWindowTitle(caption);
  box.setText(text);
  switch (type & 0xF0) {
  case MB_ICONHAND:
    box.setIcon(QMessageBox::Critical);
    break;
  case MB_ICONQUESTION:
    box.setIcon(QMessageBox::Question);
    break;
  case MB_ICONEXCLAMATION:
    box.setIcon(QMessageBox::Warning);
    break;
  case MB_ICONINFORMATION:
    box.setIcon(QMessageBox::Information);
    break;
  default:
    break;
  }
  std::vector<BoxChoice> choices = boxChoices(type);
  QMessageBox::StandardButtons buttons;
  for (const BoxChoice &c : choices)
    buttons |= c.button;
  box.setStandardButtons(buttons);
  QPushButton *own = buttonText.isEmpty() ? nullptr : box.addButton(buttonText, QMessageBox::ActionRole);
  box.setDefaultButton(defaultChoice(type).button);
  box.setEscapeButton(choices.back().button);
  box.setWindowModality(Qt::ApplicationModal);
  bool done = false;
  QObject::connect(&box, &QDialog::finished, [&done](int) { done = true; });
  TypeAheadGuard guard(&box);
  qApp->installEventFilter(&guard);
  box.show();
  // Placed once shown, when its size is known.
  box.move(centredOn(over, box.size()));
  modalLoop([&done] { return done; });
  qApp->removeEventFilter(&guard);
  QAbstractButton *clicked = box.clickedButton();
  if (own != nullptr && clicked == own)
    return buttonId;
  for (const BoxChoice &c : choices)
    if (clicked != nullptr && box.standardButton(clicked) == c.button)
      return c.id;
  // Closed without a button: the last one (Cancel or No), as Escape does.
  return choices.back().id;
}

} // namespace

} // namespace ui

using namespace ui;

int MessageBox(HWND owner, const char *text, const char *caption, UINT type) {
  return MessageBoxWithButton(owner, text, caption, type, nullptr, 0);
}

int MessageBoxWithButton(HWND owner, const char *text, const char *caption, UINT type, const char *buttonText,
                         int buttonId) {
  ensureApp();
  ShownMessageBox shown{text != nullptr ? text : "", caption != nullptr ? caption : "Error", type, shownWindowOf(owner),
                        buttonText != nullptr ? buttonText : ""};
  if (hooks::boxShown)
    hooks::boxShown(shown);
  if (hooks::messageBox) {
    for (;;) {
      int answer = hooks::messageBox(shown);
      if (answer != 0)
        return answer;
      boxPass();
    }
  }
  if (!interactive)
    return defaultChoice(type).id;
  return runRealBox(shown.over, QString::fromLatin1(shown.text.c_str()), QString::fromLatin1(shown.caption.c_str()),
                    type, QString::fromLatin1(shown.button.c_str()), buttonId);
}
