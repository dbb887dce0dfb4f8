// Answers in place of the person at the screen: message boxes, dialogs,
// the font dialog and the save dialog, through the layer's hooks; and the
// log of every box shown.
#include "platform/platform_test.h"
#include "platform/ui_internal.h"

#include <QCheckBox>

namespace {

std::vector<ShownMessageBox> boxLog;

void logBox(const ShownMessageBox &box) {
  boxLog.push_back(box);
}

// Every box is logged from the start, with or without a handler.
[[maybe_unused]] const bool logging = (hooks::boxShown = logBox, true);

} // namespace

void TestOnMessageBox(std::function<int(const ShownMessageBox &)> handler) {
  hooks::messageBox = std::move(handler);
}
const std::vector<ShownMessageBox> &TestMessageBoxLog() {
  return boxLog;
}
void TestClearMessageBoxLog() {
  boxLog.clear();
}
void TestOnDialog(std::function<void(HWND dlg, const char *templateName)> handler) {
  hooks::dialog = std::move(handler);
}
void TestOnSaveDialog(std::function<int(const ShownSaveDialog &, std::string *path, int *filter)> handler) {
  hooks::saveDialog = std::move(handler);
}
void TestOnChooseFont(std::function<BOOL(LOGFONT *)> handler) {
  hooks::chooseFont = std::move(handler);
}
void TestOnFontDialog(std::function<BOOL(const ShownFontDialog &, int *)> handler) {
  hooks::fontDialog = std::move(handler);
}
void TestUseRealBoxes(bool on) {
  ui::interactive = on;
}

void TestSetBoxKeyGuard(int ms) {
  ui::boxKeyGuardMs = ms;
}

void TestClickButton(HWND dlg, int id) {
  HWND item = GetDlgItem(dlg, id);
  ui::Window *w = ui::find(item);
  if (w == nullptr || !w->control->isEnabled())
    return;
  if (auto *box = qobject_cast<QCheckBox *>(w->control)) {
    if ((w->style & 0x0F) == BS_AUTOCHECKBOX)
      box->setChecked(!box->isChecked());
  }
  SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), MAKELONG(item, 0));
}
