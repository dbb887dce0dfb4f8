// The font dialog: Qt's font dialog without effects, started from the
// font in use, and the hooks a test answers it through.
#include "platform/test_hooks.h"
#include "platform/ui_internal.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGroupBox>

#include <algorithm>

namespace hooks {
std::function<BOOL(LOGFONT *)> chooseFont;
std::function<BOOL(const ShownFontDialog &, int *)> fontDialog;
} // namespace hooks

using namespace ui;

BOOL ChooseFont(CHOOSEFONT *cf) {
  ensureApp();
  if (cf == nullptr || cf->lpLogFont == nullptr)
    return FALSE;
  if (hooks::chooseFont)
    return hooks::chooseFont(cf->lpLogFont);
  if (!interactive && !hooks::fontDialog)
    return FALSE;
  HWND over = shownWindowOf(cf->hwndOwner);
  QFontDialog dialog(widgetOf(over));
  QFontDialog::FontDialogOptions options = QFontDialog::DontUseNativeDialog;
  if (cf->Flags & CF_FIXEDPITCHONLY)
    options |= QFontDialog::MonospacedFonts;
  if (cf->Flags & CF_SCREENFONTS)
    options |= QFontDialog::ScalableFonts | QFontDialog::NonScalableFonts;
  dialog.setOptions(options);
  // No effects: their check boxes and the group that holds them go.
  for (QCheckBox *box : dialog.findChildren<QCheckBox *>()) {
    box->setChecked(false);
    box->hide();
    if (auto *group = qobject_cast<QGroupBox *>(box->parentWidget()))
      group->hide();
  }
  if (cf->Flags & CF_INITTOLOGFONTSTRUCT) {
    // The dialog lists real families and styles: start from the ones the
    // font in use resolves to, or it would pick the family's first style.
    QFont start = makeFont(*cf->lpLogFont);
    QFontInfo drawn(start);
    start.setFamily(drawn.family());
    start.setStyleName(drawn.styleName());
    dialog.setCurrentFont(start);
  }
  const QFont shown = dialog.currentFont();
  dialog.setWindowModality(Qt::ApplicationModal);
  bool done = false;
  QObject::connect(&dialog, &QDialog::finished, [&done](int) { done = true; });
  dialog.show();
  dialog.move(centredOn(over, dialog.size()));
  if (hooks::fontDialog) {
    bool effects = false;
    for (const QCheckBox *box : dialog.findChildren<QCheckBox *>())
      effects = effects || box->isVisible();
    ShownFontDialog view{shown.family().toStdString(), QFontDatabase::styleString(shown).toStdString(),
                         shown.pointSize(), effects, over};
    int points = view.points;
    BOOL ok = hooks::fontDialog(view, &points);
    if (points != view.points) {
      QFont picked = dialog.currentFont();
      picked.setPointSize(std::max(points, 1));
      dialog.setCurrentFont(picked);
    }
    if (ok)
      dialog.accept();
    else
      dialog.reject();
  } else {
    modalLoop([&done] { return done; });
  }
  if (dialog.result() != QDialog::Accepted)
    return FALSE;
  const QFont chosen = dialog.selectedFont();
  // The dialog shows sizes in whole points: a font it was not changed from
  // stays exactly as it was, whatever its size in pixels.
  if (chosen.family() == shown.family() && QFontDatabase::styleString(chosen) == QFontDatabase::styleString(shown) &&
      chosen.pointSize() == shown.pointSize())
    return TRUE;
  BYTE charSet = cf->lpLogFont->lfCharSet;
  logFontOf(chosen, cf->lpLogFont);
  cf->lpLogFont->lfCharSet = charSet;
  cf->lpLogFont->lfUnderline = 0;
  cf->lpLogFont->lfStrikeOut = 0;
  return TRUE;
}
