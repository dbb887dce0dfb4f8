// The program's real window on an X server (run under xvfb-run with
// QT_QPA_PLATFORM=xcb by its own ctest entry; skipped elsewhere): a mouse
// selection made with xdotool is the X primary selection, which xclip reads,
// and the middle button pastes the primary selection into a shell behind
// busybox telnetd, whoever set it.
#include "harness.h"

#include "edit/edit.h"
#include "screen/screen.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool OnX() {
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  return platform != nullptr && std::strcmp(platform, "xcb") == 0;
}

class ProgramRealWindow : public ProgramTest {
protected:
  // Skipped before the test's folder is made: the same test skipped
  // elsewhere must not clear the folder of the one that runs on X.
  void SetUp() override {
    if (!OnX())
      GTEST_SKIP() << "needs QT_QPA_PLATFORM=xcb on an X server";
    ProgramTest::SetUp();
  }
  // Runs a shell command in the background, as the program must go on
  // answering the X server meanwhile; true once it has ended.
  bool RunAside(const std::string &command, int ms = 10000) {
    std::string done = Path("done");
    std::filesystem::remove(done);
    std::string line = "(" + command + "; touch '" + done + "') >/dev/null 2>&1 &";
    if (std::system(line.c_str()) != 0)
      return false;
    return PollUntil([&] { return std::filesystem::exists(done); }, ms);
  }
  std::string Read(const std::string &name) {
    std::ifstream in(Path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The live screen's row that holds exactly text; -1 when none does.
  int RowOf(const std::string &text) {
    auto *scr = static_cast<SCREEN *>(GlobalLock(hScreen_));
    int found = -1;
    for (int row = 0; scr && row < SCREEN_ROWS && found < 0; row++) {
      auto *line = static_cast<SCREENLINE *>(GlobalLock(GetScreenLineFromY(scr, row)));
      if (!line)
        continue;
      std::string shown(line->text, strnlen(line->text, 80));
      shown.erase(shown.find_last_not_of(' ') + 1);
      if (shown == text)
        found = row;
      GlobalUnlock(GetScreenLineFromY(scr, row));
    }
    GlobalUnlock(hScreen_);
    return found;
  }
  // The screen position of the middle of a cell, for xdotool.
  std::string CellOnScreen(int col, int row) {
    auto *scr = static_cast<SCREEN *>(GlobalLock(hScreen_));
    POINT at = TestClientToScreen(screenWnd_, col * scr->cxChar + scr->cxChar / 2, row * scr->cyChar + scr->cyChar / 2);
    GlobalUnlock(hScreen_);
    return std::to_string(at.x) + " " + std::to_string(at.y);
  }
  void Shot(const std::string &name) {
    std::string command = "import -window root '" + std::string(VARN_BINARY_DIR) + "/" + name + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
};

TEST_F(ProgramRealWindow, MouseSelectionIsThePrimarySelectionAndTheMiddleButtonPastesIt) {
  int port = StartBusyboxTelnetd();
  std::string cmd = "127.0.0.1 " + std::to_string(port);
  ASSERT_EQ(Start(cmd.c_str()), 1);
  ASSERT_TRUE(WaitLine("$")) << ScreenText();
  Type("echo sel\"\"ected-text\r");
  ASSERT_TRUE(WaitLine("selected-text")) << ScreenText();
  const int row = RowOf("selected-text");
  ASSERT_GE(row, 0) << ScreenText();

  // Drag over the line's 13 characters, the end cell left out.
  ASSERT_TRUE(RunAside("xdotool mousemove " + CellOnScreen(0, row) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove " +
                       CellOnScreen(6, row) + " sleep 0.2 mousemove " + CellOnScreen(13, row) +
                       " sleep 0.2 mouseup 1"));
  ASSERT_TRUE(TestPumpUntil([] { return bSelection && !bMouseDown; }, 5000));
  Shot("program_real_window_selected.png");

  // Another X program reads it as the primary selection.
  ASSERT_TRUE(RunAside("xclip -o -selection primary > '" + Path("primary.txt") + "'"));
  EXPECT_EQ(Read("primary.txt"), "selected-text");

  // The middle button pastes it at the prompt, which is the last row.
  const int promptRow = RowOf("$");
  ASSERT_GE(promptRow, 0) << ScreenText();
  ASSERT_TRUE(RunAside("xdotool mousemove " + CellOnScreen(40, promptRow) + " click 2"));
  ASSERT_TRUE(WaitLine("$ selected-text")) << ScreenText();
  TestKeyPress(screenWnd_, 'U', "\x15", TEST_CTRL); // the shell forgets the pasted line

  // A primary selection that another program set is pasted too.
  WriteFile("command.txt", "echo from-xclip-$((6*7))\n");
  ASSERT_TRUE(RunAside("xclip -selection primary -i '" + Path("command.txt") + "'"));
  ASSERT_TRUE(RunAside("xdotool mousemove " + CellOnScreen(40, promptRow) + " click 2"));
  ASSERT_TRUE(WaitLine("from-xclip-42")) << ScreenText();
  Shot("program_real_window_pasted.png");
}

} // namespace
