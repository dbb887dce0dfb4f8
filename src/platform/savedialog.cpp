// The save dialog: Qt's own file dialog, which lists a folder without
// reading the files in it, and the hook a test answers it through.
#include "platform/test_hooks.h"
#include "platform/ui_internal.h"

#include <QFileDialog>
#include <QFileIconProvider>

#include <algorithm>
#include <cstring>

namespace hooks {
std::function<int(const ShownSaveDialog &, std::string *, int *)> saveDialog;
} // namespace hooks

namespace ui {

namespace {

// Icons and type names from the kind of entry alone. The usual provider
// reads a file's first bytes to tell its type, which blocks on a FIFO or on
// a file such as /proc/kmsg, and the whole program with it.
class NameOnlyIcons : public QFileIconProvider {
public:
  QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo &info) const override { return icon(info.isDir() ? Folder : File); }
  QString type(const QFileInfo &info) const override {
    return info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
  }
};

// "Description (pattern)" for each pair of a save dialog's filter list.
QStringList nameFilters(const char *list) {
  QStringList filters;
  while (list != nullptr && *list) {
    const char *pattern = list + std::strlen(list) + 1;
    if (!*pattern)
      break;
    filters << QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(list),
                                             QString::fromLocal8Bit(pattern).replace(';', ' '));
    list = pattern + std::strlen(pattern) + 1;
  }
  return filters;
}

} // namespace

} // namespace ui

using namespace ui;

BOOL GetSaveFileName(OPENFILENAME *ofn) {
  ensureApp();
  if (ofn == nullptr || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0)
    return FALSE;
  if (!hooks::saveDialog && !interactive)
    return FALSE;
  Window *ownerWin = find(ofn->hwndOwner);
  QFileDialog dialog(ownerWin != nullptr ? ownerWin->top->window() : nullptr,
                     QString::fromLocal8Bit(ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : "Save As"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Qt's own dialog, whose listing is known not to read the files listed.
  QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
  if (!(ofn->Flags & OFN_OVERWRITEPROMPT))
    options |= QFileDialog::DontConfirmOverwrite;
  dialog.setOptions(options);
  NameOnlyIcons icons;
  dialog.setIconProvider(&icons);
  QStringList filters = nameFilters(ofn->lpstrFilter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(static_cast<int>(ofn->nFilterIndex) - 1, filters.front()));
  }
  QString proposed = QString::fromLocal8Bit(ofn->lpstrFile);
  if (!proposed.isEmpty())
    dialog.selectFile(proposed);
  dialog.setWindowModality(Qt::ApplicationModal);
  bool done = false;
  QObject::connect(&dialog, &QDialog::finished, [&done](int) { done = true; });
  dialog.show();

  std::string chosen;
  int filter = 0;
  if (hooks::saveDialog) {
    ShownSaveDialog shown{dialog.windowTitle().toStdString(), dialog.directory().absolutePath().toStdString(), {}};
    for (const QString &f : filters)
      shown.filters.push_back(f.toStdString());
    filter = static_cast<int>(ofn->nFilterIndex);
    int answer = 0;
    while (!done && (answer = hooks::saveDialog(shown, &chosen, &filter)) == 0)
      boxPass();
    if (answer <= 0)
      return FALSE;
  } else {
    modalLoop([&done] { return done; });
    if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return FALSE;
    chosen = dialog.selectedFiles().front().toLocal8Bit().toStdString();
    filter = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  }
  if (chosen.empty() || chosen.size() >= ofn->nMaxFile)
    return FALSE;
  std::memcpy(ofn->lpstrFile, chosen.c_str(), chosen.size() + 1);
  ofn->nFilterIndex = static_cast<DWORD>(std::max(filter, 1));
  return TRUE;
}
