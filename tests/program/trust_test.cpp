// Sessions against scripted hostile hosts: nothing the user sends is lost
// while the host does not read, plain bytes cannot ride in behind the TLS
// start, and a TLS session that breaks ends on the screen.
#include "harness.h"

#include "screen/screen.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr unsigned char IAC_BYTE = 255, SB_BYTE = 250, SE_BYTE = 240;

std::string ReadWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The data bytes of a telnet stream, and the count of each three-byte
// command seen in it.
struct Telnet {
  std::string data;
  std::map<std::string, int> commands;
};

Telnet SplitTelnet(const std::string &stream) {
  Telnet t;
  for (size_t i = 0; i < stream.size(); i++) {
    auto ch = static_cast<unsigned char>(stream[i]);
    if (ch != IAC_BYTE) {
      t.data += stream[i];
      continue;
    }
    if (i + 1 >= stream.size())
      break; // a command still on its way, read before its end arrived
    auto command = static_cast<unsigned char>(stream[i + 1]);
    if (command == IAC_BYTE) {
      t.data += stream[++i];
    } else if (command == SB_BYTE) {
      size_t end = stream.find(std::string{static_cast<char>(IAC_BYTE), static_cast<char>(SE_BYTE)}, i);
      t.commands[stream.substr(i, 3)]++;
      i = end == std::string::npos ? stream.size() : end + 1;
    } else {
      t.commands[stream.substr(i, 3)]++;
      i += 2;
    }
  }
  return t;
}

class TrustTest : public ProgramTest {
protected:
  // Starts the scripted host in the given mode; its port.
  int Host(const std::string &mode, const std::vector<std::string> &extra = {}) {
    return ServeOnFreePort(
        [&](const std::string &port) {
          std::vector<std::string> argv = {"/usr/bin/python3", VARN_SOURCE_DIR "/tests/program/hostile_server.py", mode,
                                           port, Path("received")};
          argv.insert(argv.end(), extra.begin(), extra.end());
          return argv;
        },
        "host.log");
  }
  std::vector<std::string> CertArgs() {
    TestCert ca;
    MakeCa(&ca);
    TestCert server;
    MakeServerCert(&server, &ca, "localhost", "");
    WriteFile("server.pem", server.certPem);
    WriteFile("server.key", server.keyPem);
    WriteFile("ca.pem", ca.certPem);
    WriteIni("[varn]\nssl_ca_file=" + Path("ca.pem") + "\n");
    return {Path("server.pem"), Path("server.key")};
  }
  void Paste(const std::string &text) {
    HGLOBAL h = GlobalAlloc(GHND, text.size() + 1);
    std::memcpy(GlobalLock(h), text.data(), text.size());
    GlobalUnlock(h);
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, h);
    CloseClipboard();
    TestChooseMenuItem(screenWnd_, IDM_PASTE);
    // The main window has taken the paste once no paste message waits.
    ASSERT_TRUE(TestPumpUntil(
        [] {
          MSG msg;
          return !PeekMessage(&msg, hWnd, WM_SCREENPASTE, WM_SCREENPASTE, PM_NOREMOVE);
        },
        30000));
  }
  std::string Title() const {
    char title[256];
    GetWindowText(screenWnd_, title, sizeof title);
    return title;
  }
  std::string Received() { return ReadWhole(Path("received")); }
};

// A host that reads nothing through a 4 KB receive buffer until it is let
// go, while it sends 100 000 requests: every answer and every pasted or
// typed byte arrives, in order, and the title shows the paste going out.
TEST_F(TrustTest, NothingSentIsLostWhileTheHostDoesNotRead) {
  int port = Host("flow");
  ASSERT_EQ(Start(("127.0.0.1 " + std::to_string(port)).c_str()), 1);
  ASSERT_TRUE(TestPumpUntil([] { return con->socket != INVALID_SOCKET && con->write_pending == 0; }, 5000));
  TestPump(200);

  std::string paste;
  for (int line = 0; paste.size() < (8u << 20); line++)
    paste += "line " + std::to_string(line) + " of a long paste, with text to fill it out\r";
  ASSERT_NO_FATAL_FAILURE(Paste(paste));
  ASSERT_NE(con, nullptr) << (Boxes().empty() ? ScreenText() : Boxes()[0].text);
  EXPECT_GT(NETQUEUED(con), 80u * 24) << "the paste did not have to wait";
  EXPECT_NE(Title().find(" - pasting "), std::string::npos) << Title();
  Type("ZZ");
  TestPump(300);
  WriteFile("received.go", "");

  const size_t answers = 100000;
  ASSERT_TRUE(PollUntil(
      [&] {
        Telnet t = SplitTelnet(Received());
        return t.data.size() >= paste.size() + 2 && t.commands["\xff\xfb\x06"] >= static_cast<int>(answers);
      },
      60000))
      << "received " << Received().size() << " bytes";
  Telnet t = SplitTelnet(Received());
  EXPECT_TRUE(t.data == paste + "ZZ") << "paste lost, cut or out of order: " << t.data.size() << " of "
                                      << paste.size() + 2 << " bytes";
  EXPECT_EQ(t.commands["\xff\xfb\x06"], static_cast<int>(answers)) << "every DO TIMING-MARK is answered once";
  ASSERT_TRUE(TestPumpUntil([&] { return Title().find("pasting") == std::string::npos; }, 5000)) << Title();
  EXPECT_EQ(Title(), "127.0.0.1");
  EXPECT_TRUE(Boxes().empty());
}

// A paste that would leave more than the bound waiting is refused whole.
TEST_F(TrustTest, APasteBeyondTheBoundIsRefusedWhole) {
  int port = Host("flow");
  ASSERT_EQ(Start(("127.0.0.1 " + std::to_string(port)).c_str()), 1);
  ASSERT_TRUE(TestPumpUntil([] { return con->socket != INVALID_SOCKET && con->write_pending == 0; }, 5000));
  TestOnMessageBox([](const ShownMessageBox &) { return IDOK; });
  ASSERT_NO_FATAL_FAILURE(Paste(std::string(WRITE_QUEUE_LIMIT + 1, 'x')));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find("Nothing of it was sent"), std::string::npos) << Boxes()[0].text;
  EXPECT_LT(NETQUEUED(con), 1024u);
  WriteFile("received.go", "");
  TestPump(1000);
  EXPECT_EQ(SplitTelnet(Received()).data, "") << "no byte of a refused paste leaves";
}

// A paste still going out when its session ends (the host closes, or the
// user opens again) leaves the title: what waited of it was dropped.
TEST_F(TrustTest, ThePastesShareLeavesTheTitleWithItsSession) {
  for (bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "open again" : "host closes");
    TestPeer *peer = TestPeerListen(16384);
    ASSERT_NE(peer, nullptr);
    if (!con)
      ASSERT_EQ(Start(("127.0.0.1 " + std::to_string(TestPeerPort(peer))).c_str()), 1);
    else {
      con->port_number = static_cast<int16_t>(TestPeerPort(peer));
      bAutoConnection = 1;
      std::snprintf(szAutoHostName, sizeof szAutoHostName, "127.0.0.1");
      SendMessage(hWnd, WM_REOPEN, 0, 0);
    }
    ASSERT_TRUE(TestPeerAccept(peer, 5000));
    char opening[9];
    ASSERT_EQ(TestPeerRecv(peer, opening, sizeof opening, 5000), 9);
    TestSetSendBuffer(con->socket, 16384);
    ASSERT_NO_FATAL_FAILURE(Paste(std::string(1u << 20, 'p')));
    ASSERT_NE(Title().find(" - pasting "), std::string::npos) << Title();
    if (reopen) {
      TestPeer *next = TestPeerListen();
      con->port_number = static_cast<int16_t>(TestPeerPort(next));
      bAutoConnection = 1;
      SendMessage(hWnd, WM_REOPEN, 0, 0);
      ASSERT_TRUE(TestPeerAccept(next, 5000));
      EXPECT_EQ(Title(), "127.0.0.1");
      TestPeerClose(next);
    } else {
      TestPeerClose(peer);
      peer = nullptr;
      ASSERT_TRUE(TestPumpUntil([] { return con->socket == INVALID_SOCKET; }, 5000));
      EXPECT_EQ(Title(), "127.0.0.1");
    }
    if (peer)
      TestPeerClose(peer);
    TestPump(50);
  }
}

// Plain bytes behind REPLY ACCEPT, in the same read, are dropped; inside
// TLS a REJECT, a second ACCEPT and a SEND change nothing on the screen.
TEST_F(TrustTest, NothingRidesInBehindTheTlsStartAndTheExchangeStaysSettled) {
  int port = Host("accept", CertArgs());
  ASSERT_EQ(Start(("localhost " + std::to_string(port)).c_str()), 1);
  ASSERT_TRUE(WaitScreen("after the exchange")) << ScreenText();
  std::string screen = ScreenText();
  EXPECT_EQ(screen.find("INJECTED"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[SSL starting]"), std::string::npos) << "the notice was not erased: " << screen;
  EXPECT_EQ(screen.find("[SSL negotiation failed]"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[Cipher="), screen.rfind("[Cipher=")) << "details shown twice: " << screen;
  EXPECT_EQ(con->ssl_active, 1);
  Type("ok\r");
  ASSERT_TRUE(PollUntil([&] { return SplitTelnet(Received()).data.find("ok\r") != std::string::npos; }, 10000));
  Telnet inside = SplitTelnet(Received());
  EXPECT_EQ(inside.commands["\xff\xfb\x06"], 0) << "the injected DO TIMING-MARK was answered";
  EXPECT_EQ(Received().find(std::string("\x25\x00\x07\x00\x01", 5)), std::string::npos) << "IS SSL START sent again";
}

// A record that does not decrypt, and a close_notify with the TCP
// connection left open, end the session with the library's reason.
TEST_F(TrustTest, ABrokenTlsSessionEndsOnTheScreen) {
  struct Case {
    const char *mode;
    const char *reason;
  } cases[] = {
      {"badrecord", "[TLS: decryption failed or bad record mac]"},
      {"closenotify", "[TLS: close notify]"},
  };
  std::vector<std::string> certs = CertArgs();
  bool first = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    int port = Host(c.mode, certs);
    TestOnDialog([=](HWND dlg, const char *) {
      SetDlgItemText(dlg, IDC_SESSION_NAME, "localhost");
      SetDlgItemText(dlg, IDC_PORT, std::to_string(port).c_str());
      if (!IsDlgButtonChecked(dlg, IDC_SSL_ONLY))
        TestClickButton(dlg, IDC_SSL_ONLY);
      TestClickButton(dlg, IDC_OPEN_OK);
    });
    if (first)
      ASSERT_EQ(Start(""), 1);
    else
      SendMessage(hWnd, WM_REOPEN, 0, 0);
    first = false;
    ASSERT_TRUE(WaitScreen(std::string(c.reason) + "\n[Connection closed]")) << ScreenText();
    EXPECT_EQ(con->socket, INVALID_SOCKET);
    EXPECT_FALSE(Ended()) << "the program stays open, as after a host close";
    EXPECT_TRUE(Boxes().empty());
  }
}

} // namespace
