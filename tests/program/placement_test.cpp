// Where boxes and dialogs stand: in the middle of the terminal window they
// belong to, though the program owns some of them by its hidden main
// window or by none.
#include "harness.h"

#include "screen/screen.h"

#include <string>

namespace {

POINT CentreOf(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return POINT{static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
}

class Placement : public ProgramTest {
protected:
  void TearDown() override {
    ProgramTest::TearDown();
    if (peer_)
      TestPeerClose(peer_);
  }
  TestPeer *peer_ = nullptr;
};

} // namespace

TEST_F(Placement, BoxesAndDialogsStandInTheMiddleOfTheTerminal) {
  peer_ = TestPeerListen();
  ASSERT_NE(peer_, nullptr);
  std::string cmd = "127.0.0.1 " + std::to_string(TestPeerPort(peer_));
  ASSERT_EQ(Start(cmd.c_str()), 1);
  ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(peer_, 0); }, 10000));
  // Away from the screen's corner, where a box placed by nothing would be.
  RECT wr;
  GetWindowRect(screenWnd_, &wr);
  MoveWindow(screenWnd_, 90, 40, wr.right - wr.left, wr.bottom - wr.top, TRUE);
  const POINT terminal = CentreOf(screenWnd_);

  TestClearMessageBoxLog();
  TestChooseMenuItem(screenWnd_, IDM_DETAILS);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].over, screenWnd_) << Boxes()[0].caption;

  struct {
    UINT item;
    const char *dialog;
  } const dialogs[] = {{IDM_ABOUT, "ABOUTBOX"}, {IDM_USING, "HELPBOX"}};
  for (const auto &d : dialogs) {
    POINT centre{};
    std::string name;
    TestOnDialog([&](HWND dlg, const char *templateName) {
      name = templateName;
      centre = CentreOf(dlg);
    });
    TestChooseMenuItem(screenWnd_, d.item);
    EXPECT_EQ(name, d.dialog);
    EXPECT_NEAR(centre.x, terminal.x, 1) << d.dialog;
    EXPECT_NEAR(centre.y, terminal.y, 1) << d.dialog;
  }
}
