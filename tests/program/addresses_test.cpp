// Reaching the host: IPv6 and IPv4 addresses, names with several
// addresses, telnet:// links on the command line and in the open dialog,
// and the ways a connect fails.
#include "harness.h"

#include "screen/screen.h"

#include <string>
#include <vector>

namespace {

// Fixture for sessions whose peers listen on a chosen address. Peers made through ListenOn belong
// to it and stay open until the test is over, so a test never closes them itself.
class AddressSession : public ProgramTest {
protected:
  // The base class goes first: it ends a session the test left open, so the peers are closed only
  // after the program is done with them.
  void TearDown() override {
    ProgramTest::TearDown();
    for (TestPeer *p : peers_)
      TestPeerClose(p);
  }
  // The port is left to the system, and callers read it back with TestPeerPort. A failed listen is
  // noted with EXPECT, because ASSERT cannot be used in a function that returns a value; callers
  // therefore check the result for null before they go on.
  TestPeer *ListenOn(const char *address) {
    TestPeer *p = TestPeerListenOn(address, 0);
    EXPECT_NE(p, nullptr) << address;
    peers_.push_back(p);
    return p;
  }
  // Answers the open dialog with this session name and port.
  void AnswerDialog(const std::string &session, const std::string &port) {
    // The strings are captured by value: the dialog opens later, inside Start, when the parameters
    // of this call are gone.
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
  // The order matters: the refusing address comes first, so pair.test is reached only when the
  // connect goes on to its second address.
  TestHostAddresses("pair.test", {"127.0.0.2", "::1"}); // nothing listens on 127.0.0.2
  struct Case {
    const char *what;
    std::string commandLine; // "PORT" stands for the peer's port
    // Used only when commandLine is empty, as that is what makes the program show its open dialog.
    std::string dialogName, dialogPort;
    // The expected session name: the host alone, without the scheme, the brackets or the port of a
    // link.
    const char *session;
  } cases[] = {
      {"IPv6 address and port", "::1 PORT", "", "", "::1"},
      {"link with an IPv6 address", "telnet://[::1]:PORT/", "", "", "::1"},
      {"name whose first address refuses", "pair.test PORT", "", "", "pair.test"},
      {"link in the dialog, port in its field", "", "telnet://[::1]", "PORT", "::1"},
      {"link in the dialog naming its port", "", "telnet://pair.test:PORT/", "23", "pair.test"},
  };
  // Each round is a whole session with a peer of its own, from start-up to the program's quit.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestPeer *peer = ListenOn("::1");
    ASSERT_NE(peer, nullptr);
    auto withPort = [&](std::string text) {
      size_t at = text.find("PORT");
      return at == std::string::npos ? text : text.replace(at, 4, std::to_string(TestPeerPort(peer)));
    };
    std::string cmd = withPort(c.commandLine);
    // The answer must be in place before Start, which returns only after the dialog has been
    // closed.
    if (cmd.empty())
      AnswerDialog(withPort(c.dialogName), withPort(c.dialogPort));
    ASSERT_EQ(Start(cmd.c_str()), 1);
    ASSERT_NE(con, nullptr);
    EXPECT_STREQ(con->config->sessionName, c.session);
    EXPECT_STREQ(con->config->title, c.session);
    ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(peer, 0); }, 10000));
    ASSERT_EQ(ReceiveFromPeer(peer, kTelnetOpening.size()), kTelnetOpening);
    // The text names the case, so a line shown in an earlier round cannot satisfy the wait.
    std::string line = std::string("reached as ") + c.what;
    std::string output = line + "\r\n";
    TestPeerSend(peer, output.data(), static_cast<int>(output.size()));
    EXPECT_TRUE(WaitLine(line)) << ScreenText();
    EXPECT_TRUE(Boxes().empty());
    // Ended also takes the quit from the queue; left there, it would still be pending when the
    // next round starts.
    SendMessage(hWnd, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_TRUE(Ended());
  }
}

TEST_F(AddressSession, ShellThroughBusyboxTelnetdOnTheIpv6Loopback) {
  int port = StartBusyboxTelnetd("::1");
  std::string link = "telnet://[::1]:" + std::to_string(port);
  ASSERT_EQ(Start(link.c_str()), 1);
  // The script prints its greeting before the shell prompts, and typing waits for the prompt. The
  // prompt is "$ ", but ScreenText cuts trailing blanks, so the line to wait for is "$".
  ASSERT_TRUE(WaitScreen("login program ready")) << ScreenText();
  ASSERT_TRUE(WaitLine("$")) << ScreenText();
  Type("expr 6 + 36\r");
  // The typed line holds no 42, so its echo cannot pass for the answer.
  EXPECT_TRUE(WaitLine("42")) << ScreenText();
  EXPECT_TRUE(Boxes().empty());
}

// A connect that cannot succeed shows its error and ends the program,
// whether it fails at once or after every address was tried.
TEST_F(AddressSession, ConnectFailuresShowTheirErrorAndEnd) {
  // Two refusing addresses, so that the error comes only after the last one has been tried.
  TestHostAddresses("refusing.test", {"127.0.0.2", "127.0.0.3"});
  TestHostAddresses("unusable.test", {"fe80::1"}); // link-local without an interface
  TestHostAddresses("none.test", {});
  // The refusals rest on nothing listening on this port.
  std::string port = std::to_string(TestFreePort());
  struct Case {
    std::string cmd, message;
  } cases[] = {
      {"refusing.test " + port,
       "Error 10061 on Connect\nThe host refusing.test refused the connection on port " + port + "."},
      {"unusable.test " + port,
       "Error 10022 on Connect\nThe address of unusable.test cannot be used for a connection from this system."},
      {"none.test " + port, "Error 11001 on GetHostbyName\nThe name none.test could not be found."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmd);
    // Empties the log so that the count below covers this round only.
    TestClearMessageBoxLog();
    // Start-up itself still gives 1 for each of these hosts. The failure is seen as a box and a
    // quit, so the test waits for the quit.
    ASSERT_EQ(Start(c.cmd.c_str()), 1);
    ASSERT_TRUE(TestPumpUntil([&] { return Ended(); }, 10000)) << "the program goes on";
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, c.message);
    // The whole icon value is compared, since it has two bits and a nonzero test would also accept
    // the error or the question icon.
    EXPECT_EQ(Boxes()[0].type & MB_ICONEXCLAMATION, MB_ICONEXCLAMATION);
    EXPECT_EQ(con, nullptr);
  }
}

// A bad link in the dialog is named in a box and the dialog stays; a link
// in the host list stands for its host when the Backspace byte is chosen.
TEST_F(AddressSession, TheOpenDialogNamesWhatIsWrongWithALink) {
  TestPeer *peer = ListenOn("::1");
  ASSERT_NE(peer, nullptr);
  std::string port = std::to_string(TestPeerPort(peer));
  // The part after the comma is the entry's Backspace choice and must not show up in the dialog's
  // name field.
  WriteIni("[hosts]\nhost0=telnet://[::1]:" + port + "/,delete\n");
  std::string shown;
  bool openAfterBadLink = false;
  TestOnMessageBox([](const ShownMessageBox &) { return IDOK; });
  // Runs inside Start, so it can fill the locals by reference. One run makes two attempts: the
  // link with "/more", which must leave the dialog open, then the link first shown, which opens
  // the session.
  TestOnDialog([&](HWND dlg, const char *) {
    char text[256];
    GetDlgItemText(dlg, IDC_SESSION_NAME, text, sizeof text);
    shown = text;
    SetDlgItemText(dlg, IDC_SESSION_NAME, ("telnet://[::1]:" + port + "/more").c_str());
    TestClickButton(dlg, IDC_OPEN_OK);
    openAfterBadLink = IsWindow(dlg);
    SetDlgItemText(dlg, IDC_SESSION_NAME, shown.c_str());
    TestClickButton(dlg, IDC_OPEN_OK);
  });
  ASSERT_EQ(Start(""), 1);
  EXPECT_EQ(shown, "telnet://[::1]:" + port + "/");
  EXPECT_TRUE(openAfterBadLink);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            "Malformed link telnet://[::1]:" + port + "/more: only :PORT and one / may follow the host");
  ASSERT_NE(con, nullptr);
  EXPECT_STREQ(con->config->sessionName, "::1");
  // The port can only come from the link, as the handler leaves the Port field alone. The cast
  // makes a port above 32767 compare equal even if the record holds it as a signed 16-bit value.
  EXPECT_EQ(static_cast<uint16_t>(con->port_number), TestPeerPort(peer));
  // The entry's "delete" gives 127, although the entry is spelled as a link and the session is
  // named ::1.
  EXPECT_EQ(con->backspace, 127);
  ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(peer, 0); }, 10000));
  EXPECT_EQ(ReceiveFromPeer(peer, kTelnetOpening.size()), kTelnetOpening);
}

// Calls TakeCommandLine alone, with no session, and checks the globals it leaves for start-up.
TEST(CommandLine, TelnetLinks) {
  const std::string longHost(AUTO_HOST_NAME_SIZE, 'h');
  // A port counts by its value, not its digits: 02323 gives 2323 and 0000023 gives 23, but 00000
  // is 0 and is turned down. Hosts keep their upper and lower case.
  struct Case {
    std::string line;
    const char *host; // null: malformed
    // Compared only for accepted lines; problem is compared only for malformed ones.
    int port;
    const char *problem;
  } cases[] = {
      {"telnet://example.org", "example.org", 23, ""},
      {"telnet://example.org/", "example.org", 23, ""},
      {"  telnet://example.org:2323  ", "example.org", 2323, ""},
      {"TELNET://Example.org:02323/", "Example.org", 2323, ""},
      {"telnet://192.0.2.7:65535", "192.0.2.7", 65535, ""},
      {"telnet://[::1]:2323/", "::1", 2323, ""},
      {"telnet://[2001:DB8::7]", "2001:DB8::7", 23, ""},
      {"telnet://[::ffff:192.0.2.7]:23", "::ffff:192.0.2.7", 23, ""},
      {"::1 2323", "::1", 2323, ""},
      {"telnet://", nullptr, 0, "it names no host"},
      {"telnet://:23", nullptr, 0, "it names no host"},
      {"telnet://[]", nullptr, 0, "only an IPv6 address goes in [ ]"},
      {"telnet://example.org:", nullptr, 0, "no port after the colon"},
      {"telnet://example.org:/", nullptr, 0, "no port after the colon"},
      {"telnet://example.org:0", nullptr, 0, "the port must be a number from 1 to 65535"},
      {"telnet://example.org:65536", nullptr, 0, "the port must be a number from 1 to 65535"},
      {"telnet://example.org:0000023", "example.org", 23, ""},
      {"telnet://example.org:00000", nullptr, 0, "the port must be a number from 1 to 65535"},
      {"telnet://example.org:23x", nullptr, 0, "the port must be a number from 1 to 65535"},
      {"telnet://example.org:-1", nullptr, 0, "the port must be a number from 1 to 65535"},
      {"telnet://::1", nullptr, 0, "an IPv6 address goes in brackets, as in telnet://[::1]:23"},
      {"telnet://2001:db8::7:23", nullptr, 0, "an IPv6 address goes in brackets, as in telnet://[::1]:23"},
      {"telnet://[::1:23", nullptr, 0, "the IPv6 address has no closing ]"},
      {"telnet://[example.org]:23", nullptr, 0, "only an IPv6 address goes in [ ]"},
      {"telnet://[::1]23", nullptr, 0, "only :PORT and one / may follow the host"},
      {"telnet://example.org/path", nullptr, 0, "only :PORT and one / may follow the host"},
      {"telnet://example.org//", nullptr, 0, "only :PORT and one / may follow the host"},
      {"telnet://example.org?x", nullptr, 0, "only :PORT and one / may follow the host"},
      {"telnet://user@example.org", nullptr, 0, "a user name before @ is not supported"},
      {"telnet://example.org 2323", nullptr, 0, "a link holds no blanks or control characters"},
      {"telnet://exa\tmple.org", nullptr, 0, "a link holds no blanks or control characters"},
      {"ssh://example.org", nullptr, 0, "only telnet:// links can be opened"},
      {"telnets://example.org", nullptr, 0, "only telnet:// links can be opened"},
      {"telnet://" + longHost, nullptr, 0, "the host name is too long"},
  };
  TestOnMessageBox([](const ShownMessageBox &) { return IDOK; });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    TestClearMessageBoxLog();
    // Only the name is reset here. The first malformed row follows "::1 2323", which set
    // bAutoConnection to 1, so TakeCommandLine has to clear that flag itself.
    szAutoHostName[0] = 0;
    EXPECT_EQ(TakeCommandLine(c.line.c_str()), c.host ? 1 : 0);
    EXPECT_EQ(bAutoConnection, c.host ? 1 : 0);
    EXPECT_STREQ(szAutoHostName, c.host ? c.host : "");
    if (c.host) {
      EXPECT_EQ(auto_port_number, c.port);
      EXPECT_TRUE(TestMessageBoxLog().empty());
      continue;
    }
    ASSERT_EQ(TestMessageBoxLog().size(), 1u);
    std::string link = c.line.substr(c.line.find_first_not_of(' '));
    // The box quotes no more than the first 60 characters of the link, which cuts a very long one.
    EXPECT_EQ(TestMessageBoxLog()[0].text, "Malformed link " + link.substr(0, 60) + ": " + c.problem);
  }
  // There is no ProgramTest fixture here to remove the handler, so the test does it.
  TestOnMessageBox(nullptr);
}

} // namespace
