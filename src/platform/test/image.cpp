// What a window's backing image holds, and how often it was painted and
// moved.
#include "platform/platform_test.h"
#include "platform/ui_internal.h"

using ui::find;
using ui::Window;

COLORREF TestGetPixel(HWND hwnd, int x, int y) {
  Window *w = find(hwnd);
  if (w == nullptr || !w->image.rect().contains(x, y))
    return 0xFFFFFFFFu;
  return ui::fromColor(QColor(w->image.pixel(x, y)));
}

int TestImageWidth(HWND hwnd) {
  Window *w = find(hwnd);
  return w != nullptr ? w->image.width() : 0;
}

int TestImageHeight(HWND hwnd) {
  Window *w = find(hwnd);
  return w != nullptr ? w->image.height() : 0;
}

BOOL TestSaveWindowImage(HWND hwnd, const char *pngPath) {
  Window *w = find(hwnd);
  if (w == nullptr || w->top == nullptr)
    return FALSE;
  // The whole window as Qt draws it: menu bar, client image, scroll bar.
  return w->top->grab().save(QString::fromLocal8Bit(pngPath), "PNG") ? TRUE : FALSE;
}

int TestScrollCount(HWND hwnd) {
  Window *w = find(hwnd);
  return w != nullptr ? w->scrollCount : 0;
}

int TestPaintCount(HWND hwnd) {
  Window *w = find(hwnd);
  return w != nullptr ? w->paintCount : 0;
}

RECT TestLastPaintRect(HWND hwnd) {
  Window *w = find(hwnd);
  return w != nullptr ? w->lastPaint : RECT{0, 0, 0, 0};
}
