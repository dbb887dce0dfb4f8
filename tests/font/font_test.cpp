// The Font command on a real screen window: the dialog's choice applied to
// the running window and kept in the settings file for the next screen;
// Cancel and a window without its record.
#include "support/screen_window_fixture.h"

#include "font/font.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A character height larger than the default font's whose 80 x 24 window
// still fits the offscreen platform's 800 x 600 screen.
constexpr int16_t kLarger = -15;

// The value is an owned string, since callers build many of them at run time with std::to_string.
struct Key {
  const char *name;
  std::string value;
};

// The default text "<absent>" tells a key that is missing from one that is present but empty,
// which would both read as "" otherwise.
std::string FontSetting(const char *key) {
  char value[64];
  GetPrivateProfileString("font", key, "<absent>", value, sizeof value, "varn.ini");
  return value;
}

// The six keys, in the order they are written, as the file holds them.
void ExpectFontSettings(const std::vector<Key> &keys) {
  // The file is also read raw, because the profile call can't show the order of the keys. SetUp
  // skips the test when VARN_INI is unset, so getenv isn't null here.
  std::ifstream in(std::getenv("VARN_INI"));
  std::stringstream file;
  file << in.rdbuf();
  size_t last = 0;
  for (const Key &k : keys) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(FontSetting(k.name), k.value);
    // The newline ends the match at the whole value: looking for Height=-1 must not find
    // Height=-15.
    const size_t at = file.str().find(std::string(k.name) + "=" + k.value + "\n");
    ASSERT_NE(at, std::string::npos) << file.str();
    // The comparison is strict although last starts at 0: the section header stands before the
    // first key, so even that one is found past offset 0.
    EXPECT_GT(at, last) << "written out of order";
    last = at;
  }
}

} // namespace

// Each test starts without a [font] section, so a value found later was written by the test
// itself. Tests answer the dialog through a hook, whose return value is TRUE for OK and FALSE for
// Cancel.
class FontTest : public ScreenWindowTest {
protected:
  void SetUp() override {
    // The tests write the settings file: only a scratch one (ctest names it).
    if (!std::getenv("VARN_INI"))
      GTEST_SKIP() << "VARN_INI is not set (ctest sets it)";
    ScreenWindowTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // looked for here before going on.
    if (HasFatalFailure())
      return;
    // A null key name deletes the whole section, not a single value.
    WritePrivateProfileString("font", nullptr, nullptr, "varn.ini");
  }
  void TearDown() override {
    // The hooks capture locals of the test body by reference. Those are gone by now, so the hook
    // is dropped before the window is torn down.
    TestOnChooseFont(nullptr);
    ScreenWindowTest::TearDown();
  }

  // Checks the outer size against ScreenWindowSize and the client area against 80 by 24 cells.
  // Both follow the current cell size, so this can be called after any font change.
  void ExpectWindowHoldsTheTerminal() {
    int cx, cy;
    ScreenWindowSize(scr, &cx, &cy);
    RECT wr, rc;
    GetWindowRect(hWnd, &wr);
    EXPECT_EQ(wr.right - wr.left, cx);
    EXPECT_EQ(wr.bottom - wr.top, cy);
    GetClientRect(hWnd, &rc);
    EXPECT_EQ(rc.right - rc.left, 80 * scr->cxChar);
    EXPECT_EQ(rc.bottom - rc.top, 24 * scr->cyChar);
  }
};

TEST_F(FontTest, ChosenFontIsAppliedAndReadBackByTheNextScreen) {
  // A colon is narrow, so a wide row of pixels in its cell can only be an underline. SetText takes
  // the row first, while Cell and WidestRowNear take the column first.
  SetText(1, 2, ":", 0);
  SetText(2, 2, ":", ATTR_UNDERLINE);
  PaintNow();
  const LOGFONT before = scr->lf;
  const int cx = scr->cxChar, cy = scr->cyChar;
  const HFONT font = scr->ghSelectedFont, ulFont = scr->ghSelectedULFont;

  LOGFONT offered{};
  int asked = 0;
  TestOnChooseFont([&](LOGFONT *lf) {
    offered = *lf;
    asked++;
    std::strcpy(lf->lfFaceName, "DejaVu Sans Mono");
    lf->lfHeight = kLarger;
    // 900 doesn't fit in one byte, which makes the cut to the low byte visible when the next
    // screen reads it back.
    lf->lfEscapement = 900;
    lf->lfPitchAndFamily = 0x31;
    lf->lfWeight = 700;
    lf->lfItalic = 1;
    return TRUE;
  });
  TestChooseMenuItem(hWnd, IDM_FONT);
  ASSERT_EQ(asked, 1);
  // Compares every byte of the record, including those behind the end of the face name.
  EXPECT_EQ(std::memcmp(&offered, &before, sizeof before), 0) << "the dialog starts from the screen's font";

  // New fonts and a larger cell; the window holds exactly 80 x 24 of them
  // and cannot be made larger.
  EXPECT_STREQ(scr->lf.lfFaceName, "DejaVu Sans Mono");
  EXPECT_EQ(scr->lf.lfHeight, kLarger);
  EXPECT_NE(scr->ghSelectedFont, 0);
  EXPECT_NE(scr->ghSelectedULFont, 0);
  EXPECT_NE(scr->ghSelectedFont, font);
  EXPECT_NE(scr->ghSelectedULFont, ulFont);
  EXPECT_GT(scr->cxChar, cx);
  EXPECT_GT(scr->cyChar, cy);
  ExpectWindowHoldsTheTerminal();
  int maxCx, maxCy;
  ScreenWindowSize(scr, &maxCx, &maxCy);
  MoveWindow(hWnd, 0, 0, maxCx + 300, maxCy + 300, TRUE);
  ExpectWindowHoldsTheTerminal();

  // The whole client area is repainted in the new font.
  RECT update;
  // FALSE leaves the background alone, and asking doesn't validate the area, so PumpPaints below
  // still has it to paint.
  ASSERT_TRUE(GetUpdateRect(hWnd, &update, FALSE));
  EXPECT_EQ(update.left, 0);
  EXPECT_EQ(update.top, 0);
  EXPECT_GE(update.right, 80 * scr->cxChar);
  EXPECT_GE(update.bottom, 24 * scr->cyChar);
  PumpPaints();
  EXPECT_GT(CountNear(Cell(2, 1), kBlack, 40), 0);
  // With a cell 9 pixels wide the limit is 9 * 3 / 4 = 6: the plain colon must stay under 6
  // pixels, the underlined one must reach at least 6.
  EXPECT_LT(WidestRowNear(2, 1, kBlack), scr->cxChar * 3 / 4);
  EXPECT_GE(WidestRowNear(2, 2, kRed), scr->cxChar * 3 / 4) << "underline font";

  // Numbers are stored in decimal, so 0x31 appears as 49. Width and CharSet keep the 0 they had,
  // as the hook didn't touch them.
  ExpectFontSettings({{"FaceName", "DejaVu Sans Mono"},
                      {"Height", std::to_string(kLarger)},
                      {"Width", "0"},
                      {"Escapement", "900"},
                      {"CharSet", "0"},
                      {"PitchAndFamily", "49"},
                      {"Weight", "700"},
                      {"Italic", "1"}});

  // The next screen reads the font back, weight and italic too, and the
  // escapement by its low byte.
  char name[] = "next";
  CONFIG config = ScreenConfig(name, StandInMainWindow());
  HGLOBAL hNext = InitNewScreen(&config);
  ASSERT_NE(hNext, 0);
  auto *next = static_cast<SCREEN *>(GlobalLock(hNext));
  EXPECT_STREQ(next->lf.lfFaceName, "DejaVu Sans Mono");
  EXPECT_EQ(next->lf.lfHeight, kLarger);
  // 900 is 3 * 256 + 132, so 132 is expected.
  EXPECT_EQ(next->lf.lfEscapement, 900 % 256);
  EXPECT_EQ(next->lf.lfPitchAndFamily, 0x31);
  EXPECT_EQ(next->lf.lfWeight, 700);
  EXPECT_EQ(next->lf.lfItalic, 1);
  EXPECT_GT(next->cyChar, cy);
  // The pointer from GlobalLock is given up before the screen is freed; next must not be used
  // after this.
  GlobalUnlock(hNext);
  FreeScreen(hNext);
}

TEST_F(FontTest, CancelChangesNothingButWritesTheFontInForce) {
  const LOGFONT before = scr->lf;
  const int cx = scr->cxChar, cy = scr->cyChar;
  const HFONT font = scr->ghSelectedFont, ulFont = scr->ghSelectedULFont;
  RECT wr0;
  GetWindowRect(hWnd, &wr0);
  // Makes sure that the keys checked at the end come from the cancelled command.
  ASSERT_EQ(FontSetting("FaceName"), "<absent>");

  TestOnChooseFont([](LOGFONT *lf) {
    // Whatever the dialog did to its record, Cancel takes none of it.
    std::strcpy(lf->lfFaceName, "DejaVu Sans Mono");
    lf->lfHeight = -40;
    return FALSE;
  });
  TestChooseMenuItem(hWnd, IDM_FONT);

  EXPECT_EQ(std::memcmp(&scr->lf, &before, sizeof before), 0);
  EXPECT_EQ(scr->ghSelectedFont, font);
  EXPECT_EQ(scr->ghSelectedULFont, ulFont);
  EXPECT_EQ(scr->cxChar, cx);
  EXPECT_EQ(scr->cyChar, cy);
  RECT wr, update;
  GetWindowRect(hWnd, &wr);
  EXPECT_EQ(wr.right - wr.left, wr0.right - wr0.left);
  EXPECT_EQ(wr.bottom - wr.top, wr0.bottom - wr0.top);
  // No update area means that nothing was invalidated, so Cancel doesn't even cause a repaint.
  EXPECT_FALSE(GetUpdateRect(hWnd, &update, FALSE));
  ExpectFontSettings({{"FaceName", before.lfFaceName},
                      {"Height", std::to_string(before.lfHeight)},
                      {"Width", std::to_string(before.lfWidth)},
                      {"Escapement", std::to_string(before.lfEscapement)},
                      {"CharSet", std::to_string(before.lfCharSet)},
                      {"PitchAndFamily", std::to_string(before.lfPitchAndFamily)},
                      {"Weight", std::to_string(before.lfWeight)},
                      {"Italic", std::to_string(before.lfItalic)}});
}

TEST_F(FontTest, WindowWithoutItsRecordAsksNothingAndWritesNothing) {
  int asked = 0;
  TestOnChooseFont([&](LOGFONT *) {
    asked++;
    return TRUE;
  });
  // Window word 0 holds the handle of the screen; zero makes the window look as if it had none.
  SetWindowWord(hWnd, 0, 0);
  testing::internal::CaptureStderr();
  ProcessFontChange(hWnd);
  const std::string said = testing::internal::GetCapturedStderr();
  // Put back before the checks, so that the fixture's teardown finds the window with its record
  // again.
  SetWindowWord(hWnd, 0, hScr);
  EXPECT_NE(said.find("Hosed #1.\r\n"), std::string::npos);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(FontSetting("FaceName"), "<absent>");
}

// The real font dialog, answered through its own controls.
class FontDialogTest : public FontTest {
protected:
  void TearDown() override {
    TestOnFontDialog(nullptr);
    TestOnMessageBox(nullptr);
    FontTest::TearDown();
  }

  // The longer line has 21 characters, which is the width TextPixels reads.
  void ShowText() {
    SetText(0, 0, "The quick brown fox", 0);
    SetText(1, 0, "jumps over 0123456789", ATTR_UNDERLINE);
    PaintNow();
  }
  // The pixels of the cells that hold the text.
  std::vector<COLORREF> TextPixels() {
    // Pixels are collected row by row over two text rows. With an 8 by 16 cell that is 168 * 32 =
    // 5376 values, so a changed cell size shows up as a different length too.
    std::vector<COLORREF> px;
    for (int y = 0; y < 2 * scr->cyChar; y++)
      for (int x = 0; x < 21 * scr->cxChar; x++)
        px.push_back(TestGetPixel(hWnd, x, y));
    return px;
  }
  // The character height in pixels of the font in use.
  int DrawnPixels() {
    // Height without internal leading is the character height, which is what a point size
    // measures. The old font is selected again before the device context is released.
    HDC hdc = GetDC(hWnd);
    HGDIOBJ old = SelectObject(hdc, scr->ghSelectedFont);
    TEXTMETRIC tm{};
    GetTextMetrics(hdc, &tm);
    SelectObject(hdc, old);
    ReleaseDC(hWnd, hdc);
    return tm.tmHeight - tm.tmInternalLeading;
  }
  RECT WindowRect() {
    RECT r;
    GetWindowRect(hWnd, &r);
    return r;
  }
};

TEST_F(FontDialogTest, OpensOnTheFontInUseAndOkUntouchedChangesNothing) {
  // No [font] section: the default face, upright, in its 16-pixel cell.
  ShowText();
  const LOGFONT before = scr->lf;
  const int cx = scr->cxChar, cy = scr->cyChar;
  const RECT wr = WindowRect();
  const std::vector<COLORREF> text = TextPixels();
  // At 96 pixels to the inch, 14 pixels are 10.5 points. The tolerance of 0.5 below accepts a
  // dialog that shows 10 or 11.
  const double points = DrawnPixels() * 72.0 / 96;

  std::vector<ShownFontDialog> shown;
  TestOnFontDialog([&](const ShownFontDialog &view, int *) {
    shown.push_back(view);
    return TRUE;
  });
  TestChooseMenuItem(hWnd, IDM_FONT);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].face, "DejaVu Sans Mono");
  EXPECT_EQ(shown[0].style, "Book") << "the upright, normal-weight face";
  EXPECT_NEAR(shown[0].points, points, 0.5);
  EXPECT_FALSE(shown[0].effects) << "no underline or strike-out to tick";
  EXPECT_EQ(shown[0].over, hWnd);

  // The defaults must stay as zeros: OK on an untouched dialog may not turn them into the explicit
  // size and weight that the dialog showed.
  EXPECT_EQ(std::memcmp(&scr->lf, &before, sizeof before), 0);
  EXPECT_EQ(scr->cxChar, cx);
  EXPECT_EQ(scr->cyChar, cy);
  const RECT after = WindowRect();
  EXPECT_EQ(after.right - after.left, wr.right - wr.left);
  EXPECT_EQ(after.bottom - after.top, wr.bottom - wr.top);
  PumpPaints();
  // Compared inside EXPECT_TRUE, so a failure prints the message and not thousands of pixels.
  EXPECT_TRUE(TextPixels() == text) << "the text looks as it did";
  ExpectFontSettings({{"FaceName", before.lfFaceName},
                      {"Height", "0"},
                      {"Width", "0"},
                      {"Escapement", "0"},
                      {"CharSet", "0"},
                      {"PitchAndFamily", "0"},
                      {"Weight", "0"},
                      {"Italic", "0"}});
}

TEST_F(FontDialogTest, ANewSizeKeepsFaceAndStyleAndTheNextScreenDrawsItAlike) {
  ShowText();
  int first = 0;
  TestOnFontDialog([&](const ShownFontDialog &view, int *points) {
    first = view.points;
    *points = view.points - 1;
    return TRUE;
  });
  TestChooseMenuItem(hWnd, IDM_FONT);
  ASSERT_GT(first, 0);
  EXPECT_STREQ(scr->lf.lfFaceName, "DejaVu Sans Mono");
  EXPECT_EQ(scr->lf.lfItalic, 0);
  // A real change fills in the weight, where the untouched default stays 0.
  EXPECT_EQ(scr->lf.lfWeight, 400);
  EXPECT_EQ(scr->lf.lfUnderline, 0);
  EXPECT_EQ(scr->lf.lfStrikeOut, 0);
  // From 11 points the hook goes to 10, which is 13.33 pixels; a drawn height of 13 is within the
  // tolerance.
  EXPECT_NEAR(DrawnPixels(), (first - 1) * 96 / 72.0, 0.5);
  // The command only asks for a repaint, so the pixels are read after the paint has run.
  PumpPaints();
  const std::vector<COLORREF> text = TextPixels();

  // The next screen: the same font from the settings file, drawn the same.
  const HGLOBAL hFirst = hScr;
  // MakeScreen replaces the fixture's hScr, scr and hWnd. The first screen stays locked meanwhile,
  // so this pointer remains valid for the comparisons and for putting it back.
  SCREEN *const firstScr = scr;
  const LOGFONT chosen = scr->lf;
  ASSERT_TRUE(MakeScreen(1));
  EXPECT_STREQ(scr->lf.lfFaceName, chosen.lfFaceName);
  EXPECT_EQ(scr->lf.lfHeight, chosen.lfHeight);
  EXPECT_EQ(scr->lf.lfWeight, chosen.lfWeight);
  EXPECT_EQ(scr->lf.lfItalic, chosen.lfItalic);
  EXPECT_EQ(scr->cxChar, firstScr->cxChar);
  EXPECT_EQ(scr->cyChar, firstScr->cyChar);
  ShowText();
  EXPECT_TRUE(TextPixels() == text) << "the next start draws the text as the dialog left it";
  // The second screen is freed here and the members are set back to the first, which leaves the
  // fixture's teardown its own screen. scr must be restored before hWnd is read from it.
  GlobalUnlock(hScr);
  FreeScreen(hScr);
  hScr = hFirst;
  scr = firstScr;
  hWnd = scr->hWnd;
}

TEST_F(FontDialogTest, ASizeWhoseWindowWouldNotFitIsRefusedAndTheDialogOpensAgain) {
  const int cx = scr->cxChar, cy = scr->cyChar;
  std::vector<ShownFontDialog> shown;
  TestOnFontDialog([&](const ShownFontDialog &view, int *points) {
    // The view is stored before the size is chosen, so the count is 1 on the first opening. That
    // asks for 40 points, about 53 pixels, and 24 such rows need far more than 600; the second
    // opening asks for 11.
    shown.push_back(view);
    *points = shown.size() == 1 ? 40 : 11;
    return TRUE;
  });
  std::vector<ShownMessageBox> boxes;
  TestOnMessageBox([&](const ShownMessageBox &box) {
    boxes.push_back(box);
    // This runs while the command is still waiting on the message box, so it sees the state
    // between the choice and the refusal.
    EXPECT_EQ(scr->cxChar, cx) << "nothing is applied before the refusal";
    return IDOK;
  });
  TestChooseMenuItem(hWnd, IDM_FONT);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].points, 40) << "it opens again on the refused choice";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Font");
  EXPECT_NE(boxes[0].text.find("would not fit on the screen"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[0].over, hWnd);

  EXPECT_GT(scr->cyChar, cy) << "the smaller choice is taken";
  EXPECT_TRUE(ScreenWindowFits(scr));
  ExpectWindowHoldsTheTerminal();
  // The file holds the accepted size, not the refused one.
  EXPECT_EQ(FontSetting("Height"), std::to_string(scr->lf.lfHeight));
}

TEST_F(FontDialogTest, ASavedFontTooLargeForTheScreenIsScaledDownAtStartUp) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  // A negative height gives the character height, a positive one the cell height. Either way 24
  // rows need at least 960 pixels, and in the last case 80 columns of 24 need 1920.
  struct Case {
    const char *height, *width;
  } const cases[] = {{"-40", "0"}, {"60", "0"}, {"-40", "24"}};
  const HGLOBAL hFirst = hScr;
  SCREEN *const firstScr = scr;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("Height=") + c.height + " Width=" + c.width);
    // The settings must be in place before MakeScreen, since the font is read when the screen is
    // made.
    WritePrivateProfileString("font", "FaceName", "DejaVu Sans Mono", "varn.ini");
    WritePrivateProfileString("font", "Height", c.height, "varn.ini");
    WritePrivateProfileString("font", "Width", c.width, "varn.ini");
    ASSERT_TRUE(MakeScreen(1));
    const int saved = std::atoi(c.height), savedWidth = std::atoi(c.width);
    RECT wr;
    GetWindowRect(hWnd, &wr);
    EXPECT_LE(wr.right - wr.left, work.right - work.left);
    EXPECT_LE(wr.bottom - wr.top, work.bottom - work.top);
    ExpectWindowHoldsTheTerminal();
    // Smaller, of the same kind, and no smaller than the default.
    EXPECT_EQ(scr->lf.lfHeight < 0, saved < 0);
    EXPECT_LT(std::abs(scr->lf.lfHeight), std::abs(saved));
    EXPECT_GE(scr->cyChar, firstScr->cyChar);
    // Width 0 leaves the width to the font, so only an explicit one is checked: 24 must come down
    // to between 1 and 23.
    if (savedWidth) {
      EXPECT_GT(scr->lf.lfWidth, 0);
      EXPECT_LT(scr->lf.lfWidth, savedWidth);
    }
    EXPECT_EQ(FontSetting("Height"), c.height) << "the settings file is left as it was";
    // Each round frees its own screen before the next MakeScreen overwrites the members; the first
    // screen is put back after the loop.
    GlobalUnlock(hScr);
    FreeScreen(hScr);
  }
  hScr = hFirst;
  scr = firstScr;
  hWnd = scr->hWnd;
}
