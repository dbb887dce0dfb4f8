// Drawing on the backing image: text and colours, inversion, device
// context state, paint clipping, image moves and fonts from LOGFONT.
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace uitest;

namespace {

constexpr COLORREF WHITE = 0xFFFFFF;
constexpr COLORREF BLACK = 0x000000;

LOGFONT Font(const char *face, int height, int weight = 0, int pitch = 0) {
  LOGFONT lf{};
  lf.lfHeight = static_cast<int16_t>(height);
  lf.lfWeight = static_cast<int16_t>(weight);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitch);
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

int CountPixels(HWND h, int x0, int y0, int x1, int y1, COLORREF color) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      n += TestGetPixel(h, x, y) == color;
  return n;
}

// Columns from x0 on that hold color in row y, counted up to the first that does not.
int RunLength(HWND h, int x0, int y, COLORREF color) {
  int n = 0;
  while (TestGetPixel(h, x0 + n, y) == color)
    n++;
  return n;
}

TEXTMETRIC MetricsOf(const LOGFONT &lf) {
  HDC dc = GetDC(0);
  HFONT f = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(0, dc);
  return tm;
}

} // namespace

TEST(UiDrawing, TextThroughGetDCLandsAtOnceInBlueGreenRedOrder) {
  HWND h = MakeWindow();
  EXPECT_EQ(TestGetPixel(h, 20, 20), WHITE); // the class brush
  HDC dc = GetDC(h);
  LOGFONT lf = Font("Courier", -16);
  HFONT font = CreateFontIndirect(&lf);
  SelectObject(dc, font);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  SetBkColor(dc, RGB(255, 0, 0));
  SetTextColor(dc, RGB(0, 0, 255));
  SetBkMode(dc, OPAQUE);
  TextOut(dc, 20, 20, "WM", 2);
  // No paint has run: the pixels are there at once.
  EXPECT_EQ(TestGetPixel(h, 20, 20), 0x0000FFu); // red background
  int glyph = CountPixels(h, 20, 20, 20 + 2 * tm.tmAveCharWidth, 20 + tm.tmHeight, 0xFF0000u);
  EXPECT_GT(glyph, 10); // blue glyph pixels
  // Transparent text leaves the background alone.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, BLACK);
  TextOut(dc, 100, 20, "W", 1);
  EXPECT_EQ(TestGetPixel(h, 100, 20), WHITE);
  EXPECT_GT(CountPixels(h, 100, 20, 100 + tm.tmAveCharWidth, 20 + tm.tmHeight, BLACK), 5);
  ReleaseDC(h, dc);
  DeleteObject(font);
  DestroyWindow(h);
}

TEST(UiDrawing, DstInvertTwiceRestores) {
  HWND h = MakeWindow();
  HDC dc = GetDC(h);
  SetBkColor(dc, RGB(10, 20, 30));
  TextOut(dc, 0, 0, "  ", 2);
  COLORREF before = TestGetPixel(h, 1, 1);
  COLORREF beside = TestGetPixel(h, 9, 1);
  ASSERT_EQ(before, RGB(10, 20, 30));
  ASSERT_TRUE(PatBlt(dc, 0, 0, 8, 8, DSTINVERT));
  EXPECT_EQ(TestGetPixel(h, 1, 1), RGB(245, 235, 225));
  EXPECT_EQ(TestGetPixel(h, 9, 1), beside); // beside the rectangle: untouched
  PatBlt(dc, 0, 0, 8, 8, DSTINVERT);
  EXPECT_EQ(TestGetPixel(h, 1, 1), before);
  // Rectangles reaching beyond the image are cut, not refused.
  EXPECT_TRUE(PatBlt(dc, -5, -5, 10000, 10000, DSTINVERT));
  EXPECT_EQ(TestGetPixel(h, 300, 200), BLACK);
  ReleaseDC(h, dc);
  DestroyWindow(h);
}

TEST(UiDrawing, SaveAndRestoreContextState) {
  HWND h = MakeWindow();
  HDC dc = GetDC(h);
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkMode(dc, TRANSPARENT);
  int level = SaveDC(dc);
  ASSERT_GT(level, 0);
  SetTextColor(dc, RGB(9, 9, 9));
  SetBkMode(dc, OPAQUE);
  ASSERT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(SetTextColor(dc, 0), RGB(1, 2, 3));
  EXPECT_EQ(SetBkMode(dc, OPAQUE), TRANSPARENT);
  EXPECT_FALSE(RestoreDC(dc, -1)); // nothing saved any more
  EXPECT_FALSE(RestoreDC(dc, 5));
  // SelectObject hands back what was selected before.
  LOGFONT lf = Font("Courier", -12);
  HFONT font = CreateFontIndirect(&lf);
  HGDIOBJ stock = SelectObject(dc, font);
  EXPECT_NE(stock, 0);
  EXPECT_EQ(SelectObject(dc, stock), font);
  EXPECT_EQ(SelectObject(dc, 0x7777), 0); // no such object
  ReleaseDC(h, dc);
  DeleteObject(font);
  DestroyWindow(h);
}

TEST(UiDrawing, PaintDrawsOnlyInsideItsUpdateRegionAndErasesIt) {
  HWND h = MakeWindow();
  HDC dc = GetDC(h);
  SetBkColor(dc, BLACK);
  TextOut(dc, 0, 0, "                    ", 20); // a black band at the top
  ReleaseDC(h, dc);
  ASSERT_EQ(TestGetPixel(h, 5, 5), BLACK);
  ASSERT_EQ(TestGetPixel(h, 60, 5), BLACK);
  RECT r{0, 0, 20, 20};
  InvalidateRect(h, &r, TRUE);
  hook = [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg != WM_PAINT)
      return 0;
    PAINTSTRUCT ps;
    HDC pdc = BeginPaint(hwnd, &ps);
    // The erase filled the region with the class brush before we draw.
    EXPECT_EQ(TestGetPixel(hwnd, 5, 5), WHITE);
    SetBkColor(pdc, RGB(0, 255, 0));
    TextOut(pdc, 0, 0, "                    ", 20);
    EndPaint(hwnd, &ps);
    return 1;
  };
  TestPump(50);
  hook = nullptr;
  EXPECT_EQ(TestGetPixel(h, 5, 5), RGB(0, 255, 0));
  EXPECT_EQ(TestGetPixel(h, 60, 5), BLACK); // outside the region: clipped away
  DestroyWindow(h);
}

TEST(UiDrawing, ScrollWindowMovesImageAndInvalidatesUncoveredStrip) {
  HWND h = MakeWindow();
  RECT client;
  GetClientRect(h, &client);
  HDC dc = GetDC(h);
  SetBkColor(dc, BLACK);
  TextOut(dc, 10, 60, " ", 1);
  ReleaseDC(h, dc);
  ASSERT_EQ(TestGetPixel(h, 11, 61), BLACK);
  int scrolls = TestScrollCount(h);
  ScrollWindow(h, 0, -20, nullptr, nullptr);
  EXPECT_EQ(TestScrollCount(h), scrolls + 1);
  EXPECT_EQ(TestGetPixel(h, 11, 41), BLACK);
  EXPECT_EQ(TestGetPixel(h, 11, 61 + 20), WHITE); // the old place held what was below
  RECT upd;
  ASSERT_TRUE(GetUpdateRect(h, &upd, FALSE));
  EXPECT_EQ(upd.top, client.bottom - 20);
  EXPECT_EQ(upd.bottom, client.bottom);
  EXPECT_EQ(upd.left, 0);
  EXPECT_EQ(upd.right, client.right);
  ValidateRect(h, nullptr);
  // An invalid rectangle moves with the pixels.
  RECT pending{0, 100, 50, 110};
  InvalidateRect(h, &pending, FALSE);
  ScrollWindow(h, 0, 30, nullptr, nullptr);
  EXPECT_EQ(TestGetPixel(h, 11, 71), BLACK);
  ASSERT_TRUE(GetUpdateRect(h, &upd, FALSE));
  EXPECT_EQ(upd.top, 0); // the new strip at the top
  EXPECT_EQ(upd.bottom, 140);
  // A scroll rectangle confines the move.
  ValidateRect(h, nullptr);
  RECT part{0, 0, 30, client.bottom};
  dc = GetDC(h);
  SetBkColor(dc, BLACK);
  TextOut(dc, 100, 100, " ", 1);
  ReleaseDC(h, dc);
  ScrollWindow(h, 0, -10, &part, nullptr);
  EXPECT_EQ(TestGetPixel(h, 101, 101), BLACK);
  EXPECT_EQ(TestGetPixel(h, 11, 61), BLACK);
  ASSERT_TRUE(GetUpdateRect(h, &upd, FALSE));
  EXPECT_EQ(upd.right, 30);
  DestroyWindow(h);
}

TEST(UiFonts, MetricsComeFromTheRealFont) {
  TEXTMETRIC small = MetricsOf(Font("Courier", -12));
  TEXTMETRIC large = MetricsOf(Font("Courier", -24));
  EXPECT_GT(large.tmHeight, small.tmHeight);
  EXPECT_GT(large.tmAveCharWidth, small.tmAveCharWidth);
  EXPECT_GE(small.tmHeight, 12);
  EXPECT_EQ(small.tmAscent + small.tmDescent, small.tmHeight);
  // "Courier" is a monospace face: its widest glyph is no wider than its cell.
  EXPECT_EQ(small.tmMaxCharWidth, small.tmAveCharWidth);
  // A positive height is the whole cell.
  struct Case {
    int height;
  } cells[] = {{10}, {16}, {21}, {30}};
  for (const Case &c : cells) {
    TEXTMETRIC tm = MetricsOf(Font("Courier", c.height));
    EXPECT_LE(tm.tmHeight, c.height) << c.height;
    EXPECT_GE(tm.tmHeight, c.height - 3) << c.height;
  }
  TEXTMETRIC byDefault = MetricsOf(Font("Courier", 0));
  EXPECT_GT(byDefault.tmHeight, 8);
  // A width asks for a wider cell.
  LOGFONT wide = Font("Courier", -16);
  TEXTMETRIC natural = MetricsOf(wide);
  wide.lfWidth = static_cast<int16_t>(natural.tmAveCharWidth * 2);
  EXPECT_GE(MetricsOf(wide).tmAveCharWidth, natural.tmAveCharWidth * 2 - 1);
  // Fixed pitch without a face still gets a monospace face.
  TEXTMETRIC fixedPitch = MetricsOf(Font("", -14, 0, 0x31));
  EXPECT_EQ(fixedPitch.tmMaxCharWidth, fixedPitch.tmAveCharWidth);
}

TEST(UiFonts, CellByCellTextLinesUpAndWeightUnderlineShow) {
  HWND h = MakeWindow();
  HDC dc = GetDC(h);
  LOGFONT lf = Font("Courier", -16);
  HFONT normal = CreateFontIndirect(&lf);
  lf.lfWeight = 700;
  HFONT bold = CreateFontIndirect(&lf);
  lf.lfWeight = 0;
  lf.lfUnderline = 1;
  HFONT underline = CreateFontIndirect(&lf);
  SelectObject(dc, normal);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  int cx = tm.tmAveCharWidth, cy = tm.tmHeight;
  // A run drawn at once spans exactly as many cells as characters.
  SetBkColor(dc, BLACK);
  SetTextColor(dc, BLACK);
  TextOut(dc, 0, 0, "iWiWiWiWiW", 10);
  EXPECT_EQ(RunLength(h, 0, cy - 1, BLACK), 10 * cx);
  // The same text cell by cell gives the same pixels.
  SetBkColor(dc, WHITE);
  SetTextColor(dc, BLACK);
  TextOut(dc, 0, cy, "iWiW", 4);
  for (int i = 0; i < 4; i++)
    TextOut(dc, i * cx, 2 * cy, &"iWiW"[i], 1);
  for (int y = 0; y < cy; y++)
    for (int x = 0; x < 4 * cx; x++)
      ASSERT_EQ(TestGetPixel(h, x, cy + y), TestGetPixel(h, x, 2 * cy + y)) << x << "," << y;
  // Bold puts down more ink than normal; underline marks the lower rows.
  auto ink = [&](HFONT f, int row) {
    SelectObject(dc, f);
    TextOut(dc, 0, row * cy, "HHHH", 4);
    return CountPixels(h, 0, row * cy, 4 * cx, (row + 1) * cy, BLACK);
  };
  int plain = ink(normal, 3);
  EXPECT_GT(ink(bold, 4), plain);
  ink(underline, 5);
  EXPECT_GE(RunLength(h, 0, 5 * cy + tm.tmAscent + 1, BLACK) + RunLength(h, 0, 5 * cy + tm.tmAscent + 2, BLACK),
            3 * cx);
  ReleaseDC(h, dc);
  DeleteObject(normal);
  DeleteObject(bold);
  DeleteObject(underline);
  DestroyWindow(h);
}

TEST(UiFonts, ExtTextOutPutsEachGlyphWhereItsAdvancesSay) {
  HWND h = MakeWindow();
  HDC dc = GetDC(h);
  LOGFONT lf = Font("MS Sans Serif", -16); // proportional: "i" is narrow
  HFONT font = CreateFontIndirect(&lf);
  SelectObject(dc, font);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  const int dx[] = {24, 24, 24};
  for (int mode : {OPAQUE, TRANSPARENT}) {
    SCOPED_TRACE(mode);
    SetBkMode(dc, mode);
    const int y = mode == OPAQUE ? 0 : 2 * tm.tmHeight;
    ASSERT_TRUE(ExtTextOut(dc, 0, y, 0, nullptr, "iWi", 3, dx));
    // Each glyph as if drawn alone at 0, 24 and 48.
    for (int i = 0; i < 3; i++)
      TextOut(dc, 100 + i * 24, y + tm.tmHeight, &"iWi"[i], 1);
    for (int row = 0; row < tm.tmHeight; row++)
      for (int x = 0; x < 72; x++)
        ASSERT_EQ(TestGetPixel(h, x, y + row), TestGetPixel(h, 100 + x, y + tm.tmHeight + row)) << x << "," << row;
  }
  EXPECT_FALSE(ExtTextOut(dc, 0, 0, 1, nullptr, "i", 1, dx));
  ReleaseDC(h, dc);
  DeleteObject(font);
  DestroyWindow(h);
}

TEST(UiFonts, RedrawingACellWipesWhateverItsGlyphDrewBefore) {
  HWND h = MakeWindow();
  HDC dc = GetDC(h);
  for (LOGFONT lf : {Font("Courier", 0), Font("Courier", -16, 700), Font("Courier", 21), Font("Courier", -13)}) {
    HFONT font = CreateFontIndirect(&lf);
    SelectObject(dc, font);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    int x = 5 * tm.tmAveCharWidth, y = 5 * tm.tmHeight;
    for (const char *glyph : {"_", "W", "g", "|", "j", "\xc5"}) {
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, BLACK);
      TextOut(dc, x, y, glyph, 1);
      SetBkMode(dc, OPAQUE);
      SetBkColor(dc, WHITE);
      TextOut(dc, x, y, " ", 1);
      EXPECT_EQ(CountPixels(h, x - 4, y - 4, x + tm.tmAveCharWidth + 4, y + tm.tmHeight + 4, WHITE),
                (tm.tmAveCharWidth + 8) * (tm.tmHeight + 8))
          << glyph << " in height " << lf.lfHeight;
    }
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    DeleteObject(font);
  }
  ReleaseDC(h, dc);
  DestroyWindow(h);
}

// Opaque text comes from glyph cells made once per font and colours, a
// run's new cells drawn side by side; it must match text rasterised afresh
// (transparent text over the same background), for every printable glyph,
// every colour pair and every font.
TEST(UiFonts, OpaqueTextMatchesFreshlyRasterisedText) {
  HWND h = MakeWindow(RegisterTestClass("UITEST", CS_DBLCLKS), WS_OVERLAPPEDWINDOW, 1500, 200);
  HDC dc = GetDC(h);
  std::string ascii, latin1;
  for (int c = ' '; c <= '~'; c++)
    ascii += static_cast<char>(c);
  for (int c = 0xA0; c <= 0xFF; c++)
    latin1 += static_cast<char>(c);
  auto compare = [&](HFONT font, COLORREF fg, COLORREF bg, const std::string &text) {
    const int n = static_cast<int>(text.size());
    SelectObject(dc, font);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    int cx = tm.tmAveCharWidth, cy = tm.tmHeight;
    ASSERT_LE(n * cx, 1400);
    SetTextColor(dc, fg);
    SetBkColor(dc, bg);
    SetBkMode(dc, OPAQUE);
    TextOut(dc, 0, 0, text.data(), n);
    for (int i = 0; i < n; i++)
      TextOut(dc, i * cx, cy, " ", 1); // background only
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < n; i++)
      TextOut(dc, i * cx, cy, &text[i], 1);
    int differ = 0, ink = 0;
    for (int y = 0; y < cy; y++)
      for (int x = 0; x < n * cx; x++) {
        differ += TestGetPixel(h, x, y) != TestGetPixel(h, x, cy + y);
        ink += TestGetPixel(h, x, y) == fg;
      }
    EXPECT_EQ(differ, 0) << std::hex << fg << " on " << bg;
    EXPECT_GT(ink, 3 * n) << std::hex << fg << " on " << bg;
  };
  LOGFONT lf = Font("Courier", -16);
  HFONT font = CreateFontIndirect(&lf);
  compare(font, BLACK, WHITE, ascii);
  // More glyphs than a set makes room for at first: its cells are kept.
  compare(font, BLACK, WHITE, latin1);
  compare(font, BLACK, WHITE, ascii);
  compare(font, RGB(255, 0, 0), WHITE, ascii);
  compare(font, WHITE, BLACK, ascii);
  SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
  DeleteObject(font);
  lf = Font("Courier", -24);
  HFONT larger = CreateFontIndirect(&lf);
  compare(larger, BLACK, WHITE, ascii);
  SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
  DeleteObject(larger);
  ReleaseDC(h, dc);
  DestroyWindow(h);
}

// Transparent text over pixels that an earlier draw met is given what that
// draw gave. The cursor's "_" over every printable glyph in each look the
// terminal paints, twice with one handle (the second from what the first
// gave) and once with a new handle of the same font (drawn by the painter:
// nothing is remembered for it yet), in three places off any common grid:
// all three must match.
TEST(UiFonts, TransparentTextOverPixelsSeenBeforeMatchesAFreshDraw) {
  HWND h = MakeWindow();
  HDC dc = GetDC(h);
  struct Look {
    bool underline;
    COLORREF text, back;
  };
  const Look looks[] = {
      {false, BLACK, WHITE}, {false, WHITE, BLACK}, {false, RGB(255, 0, 0), WHITE}, {true, RGB(255, 0, 0), WHITE}};
  for (int height : {0, -24}) {
    LOGFONT lf = Font("Courier", height);
    LOGFONT ul = lf;
    ul.lfUnderline = 1;
    HFONT normal = CreateFontIndirect(&lf), underline = CreateFontIndirect(&ul);
    SelectObject(dc, normal);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    const int cx = tm.tmAveCharWidth, cy = tm.tmHeight;
    const POINT at[] = {{3, 1},
                        {static_cast<int16_t>(5 * cx + 1), static_cast<int16_t>(2 * cy + 3)},
                        {static_cast<int16_t>(9 * cx + 2), static_cast<int16_t>(4 * cy + 5)}};
    for (const Look &look : looks) {
      for (int c = ' '; c < 127; c++) {
        const char glyph = static_cast<char>(c);
        HFONT fresh = CreateFontIndirect(&lf);
        for (int i = 0; i < 3; i++) {
          SelectObject(dc, look.underline ? underline : normal);
          SetBkMode(dc, OPAQUE);
          SetTextColor(dc, look.text);
          SetBkColor(dc, look.back);
          TextOut(dc, at[i].x, at[i].y, &glyph, 1);
          SelectObject(dc, i < 2 ? normal : fresh);
          SetBkMode(dc, TRANSPARENT);
          SetTextColor(dc, BLACK);
          TextOut(dc, at[i].x, at[i].y, "_", 1);
        }
        SelectObject(dc, normal);
        DeleteObject(fresh);
        int differ = 0;
        for (int y = 0; y < cy; y++)
          for (int x = 0; x < cx; x++)
            for (int i = 0; i < 2; i++)
              differ += TestGetPixel(h, at[i].x + x, at[i].y + y) != TestGetPixel(h, at[2].x + x, at[2].y + y);
        ASSERT_EQ(differ, 0) << "'" << glyph << "' in " << std::hex << look.text << " on " << look.back
                             << (look.underline ? " underlined" : "") << ", height " << std::dec << height;
      }
    }
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    DeleteObject(normal);
    DeleteObject(underline);
  }
  ReleaseDC(h, dc);
  DestroyWindow(h);
}
