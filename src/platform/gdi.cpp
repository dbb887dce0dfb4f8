// Drawing: device contexts on a window's backing image, the font and brush
// objects they select, text output, inversion, the update region and image
// moves. What a font is made of is fonts.cpp's.
#include "platform/ui_internal.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ui {

namespace {

constexpr HGDIOBJ STOCK_BASE = 0xF000;
constexpr int STOCK_COUNT = 18;
constexpr HGDIOBJ FIRST_OBJECT = 0x0100;
constexpr size_t MAX_DCS = 4096;
constexpr size_t MAX_OBJECTS = 0xE000;

enum class Kind { Font, Brush };

struct GdiObject {
  Kind kind = Kind::Font;
  QFont font;
  QColor color;
};

struct DcState {
  HFONT font;
  HBRUSH brush;
  COLORREF text, back;
  int bkMode;
};

struct Dc {
  HWND hwnd = 0;
  DcState state{};
  std::vector<DcState> saved;
  bool clipped = false; // a paint's context draws only in its update region
  QRegion clip;
};

std::map<HGDIOBJ, GdiObject> objects;
HGDIOBJ nextObject = FIRST_OBJECT;
std::map<HDC, Dc> dcs;
HDC nextDc = 1;

bool isStock(HGDIOBJ h) {
  return h >= STOCK_BASE && h < STOCK_BASE + STOCK_COUNT;
}

// Reads a stock or made object; null when the handle names none.
const GdiObject *object(HGDIOBJ h) {
  if (isStock(h)) {
    static std::map<HGDIOBJ, GdiObject> stock;
    auto it = stock.find(h);
    if (it != stock.end())
      return &it->second;
    int index = h - STOCK_BASE;
    GdiObject o;
    static const QColor brushes[] = {Qt::white, QColor(192, 192, 192), QColor(128, 128, 128), QColor(64, 64, 64),
                                     Qt::black};
    if (index <= BLACK_BRUSH) {
      o.kind = Kind::Brush;
      o.color = brushes[index];
    } else if (index >= 10) {
      o.kind = Kind::Font;
      o.font = stockFont(index == SYSTEM_FIXED_FONT || index == 11);
    } else {
      return nullptr;
    }
    return &stock.emplace(h, o).first->second;
  }
  auto it = objects.find(h);
  return it == objects.end() ? nullptr : &it->second;
}

} // namespace

QFont fontOf(HFONT h) {
  const GdiObject *o = object(h);
  if (o == nullptr || o->kind != Kind::Font)
    o = object(STOCK_BASE + 13);
  return o != nullptr ? o->font : QApplication::font();
}

namespace {

Dc *dcOf(HDC h) {
  auto it = dcs.find(h);
  return it == dcs.end() ? nullptr : &it->second;
}

HDC newDc(HWND hwnd) {
  if (dcs.size() >= MAX_DCS)
    return 0;
  while (nextDc == 0 || dcs.count(nextDc) != 0)
    nextDc++;
  HDC h = nextDc++;
  Dc dc;
  dc.hwnd = hwnd;
  dc.state = DcState{static_cast<HFONT>(STOCK_BASE + 13), static_cast<HBRUSH>(STOCK_BASE + WHITE_BRUSH), RGB(0, 0, 0),
                     RGB(255, 255, 255), OPAQUE};
  dcs.emplace(h, dc);
  return h;
}

// The window's image, or null for a context without one.
QImage *targetOf(Dc *dc, Window **win) {
  Window *w = find(dc->hwnd);
  *win = w;
  if (w == nullptr || w->image.isNull())
    return nullptr;
  return &w->image;
}

void showChange(Window *w, const QRect &r) {
  if (w->client != nullptr)
    w->client->update(r);
}

// What a paint's context draws lies in the paint's region, which EndPaint
// shows at once; a context of GetDC shows each change as it is made.
void showDrawn(const Dc *dc, Window *w, const QRect &r) {
  if (!dc->clipped)
    showChange(w, r);
}

} // namespace

namespace {

void fillRegion(Window *w, const QRegion &region, const QColor &color) {
  QPainter p(&w->image);
  p.setClipRegion(region);
  p.fillRect(w->image.rect(), color);
  p.end();
  showChange(w, region.boundingRect());
}

} // namespace

QColor toColor(COLORREF c) {
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
COLORREF fromColor(const QColor &c) {
  return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}

QColor brushColor(HBRUSH brush, const QColor &fallback) {
  const GdiObject *o = object(brush);
  return o != nullptr && o->kind == Kind::Brush ? o->color : fallback;
}

QRect toQRect(const RECT &r) {
  return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}
RECT toRect(const QRect &r) {
  if (r.isEmpty())
    return RECT{0, 0, 0, 0};
  return RECT{static_cast<int16_t>(r.left()), static_cast<int16_t>(r.top()), static_cast<int16_t>(r.right() + 1),
              static_cast<int16_t>(r.bottom() + 1)};
}

void resizeImage(Window *w, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!w->image.isNull() && w->image.width() == width && w->image.height() == height)
    return;
  QSize old = w->image.size();
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  image.fill(brushColor(w->cls.wc.hbrBackground, Qt::white));
  if (width == 0 || height == 0)
    image = QImage();
  else if (!w->image.isNull()) {
    QPainter p(&image);
    p.drawImage(0, 0, w->image);
  }
  w->image = image;
  QRegion client(0, 0, width, height);
  bool redrawAll = (w->cls.wc.style & (CS_HREDRAW | CS_VREDRAW)) != 0;
  if (redrawAll)
    w->invalid = client;
  else
    w->invalid = (w->invalid | (client - QRegion(0, 0, old.width(), old.height()))) & client;
  w->eraseWanted = true;
  if (w->client != nullptr)
    w->client->update();
}

} // namespace ui

using namespace ui;

// ------------------------------------------------------------ device contexts

HDC GetDC(HWND hwnd) {
  ensureApp();
  if (hwnd != 0 && find(hwnd) == nullptr)
    return 0;
  return newDc(hwnd);
}

int ReleaseDC(HWND, HDC hdc) {
  return dcs.erase(hdc) != 0 ? 1 : 0;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps) {
  Window *w = find(hwnd);
  *ps = PAINTSTRUCT{};
  if (w == nullptr)
    return 0;
  HDC h = newDc(hwnd);
  if (h == 0)
    return 0;
  Dc *dc = dcOf(h);
  dc->clipped = true;
  dc->clip = w->invalid;
  ps->hdc = h;
  ps->rcPaint = toRect(w->invalid.boundingRect());
  if (w->eraseWanted && !w->invalid.isEmpty()) {
    if (w->cls.wc.hbrBackground != 0)
      fillRegion(w, w->invalid, brushColor(w->cls.wc.hbrBackground, Qt::white));
    else
      ps->fErase = TRUE;
  }
  w->invalid = QRegion();
  w->eraseWanted = false;
  w->beganPaint = true;
  w->paintCount++;
  w->lastPaint = ps->rcPaint;
  return h;
}

void EndPaint(HWND, const PAINTSTRUCT *ps) {
  Dc *dc = dcOf(ps->hdc);
  if (dc == nullptr)
    return;
  if (Window *w = find(dc->hwnd))
    showChange(w, dc->clip.boundingRect());
  dcs.erase(ps->hdc);
}

int SaveDC(HDC hdc) {
  Dc *dc = dcOf(hdc);
  if (dc == nullptr)
    return 0;
  dc->saved.push_back(dc->state);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  Dc *dc = dcOf(hdc);
  if (dc == nullptr)
    return FALSE;
  int depth = static_cast<int>(dc->saved.size());
  int target = saved < 0 ? depth + saved + 1 : saved;
  if (target < 1 || target > depth)
    return FALSE;
  dc->state = dc->saved[static_cast<size_t>(target - 1)];
  dc->saved.resize(static_cast<size_t>(target - 1));
  return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  Dc *dc = dcOf(hdc);
  const GdiObject *o = object(obj);
  if (dc == nullptr || o == nullptr)
    return 0;
  HGDIOBJ old;
  if (o->kind == Kind::Font) {
    old = dc->state.font;
    dc->state.font = obj;
  } else {
    old = dc->state.brush;
    dc->state.brush = obj;
  }
  return old;
}

namespace {

// What text in a font needs of its metrics: the cell height, the baseline
// and each glyph's own advance, asked of the font the first time it is
// needed (a terminal's text seldom leaves printable ASCII, and asking a
// cold font for all 256 costs more than a whole paint).
struct FontMetrics {
  QFont font;
  int height = 0, ascent = 0;
  std::array<int, 256> advance{};
};
constexpr size_t MAX_FONT_METRICS = 64;
std::map<HFONT, FontMetrics> fontMetrics;

FontMetrics &metricsOf(HFONT font) {
  auto it = fontMetrics.find(font);
  if (it != fontMetrics.end())
    return it->second;
  if (fontMetrics.size() >= MAX_FONT_METRICS)
    fontMetrics.clear();
  FontMetrics &m = fontMetrics[font];
  m.font = fontOf(font);
  QFontMetrics fm(m.font);
  m.height = fm.height();
  m.ascent = fm.ascent();
  m.advance.fill(-1);
  return m;
}

int advanceOf(FontMetrics &m, unsigned char ch) {
  int &advance = m.advance[ch];
  if (advance < 0)
    advance = QFontMetrics(m.font).horizontalAdvance(QChar(ch));
  return advance;
}

// Glyph cells rasterised once for each font and colour pair, side by side
// in one image as high as the font. Text with an opaque background, which
// is what the terminal paints cell by cell, is copied from them rather than
// drawn again.
struct GlyphSet {
  QImage cells;
  std::array<int, 256> left; // each glyph's cell's left edge in `cells`, -1 until drawn
  int used = 0;              // how much of the width of `cells` is taken
  GlyphSet() { left.fill(-1); }
};
constexpr size_t MAX_GLYPH_SETS = 64;
// Cells a set makes room for at first: printable ASCII.
constexpr int FIRST_GLYPH_CELLS = 96;
std::map<std::tuple<HFONT, COLORREF, COLORREF>, GlyphSet> glyphSets;

GlyphSet &glyphSetOf(const DcState &st) {
  auto key = std::make_tuple(st.font, st.text, st.back);
  auto it = glyphSets.find(key);
  if (it != glyphSets.end())
    return it->second;
  if (glyphSets.size() >= MAX_GLYPH_SETS)
    glyphSets.clear();
  return glyphSets[key];
}

// Makes the set's image at least `width` wide, keeping its cells.
void widenGlyphCells(GlyphSet &set, int width, int height) {
  QImage wider(std::max(width, 2 * set.cells.width()), height, QImage::Format_RGB32);
  if (!set.cells.isNull())
    for (int y = 0; y < height; y++)
      std::memcpy(wider.scanLine(y), set.cells.constScanLine(y), static_cast<size_t>(set.used) * 4);
  set.cells = std::move(wider);
}

// Draws the cells the set lacks for a run's glyphs, each clipped to its
// cell as if drawn alone. One painter draws them all: starting a painter
// costs more than drawing a glyph, and a run brings most of a screen's
// glyphs at once.
void drawMissingGlyphs(GlyphSet &set, FontMetrics &m, const DcState &st, const unsigned char *text, int len) {
  if (m.height <= 0)
    return;
  std::optional<QPainter> p;
  for (int i = 0; i < len; i++) {
    const unsigned char ch = text[i];
    const int width = advanceOf(m, ch);
    if (set.left[ch] >= 0 || width <= 0)
      continue;
    if (set.used + width > set.cells.width()) {
      p.reset();
      widenGlyphCells(set, std::max(set.used + width, FIRST_GLYPH_CELLS * width), m.height);
    }
    if (!p) {
      p.emplace(&set.cells);
      p->setFont(m.font);
      p->setPen(toColor(st.text));
    }
    const QRect cell(set.used, 0, width, m.height);
    p->setClipRect(cell);
    p->fillRect(cell, toColor(st.back));
    p->drawText(QPoint(set.used, m.ascent), QString(QChar(ch)));
    set.left[ch] = set.used;
    set.used += width;
  }
}

// The parts of the context's clip that a band of the image reaches.
std::vector<QRect> clipsIn(const Dc *dc, const QRect &band) {
  std::vector<QRect> clips;
  if (!dc->clipped) {
    if (!band.isEmpty())
      clips.push_back(band);
    return clips;
  }
  for (const QRect &r : dc->clip)
    if (QRect part = r & band; !part.isEmpty())
      clips.push_back(part);
  return clips;
}

// Copies rows of pixels, bytes wide each, when Bytes is 0 or bytes. A
// terminal font's cells are a few dozen bytes wide, for which a call of
// memcpy per row costs more than the copy: for the usual widths the size is
// known here.
template <size_t Bytes>
bool copyRowsOf(uchar *to, qsizetype toStride, const uchar *from, qsizetype fromStride, int rows, size_t bytes) {
  if (Bytes != 0 && bytes != Bytes)
    return false;
  for (; rows > 0; rows--, to += toStride, from += fromStride)
    std::memcpy(to, from, Bytes != 0 ? Bytes : bytes);
  return true;
}

// Copies rows of pixels: cells 6 to 12 pixels wide by moves of their size,
// any other width by memcpy.
void copyRows(uchar *to, qsizetype toStride, const uchar *from, qsizetype fromStride, int rows, size_t bytes) {
  [&]<size_t... Bytes>(std::index_sequence<Bytes...>) {
    (copyRowsOf<Bytes>(to, toStride, from, fromStride, rows, bytes) || ...);
  }
  (std::index_sequence<24, 28, 32, 36, 40, 44, 48, 0>{});
}

// Copies the cells of an opaque run into the image, each glyph inside its
// own cell, within the context's clip; each glyph advances by dx[i], or by
// its own width without dx.
void copyGlyphs(Dc *dc, QImage *image, int x, int y, const unsigned char *text, int len, const int *dx, QRect *box) {
  FontMetrics &m = metricsOf(dc->state.font);
  GlyphSet &set = glyphSetOf(dc->state);
  int width = 0;
  for (int i = 0; i < len; i++)
    width += dx ? dx[i] : advanceOf(m, text[i]);
  *box = QRect(x, y, width, m.height);
  const std::vector<QRect> clips = clipsIn(dc, image->rect() & *box);
  if (clips.empty())
    return;
  drawMissingGlyphs(set, m, dc->state, text, len);
  // A full screen is some 2,000 glyphs of 16 or so rows each: the rows are
  // walked by pointer, not asked of the images one by one. Every cell is as
  // high as the run's band and each clip lies within the band, so a clip
  // cuts a glyph only at its sides.
  uchar *bits = image->bits();
  const qsizetype stride = image->bytesPerLine();
  const uchar *cells = set.cells.constBits();
  const qsizetype glyphStride = set.cells.bytesPerLine();
  int at = x;
  for (int i = 0; i < len; i++) {
    const int cellLeft = set.left[text[i]];
    const uchar *glyph = cells + std::max(cellLeft, 0) * 4;
    const int glyphRight = cellLeft < 0 ? at - 1 : at + advanceOf(m, text[i]) - 1;
    for (const QRect &clip : clips) {
      const int left = std::max(at, clip.left());
      const int right = std::min(glyphRight, clip.right());
      if (left > right)
        continue;
      const uchar *from = glyph + (clip.top() - y) * glyphStride + (left - at) * 4;
      uchar *to = bits + clip.top() * stride + left * 4;
      copyRows(to, stride, from, glyphStride, clip.height(), static_cast<size_t>(right - left + 1) * 4);
    }
    at += dx ? dx[i] : advanceOf(m, text[i]);
  }
}

// Draws text with the painter: each glyph at its advance from x, clipped to
// the box of the text and to the context's clip.
void paintText(const Dc *dc, QImage *image, const FontMetrics &m, int x, int y, const char *text,
               const std::vector<int> &advances, const QRect &box) {
  QPainter p(image);
  if (dc->clipped)
    p.setClipRegion(dc->clip);
  if (dc->state.bkMode == OPAQUE)
    p.fillRect(box, toColor(dc->state.back));
  p.setFont(m.font);
  p.setPen(toColor(dc->state.text));
  // Glyphs stay inside the cells they advance over, as those of a bitmap
  // font do, so that redrawing a cell wipes all that was drawn there.
  p.setClipRect(box, dc->clipped ? Qt::IntersectClip : Qt::ReplaceClip);
  // Glyph by glyph at whole-pixel advances, so text drawn cell by cell
  // lines up with text drawn in one call.
  int at = x;
  for (size_t i = 0; i < advances.size(); i++) {
    p.drawText(QPoint(at, y + m.ascent), QString(QChar(static_cast<unsigned char>(text[i]))));
    at += advances[i];
  }
}

// Transparent text blends its glyphs into the pixels already there, which
// only the painter does right, and the painter is slow to start for a glyph
// or two. The cursor draws its glyph over the same few cells again and
// again: a draw over pixels seen before, in the same font, colour, text and
// advances, gives the pixels it gave then, wherever in the image it lands.
struct BlendedText {
  HFONT font;
  COLORREF color;
  std::string text;
  std::vector<int> advances;
  QImage before, after;
};
constexpr size_t MAX_BLENDED_TEXTS = 32;
constexpr int MAX_BLENDED_PIXELS = 64 * 64;
std::vector<BlendedText> blendedTexts;
size_t nextBlendedText = 0;

bool holds(const QImage &image, const QRect &box, const QImage &pixels) {
  if (pixels.size() != box.size())
    return false;
  const size_t bytes = static_cast<size_t>(box.width()) * 4;
  for (int row = 0; row < box.height(); row++)
    if (std::memcmp(image.constScanLine(box.top() + row) + box.left() * 4, pixels.constScanLine(row), bytes) != 0)
      return false;
  return true;
}

const BlendedText *blendedTextFor(const DcState &st, const std::string &text, const std::vector<int> &advances,
                                  const QImage &image, const QRect &box) {
  for (const BlendedText &b : blendedTexts)
    if (b.font == st.font && b.color == st.text && b.text == text && b.advances == advances &&
        holds(image, box, b.before))
      return &b;
  return nullptr;
}

void rememberBlendedText(BlendedText b) {
  if (blendedTexts.size() < MAX_BLENDED_TEXTS) {
    blendedTexts.push_back(std::move(b));
    return;
  }
  blendedTexts[nextBlendedText] = std::move(b);
  nextBlendedText = (nextBlendedText + 1) % MAX_BLENDED_TEXTS;
}

// Transparent text in a context without a clip, wholly inside the image:
// from what an earlier draw gave, or painted and remembered.
void blendText(const Dc *dc, QImage *image, const FontMetrics &m, int x, int y, const char *text,
               const std::vector<int> &advances, const QRect &box) {
  std::string chars(text, advances.size());
  if (const BlendedText *b = blendedTextFor(dc->state, chars, advances, *image, box)) {
    copyRows(image->bits() + box.top() * image->bytesPerLine() + box.left() * 4, image->bytesPerLine(),
             b->after.constBits(), b->after.bytesPerLine(), box.height(), static_cast<size_t>(box.width()) * 4);
    return;
  }
  QImage before = image->copy(box);
  paintText(dc, image, m, x, y, text, advances, box);
  rememberBlendedText(
      {dc->state.font, dc->state.text, std::move(chars), advances, std::move(before), image->copy(box)});
}

} // namespace

BOOL DeleteObject(HGDIOBJ obj) {
  if (isStock(obj))
    return TRUE;
  // The handle may name another font later: forget its glyph cells.
  fontMetrics.erase(obj);
  std::erase_if(blendedTexts, [obj](const BlendedText &b) { return b.font == obj; });
  nextBlendedText = 0;
  std::erase_if(glyphSets, [obj](const auto &entry) { return std::get<0>(entry.first) == obj; });
  return objects.erase(obj) != 0 ? TRUE : FALSE;
}

HGDIOBJ GetStockObject(int index) {
  ensureApp();
  if (index < 0 || index >= STOCK_COUNT)
    return 0;
  HGDIOBJ h = static_cast<HGDIOBJ>(STOCK_BASE + index);
  return object(h) != nullptr ? h : 0;
}

HFONT CreateFontIndirect(const LOGFONT *lf) {
  ensureApp();
  if (lf == nullptr || objects.size() >= MAX_OBJECTS)
    return 0;
  while (objects.count(nextObject) != 0 || nextObject < FIRST_OBJECT || nextObject >= STOCK_BASE)
    nextObject = nextObject + 1 >= STOCK_BASE ? FIRST_OBJECT : nextObject + 1;
  HFONT h = nextObject++;
  GdiObject o;
  o.kind = Kind::Font;
  o.font = makeFont(*lf);
  objects.emplace(h, o);
  return h;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC *tm) {
  Dc *dc = dcOf(hdc);
  if (dc == nullptr || tm == nullptr)
    return FALSE;
  textMetricsOf(fontOf(dc->state.font), tm);
  return TRUE;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  Dc *dc = dcOf(hdc);
  if (dc == nullptr)
    return 0;
  COLORREF old = dc->state.text;
  dc->state.text = color & 0xFFFFFF;
  return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  Dc *dc = dcOf(hdc);
  if (dc == nullptr)
    return 0;
  COLORREF old = dc->state.back;
  dc->state.back = color & 0xFFFFFF;
  return old;
}

int SetBkMode(HDC hdc, int mode) {
  Dc *dc = dcOf(hdc);
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE))
    return 0;
  int old = dc->state.bkMode;
  dc->state.bkMode = mode;
  return old;
}

namespace {

BOOL drawText(HDC hdc, int x, int y, const char *text, int len, const int *dx) {
  Dc *dc = dcOf(hdc);
  if (dc == nullptr || text == nullptr || len < 0)
    return FALSE;
  Window *w;
  QImage *image = targetOf(dc, &w);
  if (image == nullptr || len == 0)
    return TRUE;
  const bool rgb32 = image->format() == QImage::Format_RGB32;
  if (dc->state.bkMode == OPAQUE && rgb32) {
    QRect box;
    copyGlyphs(dc, image, x, y, reinterpret_cast<const unsigned char *>(text), len, dx, &box);
    showDrawn(dc, w, box);
    return TRUE;
  }
  FontMetrics &m = metricsOf(dc->state.font);
  int total = 0;
  std::vector<int> advances(static_cast<size_t>(len));
  for (int i = 0; i < len; i++) {
    advances[static_cast<size_t>(i)] = dx ? dx[i] : advanceOf(m, static_cast<unsigned char>(text[i]));
    total += advances[static_cast<size_t>(i)];
  }
  QRect box(x, y, total, m.height);
  if (dc->state.bkMode == TRANSPARENT && rgb32 && !dc->clipped && !box.isEmpty() && image->rect().contains(box) &&
      box.width() * box.height() <= MAX_BLENDED_PIXELS)
    blendText(dc, image, m, x, y, text, advances, box);
  else
    paintText(dc, image, m, x, y, text, advances, box);
  showDrawn(dc, w, box);
  return TRUE;
}

} // namespace

BOOL TextOut(HDC hdc, int x, int y, const char *text, int len) {
  return drawText(hdc, x, y, text, len, nullptr);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT *rect, const char *text, UINT len, const int *dx) {
  if (options != 0 || rect != nullptr || len > 0x7FFF)
    return FALSE;
  return drawText(hdc, x, y, text, static_cast<int>(len), dx);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  Dc *dc = dcOf(hdc);
  if (dc == nullptr || rop != DSTINVERT)
    return FALSE;
  Window *w;
  QImage *image = targetOf(dc, &w);
  if (image == nullptr)
    return TRUE;
  QRect r = QRect(x, y, width, height).normalized() & image->rect();
  QRegion area = dc->clipped ? dc->clip & r : QRegion(r);
  for (const QRect &part : area) {
    for (int row = part.top(); row <= part.bottom(); row++) {
      auto *line = reinterpret_cast<QRgb *>(image->scanLine(row));
      for (int col = part.left(); col <= part.right(); col++)
        line[col] = 0xFF000000u | (~line[col] & 0x00FFFFFFu);
    }
  }
  showDrawn(dc, w, r);
  return TRUE;
}

// ------------------------------------------------------------ update region

void InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase) {
  Window *w = find(hwnd);
  if (w == nullptr || w->image.isNull())
    return;
  // The part of the client area asked for, in plain integers: the terminal
  // asks once for every piece of host output it takes.
  const int width = w->image.width(), height = w->image.height();
  const int left = rect != nullptr ? std::max<int>(rect->left, 0) : 0;
  const int top = rect != nullptr ? std::max<int>(rect->top, 0) : 0;
  const int right = rect != nullptr ? std::min<int>(rect->right, width) : width;
  const int bottom = rect != nullptr ? std::min<int>(rect->bottom, height) : height;
  if (left >= right || top >= bottom)
    return;
  // During a flood the same cells are asked for again and again before a
  // paint: a rectangle inside a one-rectangle region changes nothing, and
  // the union would build a new region each time.
  bool inside = false;
  if (w->invalid.rectCount() == 1) {
    const QRect box = w->invalid.boundingRect();
    inside = box.left() <= left && box.top() <= top && box.right() >= right - 1 && box.bottom() >= bottom - 1;
  }
  if (!inside)
    w->invalid |= QRect(left, top, right - left, bottom - top);
  if (erase)
    w->eraseWanted = true;
}

void ValidateRect(HWND hwnd, const RECT *rect) {
  Window *w = find(hwnd);
  if (w == nullptr)
    return;
  if (rect == nullptr)
    w->invalid = QRegion();
  else
    w->invalid -= toQRect(*rect);
  if (w->invalid.isEmpty())
    w->eraseWanted = false;
}

BOOL GetUpdateRect(HWND hwnd, RECT *rect, BOOL erase) {
  Window *w = find(hwnd);
  if (w == nullptr || w->invalid.isEmpty()) {
    if (rect != nullptr)
      *rect = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (rect != nullptr)
    *rect = toRect(w->invalid.boundingRect());
  if (erase && w->eraseWanted && w->cls.wc.hbrBackground != 0) {
    fillRegion(w, w->invalid, brushColor(w->cls.wc.hbrBackground, Qt::white));
    w->eraseWanted = false;
  }
  return TRUE;
}

void ScrollWindow(HWND hwnd, int dx, int dy, const RECT *scroll, const RECT *clip) {
  Window *w = find(hwnd);
  if (w == nullptr || w->image.isNull())
    return;
  w->scrollCount++;
  QRect client = w->image.rect();
  QRect area = scroll != nullptr ? toQRect(*scroll) & client : client;
  QRect clipRect = clip != nullptr ? toQRect(*clip) & client : client;
  QRect moved = area & clipRect;
  if (moved.isEmpty() || (dx == 0 && dy == 0))
    return;
  if (dx == 0 && w->image.format() == QImage::Format_RGB32) {
    // A vertical move shifts whole pixel rows inside the area, in the order
    // that reads each row before it is overwritten.
    uchar *bits = w->image.bits();
    const qsizetype stride = w->image.bytesPerLine();
    const size_t bytes = static_cast<size_t>(moved.width()) * 4;
    auto moveRow = [&](int to) {
      std::memmove(bits + to * stride + moved.left() * 4, bits + (to - dy) * stride + moved.left() * 4, bytes);
    };
    if (dy < 0)
      for (int to = moved.top(); to <= moved.bottom() + dy; to++)
        moveRow(to);
    else
      for (int to = moved.bottom(); to >= moved.top() + dy; to--)
        moveRow(to);
  } else {
    QImage source = w->image.copy(moved);
    QPainter p(&w->image);
    p.setClipRect(moved);
    p.drawImage(moved.topLeft() + QPoint(dx, dy), source);
    p.end();
  }
  // The update region moves with the pixels; the strip nothing moved into
  // becomes invalid.
  QRegion inside = w->invalid & moved;
  QRegion uncovered = QRegion(moved) - QRegion(moved.translated(dx, dy));
  w->invalid = (w->invalid - QRegion(moved)) | (inside.translated(dx, dy) & moved) | uncovered;
  w->eraseWanted = true;
  showChange(w, moved);
}
