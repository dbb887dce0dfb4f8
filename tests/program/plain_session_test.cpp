// Whole plain telnet sessions: a shell behind a real telnet server, the
// bytes that keys and pasted text put on the wire, and the ways a session
// fails or ends.
#include "harness.h"

#include "screen/screen.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class PlainSession : public ProgramTest {
protected:
  // A session with a loopback peer that the test speaks for.
  void Connect() {
    peer_ = TestPeerListen();
    ASSERT_NE(peer_, nullptr);
    std::string cmd = "127.0.0.1 " + std::to_string(TestPeerPort(peer_));
    ASSERT_EQ(Start(cmd.c_str()), 1);
    ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(peer_, 0); }, 10000));
    ASSERT_EQ(ReceiveFromPeer(peer_, kTelnetOpening.size()), kTelnetOpening);
  }
  void TearDown() override {
    ProgramTest::TearDown();
    if (peer_)
      TestPeerClose(peer_);
  }
  TestPeer *peer_ = nullptr;
};

TEST_F(PlainSession, ShellCommandThroughBusyboxTelnetdThenTheHostCloses) {
  int port = StartBusyboxTelnetd();
  std::string cmd = "127.0.0.1 " + std::to_string(port);
  ASSERT_EQ(Start(cmd.c_str()), 1);
  EXPECT_EQ(static_cast<uint16_t>(con->port_number), port);
  ASSERT_TRUE(WaitScreen("login program ready")) << ScreenText();
  ASSERT_TRUE(WaitLine("$")) << ScreenText();
  Type("expr 6 + 36\r");
  ASSERT_TRUE(WaitLine("42")) << ScreenText();
  EXPECT_TRUE(ScreenHas("$ expr 6 + 36")) << "the host echoes what is typed";

  Type("exit\r");
  ASSERT_TRUE(WaitScreen("[Connection closed]")) << ScreenText();
  EXPECT_NE(con, nullptr);
  EXPECT_EQ(con->socket, INVALID_SOCKET);
  EXPECT_FALSE(Ended()) << "the program stays open after the host closes";
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(IsWindow(screenWnd_));
}

TEST_F(PlainSession, KeysAndPastedTextGoOutAsTheirBytes) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  struct Case {
    WPARAM vk;
    const char *text;
    std::string bytes;
  } cases[] = {
      {VK_UP, "", "\x1b[A"},    {VK_DOWN, "", "\x1b[B"}, {VK_RIGHT, "", "\x1b[C"}, {VK_LEFT, "", "\x1b[D"},
      {VK_PRIOR, "", "\x1b[V"}, {VK_NEXT, "", "\x1b[U"}, {VK_HOME, "", "\x1b[H"},  {VK_END, "", "\x1b[F"},
      {'A', "a", "a"},          {VK_RETURN, "\r", "\r"}, {VK_BACK, "\b", "\b"},
  };
  for (const Case &c : cases) {
    TestKeyPress(screenWnd_, c.vk, c.text, 0);
    EXPECT_EQ(ReceiveFromPeer(peer_, c.bytes.size()), c.bytes) << "key 0x" << std::hex << c.vk;
  }

  // Byte 255 is telnet's IAC: typed or pasted, it goes out doubled.
  SendMessage(hWnd, WM_SCREENCHAR, 255, hScreen_);
  EXPECT_EQ(ReceiveFromPeer(peer_, 2), "\xff\xff");
  const char pasted[] = "ls\xff-l\r";
  HGLOBAL block = GlobalAlloc(GHND, sizeof pasted);
  std::memcpy(GlobalLock(block), pasted, sizeof pasted);
  GlobalUnlock(block);
  SendMessage(hWnd, WM_SCREENPASTE, block, hScreen_);
  GlobalFree(block);
  EXPECT_EQ(ReceiveFromPeer(peer_, 7), "ls\xff\xff-l\r");

  // Configure, Delete: Backspace sends DEL and a typed DEL sends BS.
  TestChooseMenuItem(screenWnd_, IDM_DELETE);
  TestKeyPress(screenWnd_, VK_BACK, "\b", 0);
  EXPECT_EQ(ReceiveFromPeer(peer_, 1), "\x7f");
  SendMessage(hWnd, WM_SCREENCHAR, 127, hScreen_);
  EXPECT_EQ(ReceiveFromPeer(peer_, 1), "\b");
}

TEST_F(PlainSession, HostOutputReachesTheScreenAndAClosingPeerLeavesTheProgramOpen) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const char output[] = "first line\r\nsecond line\r\n";
  TestPeerSend(peer_, output, sizeof output - 1);
  ASSERT_TRUE(WaitLine("second line")) << ScreenText();
  EXPECT_TRUE(ScreenHasLine("first line"));

  TestPeerShutdownWrite(peer_);
  ASSERT_TRUE(WaitScreen("[Connection closed]")) << ScreenText();
  EXPECT_FALSE(Ended());
  ASSERT_NE(con, nullptr);
  EXPECT_EQ(con->socket, INVALID_SOCKET);
  EXPECT_TRUE(Boxes().empty());

  // Details of a plain session, and after the close, show an empty box.
  SendMessage(hWnd, WM_COMMAND, IDM_DETAILS, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "SSL Details");
  EXPECT_EQ(Boxes()[0].text, "");
}

// Host output and typed keys belong to the live screen: while the view
// shows the scroll-back, either brings it back first, and no line of the
// history being viewed is written over.
TEST_F(PlainSession, OutputAndKeysWhileScrolledBackGoToTheLiveScreen) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // Lines 1 to 37 go to the scroll-back; 38 to 60 stay on the live screen,
  // whose top row the host later rewrites.
  std::string history;
  for (int n = 1; n <= 60; n++) {
    std::string line = "history line " + std::to_string(n) + "\r\n";
    TestPeerSend(peer_, line.data(), static_cast<int>(line.size()));
    if (n < 38)
      history += "history line " + std::to_string(n) + "\n";
  }
  const std::string afterOutput = history + "at the top\nhistory line 39\n";
  ASSERT_TRUE(WaitLine("history line 60")) << ScreenText();
  auto *scr = static_cast<SCREEN *>(GlobalLock(hScreen_));
  ASSERT_NE(scr, nullptr);
  GlobalUnlock(hScreen_);
  auto live = [&] {
    return scr->screen_bottom == scr->buffer_bottom && GetScrollPos(screenWnd_, SB_VERT) == scr->numlines;
  };
  ASSERT_TRUE(live());

  struct Case {
    const char *what;
    std::function<void()> act;
  } cases[] = {
      {"host output",
       [&] {
         const char out[] = "\x1b[H\x1b[2Kat the top\x1b[24;1Hnew output\r\n";
         TestPeerSend(peer_, out, sizeof out - 1);
         WaitLine("new output");
       }},
      {"a typed key",
       [&] {
         Type("x");
         char byte = 0;
         PollUntil([&] { return TestPeerRecv(peer_, &byte, 1, 10) == 1; }, 10000);
         EXPECT_EQ(byte, 'x');
       }},
      {"a cursor key",
       [&] {
         TestKeyPress(screenWnd_, VK_UP, "", 0);
         char bytes[3] = {};
         int got = 0;
         PollUntil([&] { return (got += std::max(0, TestPeerRecv(peer_, bytes + got, 3 - got, 10))) == 3; }, 10000);
         EXPECT_EQ(std::string(bytes, 3), "\x1b[A");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SendMessage(screenWnd_, WM_VSCROLL, SB_PAGEUP, 0);
    SendMessage(screenWnd_, WM_VSCROLL, SB_LINEUP, 0);
    ASSERT_FALSE(live()) << "the view shows the scroll-back";
    c.act();
    EXPECT_TRUE(live());
    std::string text = ScreenText();
    EXPECT_EQ(text.rfind(afterOutput, 0), 0u) << "the history is whole, the live screen rewritten\n" << text;
    EXPECT_TRUE(ScreenHasLine("new output")) << text;
  }
  // The image moved back with the view: a full repaint changes nothing.
  UpdateWindow(screenWnd_);
  auto image = [&] {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < TestImageHeight(screenWnd_); y++)
      for (int x = 0; x < TestImageWidth(screenWnd_); x++)
        pixels.push_back(TestGetPixel(screenWnd_, x, y));
    return pixels;
  };
  const std::vector<COLORREF> shown = image();
  InvalidateRect(screenWnd_, nullptr, FALSE);
  UpdateWindow(screenWnd_);
  EXPECT_TRUE(shown == image());
}

// A host that resets the connection: the next key cannot be sent, and the
// screen says why in plain words before the session closes.
TEST_F(PlainSession, ASendToAHostThatResetTheConnectionSaysSoOnTheScreen) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const int port = TestPeerPort(peer_);
  SendMessage(hWnd, WM_SCREENCHAR, 'a', hScreen_);
  // Closed with the key unread, the peer's end answers with a reset.
  TestPeerClose(peer_);
  peer_ = nullptr;
  SendMessage(hWnd, WM_SCREENCHAR, 'b', hScreen_);
  const std::string notice =
      "[Error 10054 on send: The host 127.0.0.1 reset the connection on port " + std::to_string(port) + ".]";
  ASSERT_TRUE(WaitScreen(notice + "\n[Connection closed]")) << ScreenText();
  EXPECT_EQ(con->socket, INVALID_SOCKET);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(PlainSession, CloseRequestToTheMainWindowDoesNothingClosingTheScreenEnds) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  SendMessage(hWnd, WM_CLOSE, 0, 0);
  EXPECT_NE(con, nullptr);
  EXPECT_FALSE(Ended());
  SendMessage(screenWnd_, WM_CLOSE, 0, 0);
  EXPECT_EQ(con, nullptr);
  EXPECT_TRUE(Ended());
  char buf[16];
  EXPECT_EQ(TestPeerRecv(peer_, buf, sizeof buf, 5000), -1) << "the socket is closed";
}

// The host list gives the Backspace byte of a session: exact names only,
// up to the first gap in the keys.
TEST_F(PlainSession, HostListChoosesTheBackspaceByte) {
  WriteIni("[hosts]\nhost0=127.0.0.1,delete\nhost1=localhost,backspace\nhost2=127.0.0.3\nhost3=127.0.0.5,\n"
           "host5=127.0.0.4,delete\n");
  struct Case {
    const char *session;
    int backspace;
  } cases[] = {
      {"127.0.0.1", 127}, {"localhost", 8}, {"LOCALHOST", 8}, {"127.0.0.3", 8},
      {"127.0.0.5", 127}, {"127.0.0.4", 8}, {"127.0.0.9", 8},
  };
  bool first = true;
  for (const Case &c : cases) {
    // Each session after the first is a reopen of the same record and screen.
    if (first) {
      ASSERT_EQ(Start(c.session), 1);
      first = false;
    } else {
      ASSERT_TRUE(TakeCommandLine(c.session));
      SendMessage(hWnd, WM_REOPEN, 0, 0);
    }
    ASSERT_NE(con, nullptr);
    EXPECT_STREQ(con->config->sessionName, c.session);
    EXPECT_EQ(con->backspace, c.backspace) << c.session;
    EXPECT_EQ(con->ctrl_backspace, c.backspace == 8 ? 127 : 8) << c.session;
    EXPECT_EQ(con->config->backspace, c.backspace == 8 ? 1 : 0) << c.session;
    EXPECT_EQ(con->hScreen, hScreen_);
    EXPECT_EQ(con->hScreenWnd, screenWnd_);
  }
}

// A failed first open shows its message, the numbered line and below it
// the same in plain words, and ends the program; nothing stays.
TEST_F(PlainSession, FailuresToReachTheHostEndTheProgram) {
  const int port = TestFreePort();
  struct Case {
    std::string cmd;
    std::string message;
  } cases[] = {
      {"127.0.0.1 " + std::to_string(port),
       "Error 10061 on Connect\nThe host 127.0.0.1 refused the connection on port " + std::to_string(port) + "."},
      {"no-such-host.invalid", "Error 11001 on GetHostbyName\nThe name no-such-host.invalid could not be found."},
  };
  for (const Case &c : cases) {
    TestClearMessageBoxLog();
    // The whole program: WinMain returns once its loop has ended.
    EXPECT_EQ(RunWinMain(c.cmd.c_str()), 0);
    ASSERT_EQ(Boxes().size(), 1u) << c.cmd;
    EXPECT_EQ(Boxes()[0].text, c.message);
    EXPECT_EQ(Boxes()[0].type & MB_ICONEXCLAMATION, MB_ICONEXCLAMATION);
    EXPECT_EQ(con, nullptr);
  }
}

TEST(CommandLine, HostAndOptionalPort) {
  struct Case {
    const char *line;
    int taken;
    int auto_connect;
    const char *host;
    int port;
  } cases[] = {
      {"", 1, 0, "", 23},
      {"example.org", 1, 1, "example.org", 23},
      {"  example.org  ", 1, 1, "example.org", 23},
      {"example.org 2323", 1, 1, "example.org", 2323},
      {"example.org 65535", 1, 1, "example.org", 65535},
      {"example.org 0", 0, 0, "", 23},
      {"example.org 65536", 0, 0, "", 23},
      {"example.org 23x", 1, 1, "example.org 23x", 23},
      {"a234567890123456789012345678901234567890123456789012345678901234", 0, 0, "", 23},
      {"a23456789012345678901234567890123456789012345678901234567890123", 1, 1,
       "a23456789012345678901234567890123456789012345678901234567890123", 23},
  };
  TestOnMessageBox([](const ShownMessageBox &) { return IDOK; });
  for (const Case &c : cases) {
    TestClearMessageBoxLog();
    szAutoHostName[0] = 0;
    EXPECT_EQ(TakeCommandLine(c.line), c.taken) << c.line;
    EXPECT_EQ(bAutoConnection, c.auto_connect) << c.line;
    EXPECT_STREQ(szAutoHostName, c.host) << c.line;
    EXPECT_EQ(auto_port_number, c.port) << c.line;
    EXPECT_EQ(TestMessageBoxLog().size(), c.taken ? 0u : 1u) << c.line;
  }
  TestOnMessageBox(nullptr);
}

} // namespace
