// Fonts: a LOGFONT made into a Qt font and back, the monospace faces the
// classic names stand for, the stock fonts and text metrics from the real
// font.
#include "platform/ui_internal.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

// Used in two ways: a LOGFONT of height 0 gets a cell this high, and stock fonts get a character
// size 3 below it.
constexpr int DEFAULT_CELL_HEIGHT = 16;

QFont fixedFamilyFont() {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setStyleHint(QFont::TypeWriter);
  return f;
}

// Monospace faces of the original platform resolve to a monospace face here.
void addSubstitutions() {
  // Qt keeps one substitution table for the whole process, so filling it once serves every later
  // font.
  static bool done = false;
  if (done)
    return;
  done = true;
  const QStringList mono = {"DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS", "monospace"};
  for (const char *face : {"Courier", "Courier New", "Fixedsys", "Terminal", "System"})
    QFont::insertSubstitutions(face, mono);
  QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans", "Liberation Sans", "sans-serif"});
}

int cellHeightOf(const QFont &f) {
  return QFontMetrics(f).height();
}

int averageWidth(const QFont &f) {
  QFontMetrics fm(f);
  // A fixed-pitch font draws every cell at this advance.
  return QFontInfo(f).fixedPitch() ? fm.horizontalAdvance(QChar('0')) : fm.averageCharWidth();
}

} // namespace

QFont stockFont(bool fixedPitch) {
  QFont f = fixedPitch ? fixedFamilyFont() : QApplication::font();
  // This sets the character size, 16 - 3 = 13 pixels, not the height of the cell.
  f.setPixelSize(DEFAULT_CELL_HEIGHT - 3);
  return f;
}

QFont makeFont(const LOGFONT &lf) {
  addSubstitutions();
  // One zero byte more than the field holds, so a name that fills it without a terminator still
  // ends.
  char face[LF_FACESIZE + 1] = {};
  std::memcpy(face, lf.lfFaceName, LF_FACESIZE);
  QFont f;
  // The low two bits are the pitch and the high four the family: 0x31 splits into pitch 1 and
  // family 0x30.
  BYTE pitch = lf.lfPitchAndFamily & 0x03;
  BYTE family = lf.lfPitchAndFamily & 0xF0;
  if (face[0] != '\0')
    f.setFamily(QString::fromLatin1(face));
  switch (family) {
  case 0x10:
    f.setStyleHint(QFont::Serif);
    break;
  case 0x20:
    f.setStyleHint(QFont::SansSerif);
    break;
  case 0x30:
    f.setStyleHint(QFont::TypeWriter);
    break;
  case 0x40:
    f.setStyleHint(QFont::Cursive);
    break;
  case 0x50:
    f.setStyleHint(QFont::Decorative);
    break;
  default:
    break;
  }
  if (pitch == 1) {
    f.setFixedPitch(true);
    // QFontInfo tells what the font resolves to, so this follows setFamily: a named face that
    // turns out proportional gives way to the system's fixed one.
    if (!QFontInfo(f).fixedPitch() || face[0] == '\0')
      f.setFamily(fixedFamilyFont().family());
  } else if (face[0] == '\0' && family == 0x30) {
    f.setFamily(fixedFamilyFont().family());
  }
  f.setKerning(false);
  f.setHintingPreference(QFont::PreferFullHinting);
  // Weight 0 leaves Qt's default.
  if (lf.lfWeight > 0)
    f.setWeight(static_cast<QFont::Weight>(std::clamp<int>(lf.lfWeight, 1, 1000)));
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);

  // A negative height is the character size itself: -13 gives 13 pixels.
  if (lf.lfHeight < 0) {
    f.setPixelSize(-lf.lfHeight);
  } else {
    // A cell height: the largest character size whose cell fits it.
    int cell = lf.lfHeight == 0 ? DEFAULT_CELL_HEIGHT : lf.lfHeight;
    // Starts at the cell height and steps down a pixel at a time, stopping at 1 even if that cell
    // is still too high.
    int size = cell;
    f.setPixelSize(size);
    while (size > 1 && cellHeightOf(f) > cell)
      f.setPixelSize(--size);
  }
  if (lf.lfWidth > 0) {
    // Measured once the size is settled, as the width depends on it. Width 6 over a natural 8
    // gives a stretch of 75 percent.
    int natural = QFontMetrics(f).averageCharWidth();
    if (natural > 0)
      f.setStretch(std::clamp(lf.lfWidth * 100 / natural, 1, 4000));
  }
  return f;
}

void logFontOf(const QFont &font, LOGFONT *lf) {
  QFontInfo info(font);
  *lf = LOGFONT{};
  // Negative, so that makeFont takes it back as a character size without searching for a cell.
  lf->lfHeight = static_cast<int16_t>(-info.pixelSize());
  lf->lfWeight = static_cast<int16_t>(info.weight());
  lf->lfItalic = info.italic() ? 1 : 0;
  lf->lfUnderline = font.underline() ? 1 : 0;
  lf->lfStrikeOut = font.strikeOut() ? 1 : 0;
  lf->lfQuality = PROOF_QUALITY;
  // Fixed pitch, modern family; otherwise variable pitch.
  lf->lfPitchAndFamily = info.fixedPitch() ? 0x31 : 0x02;
  QByteArray face = info.family().toLatin1();
  // The last byte stays zero from the clearing above, so a long name is cut but still terminated.
  std::memcpy(lf->lfFaceName, face.constData(), std::min<size_t>(static_cast<size_t>(face.size()), LF_FACESIZE - 1));
}

void textMetricsOf(const QFont &f, TEXTMETRIC *tm) {
  QFontMetrics fm(f);
  // pixelSize() is -1 for a font sized in points; the resolved font then gives the size.
  int em = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
  tm->tmAscent = static_cast<int16_t>(fm.ascent());
  tm->tmDescent = static_cast<int16_t>(fm.descent());
  tm->tmHeight = static_cast<int16_t>(fm.height());
  tm->tmInternalLeading = static_cast<int16_t>(std::max(fm.height() - em, 0));
  tm->tmExternalLeading = static_cast<int16_t>(std::max(fm.leading(), 0));
  tm->tmAveCharWidth = static_cast<int16_t>(averageWidth(f));
  tm->tmMaxCharWidth = static_cast<int16_t>(fm.maxWidth());
}

} // namespace ui
