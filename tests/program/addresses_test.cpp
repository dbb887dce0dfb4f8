// Reaching the host: IPv6 and IPv4 addresses, names with several
// addresses, and the ways a connect fails.
#include "harness.h"

#include "screen/screen.h"

#include <string>
#include <vector>

namespace {

class AddressSession : public ProgramTest {
protected:
  void TearDown() override {
    ProgramTest::TearDown();
    for (TestPeer *p : peers_)
      TestPeerClose(p);
  }
  TestPeer *ListenOn(const char *address) {
    TestPeer *p = TestPeerListenOn(address, 0);
    EXPECT_NE(p, nullptr) << address;
    peers_.push_back(p);
    return p;
  }
  // Answers the open dialog with this session name and port.
  void AnswerDialog(const std::string &session, const std::string &port) {
    TestOnDialog([=](HWND dlg, const char *) {
      SetDlgItemText(dlg, IDC_SESSION_NAME, session.c_str());
      SetDlgItemText(dlg, IDC_PORT, port.c_str());
      TestClickButton(dlg, IDC_OPEN_OK);
    });
  }
  std::vector<TestPeer *> peers_;
};

// Each way of naming a host on ::1 reaches it; the session keeps the name
// as typed, not the address that answered.
TEST_F(AddressSession, TheHostIsReachedHoweverItIsNamed) {
  TestHostAddresses("pair.test", {"127.0.0.2", "::1"}); // nothing listens on 127.0.0.2
  struct Case {
    const char *what;
    std::string commandLine; // "PORT" stands for the peer's port
    std::string dialogName, dialogPort;
    const char *session;
  } cases[] = {
      {"IPv6 address and port", "::1 PORT", "", "", "::1"},
      {"name whose first address refuses", "pair.test PORT", "", "", "pair.test"},
      {"IPv6 address in the dialog", "", "::1", "PORT", "::1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestPeer *peer = ListenOn("::1");
    ASSERT_NE(peer, nullptr);
    auto withPort = [&](std::string text) {
      size_t at = text.find("PORT");
      return at == std::string::npos ? text : text.replace(at, 4, std::to_string(TestPeerPort(peer)));
    };
    std::string cmd = withPort(c.commandLine);
    if (cmd.empty())
      AnswerDialog(withPort(c.dialogName), withPort(c.dialogPort));
    ASSERT_EQ(Start(cmd.c_str()), 1);
    ASSERT_NE(con, nullptr);
    EXPECT_STREQ(con->config->sessionName, c.session);
    EXPECT_STREQ(con->config->title, c.session);
    ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(peer, 0); }, 10000));
    ASSERT_EQ(ReceiveFromPeer(peer, kTelnetOpening.size()), kTelnetOpening);
    std::string line = std::string("reached as ") + c.what;
    std::string output = line + "\r\n";
    TestPeerSend(peer, output.data(), static_cast<int>(output.size()));
    EXPECT_TRUE(WaitLine(line)) << ScreenText();
    EXPECT_TRUE(Boxes().empty());
    SendMessage(hWnd, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_TRUE(Ended());
  }
}

TEST_F(AddressSession, ShellThroughBusyboxTelnetdOnTheIpv6Loopback) {
  int port = StartBusyboxTelnetd("::1");
  std::string cmd = "::1 " + std::to_string(port);
  ASSERT_EQ(Start(cmd.c_str()), 1);
  ASSERT_TRUE(WaitScreen("login program ready")) << ScreenText();
  ASSERT_TRUE(WaitLine("$")) << ScreenText();
  Type("expr 6 + 36\r");
  EXPECT_TRUE(WaitLine("42")) << ScreenText();
  EXPECT_TRUE(Boxes().empty());
}

// A connect that cannot succeed shows its error and ends the program,
// whether it fails at once or after every address was tried.
TEST_F(AddressSession, ConnectFailuresShowTheirErrorAndEnd) {
  TestHostAddresses("refusing.test", {"127.0.0.2", "127.0.0.3"});
  TestHostAddresses("unusable.test", {"fe80::1"}); // link-local without an interface
  TestHostAddresses("none.test", {});
  std::string port = std::to_string(TestFreePort());
  struct Case {
    std::string cmd, message;
  } cases[] = {
      {"refusing.test " + port, "Error 10061 on Connect"},
      {"unusable.test " + port, "Error 10022 on Connect"},
      {"none.test " + port, "Error 11001 on GetHostbyName"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmd);
    TestClearMessageBoxLog();
    ASSERT_EQ(Start(c.cmd.c_str()), 1);
    ASSERT_TRUE(TestPumpUntil([&] { return Ended(); }, 10000)) << "the program goes on";
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, c.message);
    EXPECT_EQ(Boxes()[0].type & MB_ICONEXCLAMATION, MB_ICONEXCLAMATION);
    EXPECT_EQ(con, nullptr);
  }
}

} // namespace
