// Whole sessions through TLS: switched on inside telnet by the
// AUTHENTICATION exchange, or from the first byte; the check of the
// server's certificate, with the user's answer; a broken handshake.
#include "harness.h"

#include "screen/screen.h"
#include "varn/tlscheck.h"

#include <openssl/x509_vfy.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

class SslSession : public ProgramTest {
protected:
  void WriteCerts(const TestCert &server, const TestCert *ca) {
    WriteFile("server.pem", server.certPem);
    WriteFile("server.key", server.keyPem);
    if (ca)
      WriteFile("ca.pem", ca->certPem);
  }
  // A CA and a "localhost" server certificate it signed, both written, and
  // the CA as the program's trust anchor.
  void TrustedLocalhostCerts(TestCert *ca, TestCert *server) {
    MakeCa(ca);
    MakeServerCert(server, ca, "localhost", "");
    WriteCerts(*server, ca);
    WriteIni("[varn]\nssl_ca_file=" + Path("ca.pem") + "\n");
  }
  std::vector<std::string> TelnetdCertArgs() {
    return {"-z", "cert=" + Path("server.pem"), "-z", "key=" + Path("server.key")};
  }
  // Answers the open dialog with a session, a port and "SSL Only" ticked.
  void AnswerDialogSslOnly(const std::string &session, int port) {
    TestOnDialog([=](HWND dlg, const char *) {
      SetDlgItemText(dlg, IDC_SESSION_NAME, session.c_str());
      SetDlgItemText(dlg, IDC_PORT, std::to_string(port).c_str());
      if (!IsDlgButtonChecked(dlg, IDC_SSL_ONLY))
        TestClickButton(dlg, IDC_SSL_ONLY);
      TestClickButton(dlg, IDC_OPEN_OK);
    });
  }
  std::string Title() const {
    char title[256];
    GetWindowText(screenWnd_, title, sizeof title);
    return title;
  }
};

TEST_F(SslSession, TelnetSwitchesToTlsThroughAuthentication) {
  TestCert ca, server;
  TrustedLocalhostCerts(&ca, &server);
  int port = StartTelnetdSsl(TelnetdCertArgs());

  std::string cmd = "localhost " + std::to_string(port);
  ASSERT_EQ(Start(cmd.c_str()), 1);
  ASSERT_TRUE(WaitScreen("[SSL starting]")) << ScreenText();
  ASSERT_TRUE(WaitScreen("[Cipher=")) << ScreenText();
  ASSERT_NE(con, nullptr);
  EXPECT_EQ(con->ssl_active, 1);
  std::string cipher = SSL_get_cipher(con->ssl_con);
  EXPECT_TRUE(ScreenHasLine("[Subject=" + SubjectLine(server.cert) + "]")) << ScreenText();
  EXPECT_TRUE(ScreenHasLine("[Issuer=" + SubjectLine(ca.cert) + "]")) << ScreenText();
  EXPECT_TRUE(ScreenHasLine("[Cipher=" + cipher + "]")) << ScreenText();
  EXPECT_EQ(Title(), "localhost - " + cipher);
  EXPECT_STREQ(con->config->title, ("localhost - " + cipher).c_str());

  ASSERT_TRUE(WaitScreen("login program ready")) << ScreenText();
  ASSERT_TRUE(WaitLine("$")) << ScreenText();
  Type("expr 6 + 36\r");
  ASSERT_TRUE(WaitLine("42")) << ScreenText();
  EXPECT_TRUE(Boxes().empty()) << "a trusted certificate raises no question";

  SendMessage(hWnd, WM_COMMAND, IDM_DETAILS, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "SSL Details");
  EXPECT_EQ(Boxes()[0].text, connect_details(con));
  EXPECT_EQ(Boxes()[0].text.rfind("[Subject=", 0), 0u);

  // Once the session has closed, the title names no cipher.
  Type("exit\r");
  ASSERT_TRUE(WaitScreen("[Connection closed]")) << ScreenText();
  EXPECT_EQ(Title(), "localhost");
  EXPECT_STREQ(con->config->title, "localhost");
}

TEST_F(SslSession, RefusingAnUntrustedServerInsideTelnetClosesTheSession) {
  TestCert server;
  MakeServerCert(&server, nullptr, "localhost", "");
  WriteCerts(server, nullptr);
  int port = StartTelnetdSsl(TelnetdCertArgs());
  int ssl_active_in_box = -1;
  TestOnMessageBox([&](const ShownMessageBox &) {
    ssl_active_in_box = con ? con->ssl_active : -1;
    return IDNO;
  });
  std::string cmd = "localhost " + std::to_string(port);
  ASSERT_EQ(Start(cmd.c_str()), 1);
  ASSERT_TRUE(WaitScreen("[Connection closed]")) << ScreenText();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].type & MB_YESNO, MB_YESNO);
  EXPECT_EQ(ssl_active_in_box, 0) << "nothing goes through TLS before the answer";
  EXPECT_TRUE(ScreenHas("[SSL starting]"));
  EXPECT_FALSE(ScreenHas("[Subject=")) << ScreenText();
  EXPECT_FALSE(ScreenHas("login program ready")) << ScreenText();
  ASSERT_NE(con, nullptr);
  EXPECT_EQ(con->ssl_active, 0);
  EXPECT_EQ(con->socket, INVALID_SOCKET);
  EXPECT_FALSE(Ended()) << "the program stays open";
}

// TLS from the first byte, opened again after a session that switched to
// TLS inside telnet: nothing of the old negotiation may linger.
TEST_F(SslSession, TlsFromTheFirstByteAfterATelnetSession) {
  TestCert ca, server;
  TrustedLocalhostCerts(&ca, &server);
  int telnetPort = StartTelnetdSsl(TelnetdCertArgs(), "in.telnetd-auth.log");
  std::vector<std::string> args = {"-z", "ssl"};
  for (const std::string &a : TelnetdCertArgs())
    args.push_back(a);
  int sslPort = StartTelnetdSsl(args, "in.telnetd-ssl.log");

  std::string cmd = "localhost " + std::to_string(telnetPort);
  ASSERT_EQ(Start(cmd.c_str()), 1);
  ASSERT_TRUE(WaitScreen("[Cipher=")) << ScreenText();
  EXPECT_EQ(count_of(ScreenText(), "[SSL starting]"), 1u);

  AnswerDialogSslOnly("localhost", sslPort);
  SendMessage(hWnd, WM_REOPEN, 0, 0);
  ASSERT_TRUE(TestPumpUntil([&] { return count_of(ScreenText(), "[Cipher=") == 2; }, 10000)) << ScreenText();
  EXPECT_EQ(count_of(ScreenText(), "[SSL starting]"), 1u) << "no AUTHENTICATION exchange";
  ASSERT_TRUE(WaitScreen("login program ready")) << ScreenText();
  ASSERT_TRUE(WaitLine("$")) << ScreenText();
  Type("expr 6 + 36\r");
  ASSERT_TRUE(WaitLine("42")) << ScreenText();
  EXPECT_TRUE(Boxes().empty());
}

// The check against openssl s_server, one reopened session per case.
TEST_F(SslSession, CertificateCheckAsksOnlyWhenTheServerCannotBeTrusted) {
  TestCert ca;
  MakeCa(&ca);
  WriteFile("ca.pem", ca.certPem);
  enum Signer { SELF, CA };
  const std::string caFile = "[varn]\nssl_ca_file=" + Path("ca.pem") + "\n";
  struct Case {
    const char *what;
    Signer signer;
    std::string dns, ip, session, ini;
    int reason; // verify error expected in the question; X509_V_OK: no question
    int answer;
    int also = X509_V_OK; // a second reason the question must name
  } cases[] = {
      {"trusted name", CA, "localhost", "", "localhost", caFile, X509_V_OK, 0},
      {"trusted address", CA, "", "127.0.0.1", "127.0.0.1", caFile, X509_V_OK, 0},
      {"self-signed, Yes", SELF, "localhost", "", "localhost", "", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, IDYES},
      {"self-signed, No", SELF, "localhost", "", "localhost", "", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, IDNO},
      {"self-signed for another name", SELF, "other.example", "", "localhost", "",
       X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, IDNO, X509_V_ERR_HOSTNAME_MISMATCH},
      {"misnamed", CA, "other.example", "", "localhost", caFile, X509_V_ERR_HOSTNAME_MISMATCH, IDNO},
      {"name for an address", CA, "localhost", "", "127.0.0.1", caFile, X509_V_ERR_IP_ADDRESS_MISMATCH, IDYES},
      {"check off", SELF, "localhost", "", "localhost", "[varn]\nssl_verify=Off\n", X509_V_OK, 0},
      {"check on for other words", SELF, "localhost", "", "localhost", "[varn]\nssl_verify=maybe\n",
       X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, IDNO},
  };
  bool first = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestCert server;
    MakeServerCert(&server, c.signer == CA ? &ca : nullptr, c.dns, c.ip);
    WriteCerts(server, nullptr);
    WriteIni(c.ini);
    int port = TestFreePort();
    Serve({"openssl", "s_server", "-accept", std::to_string(port), "-cert", Path("server.pem"), "-key",
           Path("server.key"), "-naccept", "1", "-rev", "-quiet"},
          port, std::string("s_server-") + std::to_string(port) + ".log");

    TestClearMessageBoxLog();
    int ssl_active_in_box = -1;
    TestOnMessageBox([&](const ShownMessageBox &) {
      ssl_active_in_box = con ? con->ssl_active : -1;
      return c.answer;
    });
    AnswerDialogSslOnly(c.session, port);
    // Earlier cases left their lines on the screen: count what is new.
    std::string subjectLine = "[Subject=" + SubjectLine(server.cert) + "]";
    const std::string before = ScreenText();
    auto grew = [&](const std::string &what) { return count_of(ScreenText(), what) > count_of(before, what); };
    const bool reopen = !first;
    const bool previousOpen = reopen && con->socket != INVALID_SOCKET;
    if (reopen)
      SendMessage(hWnd, WM_REOPEN, 0, 0);
    else
      ASSERT_EQ(Start(""), 1);
    first = false;
    ASSERT_NE(con, nullptr);
    bool goesOn = c.reason == X509_V_OK || c.answer == IDYES;
    if (goesOn) {
      ASSERT_TRUE(TestPumpUntil([&] { return grew("[Cipher="); }, 10000)) << ScreenText();
      EXPECT_TRUE(grew(subjectLine)) << ScreenText();
      EXPECT_EQ(con->ssl_active, 1);
      // Keys and output through TLS: the server sends each line back reversed.
      Type("olleh\n");
      EXPECT_TRUE(TestPumpUntil([&] { return grew("hello"); }, 10000)) << ScreenText();
    } else {
      // A reopen closes a previous session still open; this one closes too.
      size_t closed = count_of(before, "[Connection closed]") + (previousOpen ? 2 : 1);
      ASSERT_TRUE(TestPumpUntil([&] { return count_of(ScreenText(), "[Connection closed]") >= closed; }, 10000))
          << ScreenText();
      EXPECT_FALSE(grew("[Cipher=")) << ScreenText();
      EXPECT_EQ(con->ssl_active, 0);
      EXPECT_EQ(con->socket, INVALID_SOCKET);
    }
    EXPECT_FALSE(Ended());
    if (c.reason == X509_V_OK) {
      EXPECT_TRUE(Boxes().empty());
      continue;
    }
    ASSERT_EQ(Boxes().size(), 1u);
    const ShownMessageBox &box = Boxes()[0];
    EXPECT_EQ(box.type & MB_YESNO, MB_YESNO);
    EXPECT_EQ(box.type & MB_DEFMASK, MB_DEFBUTTON2) << "No must be the default";
    EXPECT_EQ(ssl_active_in_box, 0);
    EXPECT_NE(box.text.find(X509_verify_cert_error_string(c.reason)), std::string::npos) << box.text;
    if (c.also != X509_V_OK) {
      EXPECT_NE(box.text.find(X509_verify_cert_error_string(c.also)), std::string::npos) << box.text;
    }
    EXPECT_NE(box.text.find("Subject: " + SubjectLine(server.cert) + "\n"), std::string::npos) << box.text;
    std::string issuer = SubjectLine(c.signer == CA ? ca.cert : server.cert);
    EXPECT_NE(box.text.find("Issuer: " + issuer + "\n"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("SHA-256: " + Sha256Fingerprint(server.cert) + "\n"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("Connect anyway?"), std::string::npos) << box.text;
  }
}

// The name typed, not the address that answered, is sent as the server's
// name and checked against its certificate: this server shows its trusted
// certificate only to a client that names it, a self-signed one otherwise.
TEST_F(SslSession, TheNameTypedIsSentAndCheckedWhicheverAddressAnswers) {
  TestCert ca, named, unnamed;
  MakeCa(&ca);
  MakeServerCert(&named, &ca, "sni.test", "");
  MakeServerCert(&unnamed, nullptr, "sni.test", "");
  WriteFile("named.pem", named.certPem);
  WriteFile("named.key", named.keyPem);
  WriteCerts(unnamed, &ca);
  WriteIni("[varn]\nssl_ca_file=" + Path("ca.pem") + "\n");
  TestHostAddresses("sni.test", {"127.0.0.2", "127.0.0.1"}); // the first refuses
  int port = ServeOnFreePort(
      [&](const std::string &port) {
        return std::vector<std::string>{"openssl",     "s_server",
                                        "-accept",     "127.0.0.1:" + port,
                                        "-cert",       Path("server.pem"),
                                        "-key",        Path("server.key"),
                                        "-servername", "sni.test",
                                        "-cert2",      Path("named.pem"),
                                        "-key2",       Path("named.key"),
                                        "-naccept",    "1",
                                        "-rev",        "-quiet"};
      },
      "s_server.log");
  AnswerDialogSslOnly("sni.test", port);
  ASSERT_EQ(Start(""), 1);
  ASSERT_TRUE(WaitScreen("[Cipher=")) << ScreenText();
  EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
  EXPECT_TRUE(ScreenHasLine("[Subject=" + SubjectLine(named.cert) + "]")) << ScreenText();
  EXPECT_EQ(Title(), std::string("sni.test - ") + SSL_get_cipher(con->ssl_con));
  Type("olleh\n");
  EXPECT_TRUE(WaitLine("hello")) << ScreenText();
}

TEST_F(SslSession, AnUnreadableCaFileIsNamedInTheQuestion) {
  TestCert ca, server;
  MakeCa(&ca);
  MakeServerCert(&server, &ca, "localhost", "");
  WriteCerts(server, nullptr);
  WriteIni("[varn]\nssl_ca_file=" + Path("missing.pem") + "\n");
  int port = TestFreePort();
  Serve({"openssl", "s_server", "-accept", std::to_string(port), "-cert", Path("server.pem"), "-key",
         Path("server.key"), "-naccept", "1", "-quiet"},
        port, "s_server.log");
  TestOnMessageBox([](const ShownMessageBox &) { return IDNO; });
  AnswerDialogSslOnly("localhost", port);
  ASSERT_EQ(Start(""), 1);
  ASSERT_TRUE(WaitScreen("[Connection closed]")) << ScreenText();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find("the CA file " + Path("missing.pem") + " could not be read"), std::string::npos)
      << Boxes()[0].text;
}

TEST_F(SslSession, APeerThatBreaksTheHandshakeEndsTheProgram) {
  TestPeer *peer = TestPeerListen();
  AnswerDialogSslOnly("127.0.0.1", TestPeerPort(peer));
  ASSERT_EQ(Start(""), 1);
  ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(peer, 0); }, 10000));
  char hello[512];
  int got = 0;
  ASSERT_TRUE(PollUntil([&] { return (got = TestPeerRecv(peer, hello, sizeof hello, 10)) > 0; }, 10000));
  EXPECT_EQ(hello[0], 0x16) << "a TLS handshake record comes first";
  const char garbage[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
  TestPeerSend(peer, garbage, sizeof garbage - 1);
  TestPeerClose(peer);
  ASSERT_TRUE(TestPumpUntil([&] { return con == nullptr; }, 10000));
  ASSERT_EQ(Boxes().size(), 1u);
  // The failure shows in whichever socket event resumes the handshake
  // first: a read event, or the write event that follows the connect.
  EXPECT_TRUE(Boxes()[0].text == "Unable to SSL_connect" || Boxes()[0].text == "Unabled to SSL_connect")
      << Boxes()[0].text;
  EXPECT_EQ(Boxes()[0].caption, "ERROR");
  EXPECT_TRUE(Ended());
}

// ------------------------------------------------------------ pinned certificates

// The pin file as the user's settings folder holds it.
std::string pin_file() {
  return std::string(std::getenv("XDG_CONFIG_HOME")) + "/varn/known_certs";
}

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The fingerprint as the pin file writes it: 64 lower-case hex digits.
std::string pin_form(X509 *cert) {
  std::string hex;
  for (char ch : Sha256Fingerprint(cert))
    if (ch != ':')
      hex += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return hex;
}

class PinnedCert : public SslSession {
protected:
  // openssl s_server with cert for count connections, on a free port or,
  // when one is given, on that port; the port.
  int ServeCert(const TestCert &cert, int count, int port = 0) {
    WriteCerts(cert, nullptr);
    auto argv = [&](const std::string &at) {
      return std::vector<std::string>{"openssl",  "s_server",
                                      "-accept",  at,
                                      "-cert",    Path("server.pem"),
                                      "-key",     Path("server.key"),
                                      "-naccept", std::to_string(count),
                                      "-rev",     "-quiet"};
    };
    const std::string log = "s_server-" + std::to_string(servers_.size()) + ".log";
    if (!port)
      return ServeOnFreePort(argv, log);
    Serve(argv(std::to_string(port)), port, log);
    return port;
  }
  // Opens localhost:port with TLS from the first byte; the box shown, if
  // any, is answered with answer. True when the session goes on through
  // TLS, false when it was closed.
  bool Open(int port, int answer, bool first) {
    TestClearMessageBoxLog();
    TestOnMessageBox([answer](const ShownMessageBox &) { return answer; });
    AnswerDialogSslOnly("localhost", port);
    const std::string before = ScreenText();
    auto count = [](const std::string &text, const std::string &what) {
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
      return n;
    };
    auto grew = [&](const char *what) { return count(ScreenText(), what) > count(before, what); };
    if (first)
      EXPECT_EQ(Start(""), 1);
    else
      SendMessage(hWnd, WM_REOPEN, 0, 0);
    EXPECT_TRUE(TestPumpUntil([&] { return grew("[Cipher=") || (con && con->socket == INVALID_SOCKET); }, 10000))
        << ScreenText();
    return con && con->ssl_active;
  }
};

TEST_F(PinnedCert, AlwaysPinsAMatchConnectsQuietlyAChangeWarns) {
  namespace fs = std::filesystem;
  TestCert first, second;
  MakeServerCert(&first, nullptr, "localhost", "");
  MakeServerCert(&second, nullptr, "localhost", "");
  const int port = ServeCert(first, 2);
  ASSERT_NE(port, 0);

  // Not yet trusted: the question offers "Always", with "No" its default.
  ASSERT_TRUE(Open(port, IDALWAYS, true));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].button, "Always");
  EXPECT_EQ(Boxes()[0].type & MB_DEFMASK, MB_DEFBUTTON2) << "No is the default";
  const std::string line = "localhost " + std::to_string(port) + " " + pin_form(first.cert) + "\n";
  EXPECT_EQ(read_all(pin_file()), line);
  EXPECT_EQ(fs::status(pin_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(fs::path(pin_file()).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // The same certificate again: no question, though its chain is not trusted.
  ASSERT_TRUE(Open(port, IDNO, false));
  EXPECT_TRUE(Boxes().empty());

  // Another certificate at the same host and port: the loud warning, with
  // both fingerprints; "No" is its default and closes; "Yes" connects once.
  CloseConnection(con);
  TestKill(servers_.back());
  ASSERT_TRUE(PollUntil([&] { return !PortListening(port); }, 10000)) << "the first server ends";
  ServeCert(second, 2, port);
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
    EXPECT_EQ(Open(port, answer, false), answer == IDYES);
    ASSERT_EQ(Boxes().size(), 1u);
    const ShownMessageBox &box = Boxes()[0];
    EXPECT_NE(box.text.find("CHANGED"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("Trusted: " + pin_form(first.cert) + "\n"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("Now:     " + pin_form(second.cert) + "\n"), std::string::npos) << box.text;
    EXPECT_EQ(box.type & MB_DEFMASK, MB_DEFBUTTON2);
    EXPECT_EQ(box.button, "") << "a changed certificate is not pinned from the warning";
    EXPECT_EQ(read_all(pin_file()), line) << "the pin stays as it was";
  }
}

// Lines a hand or a crash may have left: each is ignored and kept.
TEST_F(PinnedCert, ADamagedFileIsSurvived) {
  namespace fs = std::filesystem;
  TestCert cert;
  MakeServerCert(&cert, nullptr, "localhost", "");
  const int port = ServeCert(cert, 2);
  ASSERT_NE(port, 0);
  const std::string fp = pin_form(cert.cert);
  const std::string damaged = "garbage\n"
                              "localhost " +
                              std::to_string(port) + "\n" + "localhost 0 " + fp + "\n" + "localhost 65536 " + fp +
                              "\n" + "localhost " + std::to_string(port) + " " + fp.substr(1) + "\n" + "localhost " +
                              std::to_string(port) + " " + fp + " extra\n" + std::string("\x01\xff\x00 binary", 10) +
                              "\n" + std::string(5000, 'x') + "\n" + "otherhost " + std::to_string(port) + " " + fp +
                              "\n";
  fs::create_directories(fs::path(pin_file()).parent_path());
  std::ofstream(pin_file(), std::ios::binary) << damaged << "localhost 1 " << fp; // no final line end

  // None of the lines pins this host and port: the question comes.
  ASSERT_TRUE(Open(port, IDALWAYS, true));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].button, "Always");
  EXPECT_EQ(read_all(pin_file()),
            damaged + "localhost 1 " + fp + "\n" + "localhost " + std::to_string(port) + " " + fp + "\n");
  // A line that pins it, its host name in other letters, is taken.
  std::ofstream(pin_file(), std::ios::binary) << damaged << "LOCALHOST " << port << " " << fp << "\n";
  ASSERT_TRUE(Open(port, IDNO, false));
  EXPECT_TRUE(Boxes().empty());
}

} // namespace
