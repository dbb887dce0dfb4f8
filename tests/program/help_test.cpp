// Help > Using: the help box and what it tells the user.
#include "harness.h"

#include "screen/screen.h"

#include <string>

namespace {

using Help = ProgramTest;

TEST_F(Help, UsingShowsTheHelpBoxWhileTheSessionRuns) {
  TestPeer *peer = TestPeerListen();
  std::string cmd = "127.0.0.1 " + std::to_string(TestPeerPort(peer));
  ASSERT_EQ(Start(cmd.c_str()), 1);
  ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(peer, 0); }, 10000));

  std::string caption, text;
  bool outputShown = false;
  TestOnDialog([&](HWND dlg, const char *templateName) {
    char buf[128];
    GetWindowText(dlg, buf, sizeof buf);
    caption = buf;
    static char all[8192];
    GetDlgItemText(dlg, IDC_HELP_TEXT, all, sizeof all);
    text = all;
    // Host output goes on while the box is open.
    TestPeerSend(peer, "still here\r\n", 12);
    outputShown = WaitLine("still here", 5000);
    EXPECT_STREQ(templateName, "HELPBOX");
    TestClickButton(dlg, IDC_HELP_OK);
  });
  TestChooseMenuItem(screenWnd_, IDM_USING);
  EXPECT_EQ(caption, "HELP");
  EXPECT_TRUE(outputShown) << ScreenText();
  EXPECT_TRUE(Boxes().empty()) << "no placeholder message box";
  // What a user needs: how to connect, the keys, the mouse, the menus and
  // where the files are; lines end in CR LF as the program's texts do.
  for (const char *needed : {"varn HOST [PORT]", "telnet://HOST:PORT/", "File > Open", "Always", "ESC [ A",
                             "Page Up ESC [ V", "Shift+Insert", "Right button", "Middle button", "Log Session",
                             "varn.ini", "known_certs", "~/.local/state/varn/", "\r\nMOUSE\r\n"})
    EXPECT_NE(text.find(needed), std::string::npos) << needed;
  TestPeerClose(peer);
}

} // namespace
