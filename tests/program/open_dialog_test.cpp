// The open dialog as a person uses it: what it shows from the host list and
// the connection record, what its controls change, and reopening.
#include "harness.h"

#include "screen/screen.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What an open dialog showed. The window is gone when the test makes its checks, so everything is
// copied out.
struct DialogSeen {
  std::string templateName, caption, session, port;
  std::vector<std::string> list;
  UINT ssl = 0, sslOnly = 0, debug = 0;
};

// To be called from a dialog handler, while the window exists. It only reads, so a handler can
// look first and then change the controls.
DialogSeen look_at(HWND dlg, const char *templateName) {
  DialogSeen seen;
  seen.templateName = templateName;
  // Shared by all the reads below, each copied out before the next. CB_GETLBTEXT is given no size,
  // so a list entry has to fit in here with its final zero.
  char text[256];
  GetWindowText(dlg, text, sizeof text);
  seen.caption = text;
  GetDlgItemText(dlg, IDC_SESSION_NAME, text, sizeof text);
  seen.session = text;
  GetDlgItemText(dlg, IDC_PORT, text, sizeof text);
  seen.port = text;
  // A negative count, which is how a combo box reports an error, leaves the list empty.
  int count = static_cast<int>(SendDlgItemMessage(dlg, IDC_SESSION_NAME, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; i++) {
    SendDlgItemMessage(dlg, IDC_SESSION_NAME, CB_GETLBTEXT, static_cast<WPARAM>(i), BufferParam(text));
    seen.list.push_back(text);
  }
  seen.ssl = IsDlgButtonChecked(dlg, IDC_SSL);
  seen.sslOnly = IsDlgButtonChecked(dlg, IDC_SSL_ONLY);
  seen.debug = IsDlgButtonChecked(dlg, IDC_DEBUG);
  return seen;
}

// Fixture for tests that need one or more peers on loopback; it closes them after the base class
// has ended the session.
class OpenDialog : public ProgramTest {
protected:
  void TearDown() override {
    ProgramTest::TearDown();
    for (TestPeer *p : peers_)
      TestPeerClose(p);
  }
  TestPeer *Listen() {
    peers_.push_back(TestPeerListen());
    return peers_.back();
  }
  std::vector<TestPeer *> peers_;
};

// The first host fills the name field and only the others are in the list; the choice after each
// comma is not shown.
TEST_F(OpenDialog, ShowsTheHostListAndTheFreshRecordAndCancelEndsStartUp) {
  WriteIni("[hosts]\nhost0=alpha,delete\nhost1=beta,backspace\nhost2=gamma\n");
  DialogSeen seen;
  TestOnDialog([&](HWND dlg, const char *name) {
    seen = look_at(dlg, name);
    TestClickButton(dlg, IDC_OPEN_CANCEL);
  });
  EXPECT_EQ(Start(""), 0) << "a cancelled first open ends the program";
  EXPECT_EQ(seen.templateName, "OPENTELNETDLG");
  EXPECT_EQ(seen.caption, "Open New Telnet Connection");
  EXPECT_EQ(seen.session, "alpha");
  EXPECT_EQ(seen.list, (std::vector<std::string>{"beta", "gamma"}));
  EXPECT_EQ(seen.port, "23");
  EXPECT_EQ(seen.ssl, 1u);
  EXPECT_EQ(seen.sslOnly, 0u);
  EXPECT_EQ(seen.debug, 0u) << "tracing is off, so the Debug box starts clear";
}

TEST_F(OpenDialog, AGapInTheHostKeysEndsTheList) {
  WriteIni("[hosts]\nhost0=alpha\nhost2=gamma\n");
  DialogSeen seen;
  // The handler clicks nothing, and an unanswered dialog is expected to end the start-up as Cancel
  // does.
  TestOnDialog([&](HWND dlg, const char *name) { seen = look_at(dlg, name); });
  EXPECT_EQ(Start(""), 0);
  EXPECT_EQ(seen.session, "alpha");
  EXPECT_TRUE(seen.list.empty());
}

TEST_F(OpenDialog, OkNeedsASessionNameAndTakesThePortAndSwitches) {
  TestPeer *peer = Listen();
  std::string port = std::to_string(TestPeerPort(peer));
  int round = 0;
  // The first OK meets an empty name, as the settings file holds no hosts. It shows a box and
  // leaves the dialog open, so the same run of the handler can fill the fields and press OK again.
  TestOnDialog([&](HWND dlg, const char *) {
    TestClickButton(dlg, IDC_OPEN_OK); // no name yet
    round++;
    SetDlgItemText(dlg, IDC_SESSION_NAME, "127.0.0.1");
    SetDlgItemText(dlg, IDC_PORT, port.c_str());
    TestClickButton(dlg, IDC_SSL); // clears it
    TestClickButton(dlg, IDC_OPEN_OK);
  });
  ASSERT_EQ(Start(""), 1);
  // One run of the handler shows that the dialog stayed open after the box and was not opened a
  // second time.
  EXPECT_EQ(round, 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "You must enter a session name!");
  ASSERT_NE(con, nullptr);
  EXPECT_STREQ(con->config->sessionName, "127.0.0.1");
  EXPECT_STREQ(con->config->title, "127.0.0.1");
  EXPECT_EQ(static_cast<uint16_t>(con->port_number), TestPeerPort(peer));
  // The fresh dialog has SSL ticked, so the single click turned it off, and no SSL object is made
  // for the session.
  EXPECT_EQ(con->ssl_enabled, 0);
  EXPECT_EQ(con->ssl_con, nullptr);
  EXPECT_TRUE(PollUntil([&] { return TestPeerAccept(peer, 0); }, 10000));
  char title[128];
  GetWindowText(screenWnd_, title, sizeof title);
  EXPECT_STREQ(title, "127.0.0.1");
}

// One test in three steps on one screen: a cancelled reopen, a reopen to another host, and a
// reopen that fails. Each step builds on the state the one before it left.
TEST_F(OpenDialog, ReopenClosesTheSessionAndReusesTheScreen) {
  TestPeer *first = Listen();
  TestPeer *second = Listen();
  std::string cmd = "127.0.0.1 " + std::to_string(TestPeerPort(first));
  ASSERT_EQ(Start(cmd.c_str()), 1);
  ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(first, 0); }, 10000));
  // 21 is the length of the text with its CR LF: 19 characters and 2.
  TestPeerSend(first, "from the first host\r\n", 21);
  ASSERT_TRUE(WaitLine("from the first host"));

  // Reopen, but untick SSL and cancel: the session goes on, SSL now off.
  TestOnDialog([&](HWND dlg, const char *) {
    TestClickButton(dlg, IDC_SSL);
    TestClickButton(dlg, IDC_OPEN_CANCEL);
  });
  TestChooseMenuItem(screenWnd_, IDM_OPEN);
  ASSERT_NE(con, nullptr);
  EXPECT_EQ(con->ssl_enabled, 0);
  EXPECT_NE(con->socket, INVALID_SOCKET);
  EXPECT_FALSE(ScreenHas("[Connection closed]"));

  // Reopen for real, to the second host, on the same screen.
  std::string port = std::to_string(TestPeerPort(second));
  // Before it types anything, this handler checks that the dialog starts from the running session:
  // the first peer's port, and SSL still off from the cancelled dialog.
  TestOnDialog([&](HWND dlg, const char *) {
    char shown[16];
    GetDlgItemText(dlg, IDC_PORT, shown, sizeof shown);
    EXPECT_EQ(std::string(shown), std::to_string(TestPeerPort(first)));
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_SSL), 0u);
    SetDlgItemText(dlg, IDC_SESSION_NAME, "127.0.0.1");
    SetDlgItemText(dlg, IDC_PORT, port.c_str());
    TestClickButton(dlg, IDC_OPEN_OK);
  });
  // SendMessage comes back only after the dialog has been answered, so con is already the new
  // session's record below.
  SendMessage(hWnd, WM_REOPEN, 0, 0);
  ASSERT_NE(con, nullptr);
  EXPECT_EQ(static_cast<uint16_t>(con->port_number), TestPeerPort(second));
  // The same handles as before: only the connection was replaced.
  EXPECT_EQ(con->hScreen, hScreen_);
  EXPECT_EQ(con->hScreenWnd, screenWnd_);
  EXPECT_TRUE(ScreenHas("[Connection closed]")) << ScreenText();
  EXPECT_TRUE(ScreenHasLine("from the first host")) << "the screen keeps what it showed";
  char buf[16];
  // A negative result means the connection has ended. Bytes the program sent earlier are read
  // first, so it may take several calls.
  EXPECT_TRUE(PollUntil([&] { return TestPeerRecv(first, buf, sizeof buf, 10) < 0; }, 10000))
      << "the first host sees its connection end";
  ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(second, 0); }, 10000));
  TestPeerSend(second, "from the second host\r\n", 22);
  ASSERT_TRUE(WaitLine("from the second host")) << ScreenText();

  // A port of letters gives port 0, which cannot be reached: that session
  // fails, the dialog comes back with what was typed, and its Cancel ends
  // the program, as no session is left.
  int dialogs = 0;
  DialogSeen again;
  TestOnDialog([&](HWND dlg, const char *name) {
    // The second dialog is the one offered after the failure: it is recorded and cancelled, while
    // the first falls through to the bad port.
    if (++dialogs == 2) {
      again = look_at(dlg, name);
      TestClickButton(dlg, IDC_OPEN_CANCEL);
      return;
    }
    SetDlgItemText(dlg, IDC_SESSION_NAME, "127.0.0.1");
    SetDlgItemText(dlg, IDC_PORT, "abc");
    TestClickButton(dlg, IDC_OPEN_OK);
  });
  TestOnMessageBox([](const ShownMessageBox &) { return IDOK; });
  SendMessage(hWnd, WM_COMMAND, IDM_OPEN, 0);
  // The record still exists here with port 0. The failure comes while messages are pumped, and con
  // turns null once the second dialog has been cancelled.
  ASSERT_NE(con, nullptr);
  EXPECT_EQ(static_cast<uint16_t>(con->port_number), 0);
  ASSERT_TRUE(TestPumpUntil([&] { return con == nullptr; }, 10000));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Error 10061 on Connect\nPort 0 cannot be connected to: the Port field needs a number "
                             "from 1 to 65535.");
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(again.session, "127.0.0.1");
  // The field shows the typed letters again and not the 0 they were read as.
  EXPECT_EQ(again.port, "abc");
  EXPECT_TRUE(Ended());
}

// A host or port mistyped in File > Open: after the error box the dialog
// comes back with what was typed, and a corrected entry opens the session.
TEST_F(OpenDialog, AFailedReopenOffersTheDialogAgain) {
  int port = StartBusyboxTelnetd();
  std::string cmd = "127.0.0.1 " + std::to_string(port);
  ASSERT_EQ(Start(cmd.c_str()), 1);
  // The first shell must have shown its greeting and prompt by now, because since_login tells the
  // two shells apart by counting from the first greeting.
  ASSERT_TRUE(WaitLine("$")) << ScreenText();

  const std::string wrongPort = std::to_string(TestFreePort());
  // What to enter in one round of the dialog.
  struct Entry {
    std::string session, port;
    bool sslOnly;
  };
  // One entry per dialog, in order. The first three fail in different ways and the fourth works,
  // which gives four dialogs and three boxes.
  std::vector<Entry> entries = {
      {"no-such-host.invalid", std::to_string(port), false}, // the dialog again: fix the name, tick SSL Only
      {"127.0.0.1", wrongPort, true},                        // the dialog again: fix the port
      {"127.0.0.1", std::to_string(port), true},             // no TLS there: the dialog again, clear SSL Only
      {"127.0.0.1", std::to_string(port), false},
  };
  std::vector<DialogSeen> seen;
  TestOnDialog([&](HWND dlg, const char *name) {
    seen.push_back(look_at(dlg, name));
    // The look is stored first, so the first dialog has size 1 and takes entry 0. A fifth dialog
    // would reuse the last entry, but it gets Cancel below, so the test cannot go round for ever.
    const Entry &e = entries[std::min(seen.size(), entries.size()) - 1];
    SetDlgItemText(dlg, IDC_SESSION_NAME, e.session.c_str());
    SetDlgItemText(dlg, IDC_PORT, e.port.c_str());
    // A click toggles the box, so it is clicked only when it differs from the entry. The second
    // dialog needs a click to tick it, the third shows it ticked already, and the fourth needs a
    // click to clear it.
    if ((IsDlgButtonChecked(dlg, IDC_SSL_ONLY) != 0) != e.sslOnly)
      TestClickButton(dlg, IDC_SSL_ONLY);
    TestClickButton(dlg, seen.size() > entries.size() ? IDC_OPEN_CANCEL : IDC_OPEN_OK);
  });
  TestOnMessageBox([](const ShownMessageBox &) { return IDOK; });
  TestChooseMenuItem(screenWnd_, IDM_OPEN);
  // What the screen shows since the corrected session's shell started: the
  // second shell of the test.
  auto since_login = [&] {
    std::string text = ScreenText();
    size_t first = text.find("login program ready");
    size_t at = text.rfind("login program ready");
    // With one greeting on the screen both searches give the same place and the result is empty;
    // only a second greeting starts the text.
    return at == first ? std::string() : text.substr(at);
  };
  // The fourth dialog being seen only means that the last entry was made; the prompt of the new
  // shell is waited for separately.
  ASSERT_TRUE(TestPumpUntil([&] { return seen.size() == entries.size(); }, 20000)) << seen.size();
  ASSERT_TRUE(TestPumpUntil([&] { return since_login().find("\n$") != std::string::npos; }, 10000)) << ScreenText();
  ASSERT_NE(con, nullptr);
  // None of the failed attempts may have posted the program's quit.
  EXPECT_FALSE(Ended());
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].text, "Error 11001 on GetHostbyName\nThe name no-such-host.invalid could not be found.");
  EXPECT_EQ(Boxes()[1].text,
            "Error 10061 on Connect\nThe host 127.0.0.1 refused the connection on port " + wrongPort + ".");
  // Only the name of the failing call is checked, not the rest of the message.
  EXPECT_NE(Boxes()[2].text.find("SSL_connect"), std::string::npos) << Boxes()[2].text;
  // Each dialog after the first must show what the one before it was given: seen[1] goes with
  // entries[0], seen[2] with entries[1] and seen[3] with entries[2].
  EXPECT_EQ(seen[1].session, "no-such-host.invalid");
  EXPECT_EQ(seen[1].port, std::to_string(port));
  EXPECT_EQ(seen[1].sslOnly, 0u);
  EXPECT_EQ(seen[2].session, "127.0.0.1");
  EXPECT_EQ(seen[2].port, wrongPort);
  EXPECT_EQ(seen[2].sslOnly, 1u);
  EXPECT_EQ(seen[3].port, std::to_string(port));
  EXPECT_EQ(seen[3].sslOnly, 1u);
  EXPECT_EQ(seen[3].list, seen[0].list) << "the host list is offered as before";
  const std::string text = ScreenText();
  EXPECT_EQ(text.find("[Connection closed]"), text.rfind("[Connection closed]"))
      << "only the first session's close is noted, not the failed attempts\n"
      << text;

  // The corrected session works, in the same window.
  EXPECT_EQ(con->hScreenWnd, screenWnd_);
  Type("expr 6 + 36\r");
  // Searched for as a whole line after the second greeting, so neither the echo of the command nor
  // the first session's text can match.
  ASSERT_TRUE(TestPumpUntil([&] { return since_login().find("\n42\n") != std::string::npos; }, 10000)) << ScreenText();
  char title[64];
  GetWindowText(screenWnd_, title, sizeof title);
  EXPECT_STREQ(title, "127.0.0.1");
}

// The title and the Backspace choice of the menu follow the session that
// is open, not the one the screen was made for.
TEST_F(OpenDialog, AReopenedSessionHasItsOwnTitleAndBackspaceChoice) {
  WriteIni("[hosts]\nhost0=alpha\nhost1=localhost,delete\n");
  TestPeer *first = Listen();
  TestPeer *second = Listen();
  std::string cmd = "localhost " + std::to_string(TestPeerPort(first));
  ASSERT_EQ(Start(cmd.c_str()), 1);
  ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(first, 0); }, 10000));
  // The window title and which of the two Backspace items in the menu is checked.
  struct Look {
    std::string title;
    bool backspace, del;
  };
  auto look = [&] {
    Look l;
    char title[128];
    GetWindowText(screenWnd_, title, sizeof title);
    l.title = title;
    // Filled by the calls below but not looked at.
    bool enabled;
    EXPECT_TRUE(TestMenuItemLook(screenWnd_, IDM_BACKSPACE, &l.backspace, &enabled));
    EXPECT_TRUE(TestMenuItemLook(screenWnd_, IDM_DELETE, &l.del, &enabled));
    return l;
  };
  // The byte the Backspace key puts on the wire, as the peer receives it.
  auto backspaceByte = [&](TestPeer *peer) {
    char junk[64];
    // Reads until nothing has come for 50 ms, so that the telnet opening is not taken for the
    // key's byte.
    while (TestPeerRecv(peer, junk, sizeof junk, 50) > 0) {
    }
    TestKeyPress(screenWnd_, VK_BACK, "\b", 0);
    // Stays 0 when nothing arrives in time, which matches neither 8 nor 127.
    char byte = 0;
    PollUntil([&] { return TestPeerRecv(peer, &byte, 1, 10) == 1; }, 10000);
    return static_cast<int>(byte);
  };
  Look l = look();
  EXPECT_EQ(l.title, "localhost");
  EXPECT_FALSE(l.backspace);
  EXPECT_TRUE(l.del);
  // 127 is the DEL byte, as the list asks for localhost.
  EXPECT_EQ(backspaceByte(first), 127);

  std::string port = std::to_string(TestPeerPort(second));
  TestOnDialog([&](HWND dlg, const char *) {
    SetDlgItemText(dlg, IDC_SESSION_NAME, "127.0.0.1");
    SetDlgItemText(dlg, IDC_PORT, port.c_str());
    TestClickButton(dlg, IDC_OPEN_OK);
  });
  TestChooseMenuItem(screenWnd_, IDM_OPEN);
  ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(second, 0); }, 10000));
  // Looks again at the same window: the title and the checked item must have changed with the
  // session.
  l = look();
  EXPECT_EQ(l.title, "127.0.0.1");
  EXPECT_STREQ(con->config->title, "127.0.0.1");
  EXPECT_TRUE(l.backspace);
  EXPECT_FALSE(l.del);
  // 8 is the BS byte, the default for a host without an entry, so the first session's choice was
  // not carried over.
  EXPECT_EQ(backspaceByte(second), 8);
}

TEST_F(OpenDialog, AboutBoxShowsTheVersion) {
  // The session is opened to have a screen window whose menu can be used; nothing is sent through
  // it.
  TestPeer *peer = Listen();
  std::string cmd = "127.0.0.1 " + std::to_string(TestPeerPort(peer));
  ASSERT_EQ(Start(cmd.c_str()), 1);
  std::string name, version;
  // The texts are copied while the box is open and compared after OK has closed it.
  TestOnDialog([&](HWND dlg, const char *templateName) {
    name = templateName;
    char text[64];
    GetDlgItemText(dlg, IDC_ABOUT_VERSION, text, sizeof text);
    version = text;
    TestClickButton(dlg, IDOK);
  });
  TestChooseMenuItem(screenWnd_, IDM_ABOUT);
  EXPECT_EQ(name, "ABOUTBOX");
  // Compared as a whole, so this line has to change together with the program's version.
  EXPECT_EQ(version, "Version v0.2");
}

} // namespace
