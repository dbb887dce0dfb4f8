// Icons and pointers: icon resources by name, as Qt icons and as PNG
// files, and the two pointer shapes.
#include "platform/ui_internal.h"

#include <QImage>
#include <QPixmap>

#include <cstring>
#include <strings.h>

namespace ui {

namespace {

// Filled by the resource files' static initialisers, so made on first use.
std::vector<const ICONRESOURCE *> &iconResources() {
  static std::vector<const ICONRESOURCE *> list;
  return list;
}

// A copy of the icon's pixels; null for a handle that names no icon.
QImage iconImage(HICON icon) {
  const auto &icons = iconResources();
  if (icon < 0x100 || static_cast<size_t>(icon - 0x100) >= icons.size())
    return QImage();
  const ICONRESOURCE *res = icons[icon - 0x100];
  return QImage(reinterpret_cast<const uchar *>(res->pixels), res->width, res->height, QImage::Format_ARGB32).copy();
}

} // namespace

QIcon iconOf(HICON icon) {
  QImage image = iconImage(icon);
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace ui

using namespace ui;

void RegisterIconResource(const ICONRESOURCE *icon) {
  if (icon != nullptr && icon->name != nullptr && icon->pixels != nullptr && icon->width > 0 && icon->height > 0)
    iconResources().push_back(icon);
}

HICON LoadIcon(HINSTANCE, const char *name) {
  if (name == nullptr)
    return 0;
  const auto &icons = iconResources();
  for (size_t i = 0; i < icons.size(); i++)
    if (strcasecmp(icons[i]->name, name) == 0)
      return static_cast<HICON>(0x100 + i);
  return 0;
}

BOOL SaveIconImage(HICON icon, int size, const char *pngPath) {
  QImage image = iconImage(icon);
  if (image.isNull() || size <= 0 || pngPath == nullptr)
    return FALSE;
  // Whole multiples keep the pixels sharp; other sizes are resampled.
  bool whole = size % image.width() == 0 && size % image.height() == 0;
  QImage scaled =
      image.scaled(size, size, Qt::IgnoreAspectRatio, whole ? Qt::FastTransformation : Qt::SmoothTransformation);
  return scaled.save(QString::fromLocal8Bit(pngPath), "PNG") ? TRUE : FALSE;
}

HCURSOR LoadCursor(HINSTANCE, const char *name) {
  if (name == nullptr)
    return 0;
  if (std::strcmp(name, IDC_IBEAM) == 0)
    return CURSOR_IBEAM;
  if (std::strcmp(name, IDC_ARROW) == 0)
    return CURSOR_ARROW;
  return 0;
}
