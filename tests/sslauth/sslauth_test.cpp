// The SSL authenticator: its trace text, and the switch to TLS inside telnet
// end to end against a TLS peer in the test, on the session's real socket.
#include "support/session.h"

#include "auth/auth.h"
#include "sslauth/sslauth.h"

#include <cstring>

namespace {

// Between IAC SB and IAC SE stand the option code 37 (AUTHENTICATION), qualifier 0 (IS), type 7,
// modifier 0 and command 1 (START). The two replies below carry qualifier 2 (REPLY) and end in
// command 2 (ACCEPT) or 3 (REJECT).
const std::string start_ssl = bytes({IAC, SB, 37, 0, 7, 0, 1, IAC, SE});
const std::string reply_accept = bytes({IAC, SB, 37, 2, 7, 0, 2, IAC, SE});
const std::string reply_reject = bytes({IAC, SB, 37, 2, 7, 0, 3, IAC, SE});

TEST(SslPrintsubTest, CommandsAndData) {
  struct {
    std::string data; // qualifier, type, modifier, command, data
    const char *text;
  } cases[] = {
      {bytes({0, 7, 0, 1}), " START "},
      {bytes({0, 7, 0, 1, 'a', 'b'}), " START \"ab\""},
      {bytes({2, 7, 0, 2}), " ACCEPT "},
      {bytes({2, 7, 0, 3}), " REJECT "},
      {bytes({2, 7, 0, 9, 1, 2}), " 9 (unknown) 1 2"},
      {bytes({2, 7, 0}), ""},
  };
  for (const auto &c : cases) {
    // Left uninitialised, so the last case, which has no command byte, relies on the function to
    // write the terminator itself.
    char buf[64];
    auth_ssl_printsub(reinterpret_cast<const unsigned char *>(c.data.data()), static_cast<int>(c.data.size()), buf,
                      sizeof buf);
    EXPECT_STREQ(buf, c.text);
  }
}

TEST(SslPrintsubTest, TinyBuffersAreNeverOverrun) {
  // START takes the quoted-text path and command 200 the numeric one. Whole, the first text is 12
  // characters plus the terminator, 13 in all, so even size 12 has to cut it; the second is longer
  // still.
  const std::string start = bytes({0, 7, 0, 1, 'x', 'y', 'z'});
  const std::string unknown = bytes({0, 7, 0, 200, 100, 100});
  for (const std::string *data : {&start, &unknown}) {
    for (int size = 1; size <= 12; size++) {
      char buf[32];
      // The filler turns the byte just past the stated size into a guard: a '#' missing from
      // buf[size] means a write beyond the limit.
      memset(buf, '#', sizeof buf);
      auth_ssl_printsub(reinterpret_cast<const unsigned char *>(data->data()), static_cast<int>(data->size()), buf,
                        size);
      EXPECT_EQ(buf[size - 1], '\0') << size;
      EXPECT_EQ(buf[size], '#') << size;
      EXPECT_LT(strlen(buf), static_cast<size_t>(size));
    }
  }
}

TEST(SslPrintsubTest, HexTraceShowsAtMostSixteenBytes) {
  TestPlatformInit();
  unsigned char data[40];
  for (int i = 0; i < 40; i++)
    data[i] = static_cast<unsigned char>(i);
  TraceLog trace;
  trace.begin();
  printd(data, sizeof data);
  DBGWPrintf("\n");
  EXPECT_EQ(trace.lines(), std::vector<std::string>{" 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"});
}

// The steps build on each other: make_client_ssl() where an SSL object is wanted,
// negotiate_start(), accept_and_wait_for_handshake(), and only then a TlsPeer on the same socket,
// passed to complete_handshake().
class SslSwitchTest : public SessionTest {
protected:
  // The telnet start with SSL wanted, DO AUTHENTICATION and SEND 7 0 from
  // the peer, up to the client's IS SSL START.
  void negotiate_start() {
    // Must be set before telinit(), which offers authentication type 7 only when it finds SSL
    // wanted.
    con->ssl_enabled = 1;
    telinit(con);
    ASSERT_EQ(peer_take(kTelnetOpening.size()), kTelnetOpening);
    // This exchange has to come before SEND: a SEND that arrives before WILL AUTHENTICATION is
    // only traced, and no START would follow.
    peer_send(bytes({IAC, DO, 37}));
    ASSERT_EQ(peer_take(3), bytes({IAC, WILL, 37}));
    peer_send(bytes({IAC, SB, 37, 1, 7, 0, IAC, SE}));
    ASSERT_EQ(peer_take(start_ssl.size()), start_ssl);
  }
  // Runs the peer's side of the handshake until the client's TLS is up.
  void complete_handshake(TlsPeer &tls) {
    // 0 means the peer's handshake is still running. The loop stops stepping at the first other
    // value, and only 1 counts as success.
    int peer_state = 0;
    ASSERT_TRUE(TestPumpUntil(
        [&] {
          if (peer_state == 0)
            peer_state = tls.step();
          // Either side can finish first, so both are awaited; stopping at the peer's result alone
          // could leave the client not yet switched over.
          return peer_state != 0 && con->ssl_active;
        },
        5000));
    ASSERT_EQ(peer_state, 1);
  }
  // The bytes in before share one send with the ACCEPT, so the engine can meet them in the same
  // read.
  void accept_and_wait_for_handshake(const std::string &before = "") {
    session().screen.clear();
    peer_send(before + reply_accept);
    ASSERT_TRUE(TestPumpUntil([] { return con->ssl_connect_pending == 1; }, 5000));
    EXPECT_EQ(session().screen, "[SSL starting]\r\n");
    // The state between the two phases: the authenticator has agreed and the handshake is pending,
    // but ssl_active stays 0 until TLS is really up.
    EXPECT_EQ(con->ssl_auth_pending, 1);
    EXPECT_EQ(con->ssl_active, 0);
  }
};

TEST_F(SslSwitchTest, AcceptRunsTheHandshakeAndThenAllTrafficIsTls) {
  // The SSL object has to exist before ACCEPT arrives; without one the client falls back to plain
  // text.
  make_client_ssl(con);
  negotiate_start();
  // An answer the engine queued in the same read goes out plain, ahead of the handshake.
  accept_and_wait_for_handshake(bytes({IAC, DO, 24}));
  // Taken from the raw socket before TlsPeer exists, since these plain bytes lie ahead of the
  // first TLS record and would spoil the peer's handshake.
  EXPECT_EQ(peer_take(3), bytes({IAC, WONT, 24}));
  // Typed while the handshake runs: held, never sent in plain text.
  EXPECT_EQ(NETWRITE(con, con->socket, "early", 5, 0), 5);
  EXPECT_EQ(NETQUEUED(con), 5u);

  TlsPeer tls(peer, true);
  ASSERT_NO_FATAL_FAILURE(complete_handshake(tls));
  EXPECT_EQ(con->ssl_connect_pending, 0);
  // The held bytes are the first application data through TLS, and the queue is empty once they
  // have gone.
  EXPECT_EQ(tls.read(5), "early");
  EXPECT_EQ(NETQUEUED(con), 0u);

  session().screen.clear();
  tls.write("hello\r\n" + bytes({IAC, DO, 24}));
  ASSERT_TRUE(TestPumpUntil([] { return session().screen.size() >= 7; }, 5000));
  EXPECT_EQ(session().screen, "hello\r\n");
  EXPECT_EQ(tls.read(3), bytes({IAC, WONT, 24})); // the engine's answers go through TLS too
  EXPECT_EQ(NETWRITE(con, con->socket, "typed", 5, 0), 5);
  EXPECT_EQ(tls.read(5), "typed");

  // A read through TLS ignores the socket and flags it is given.
  session().drive = false;
  tls.write("more");
  char buf[16];
  int n = -1;
  // The TLS record may not have arrived at the first try, so a result of zero or less just means
  // another round.
  ASSERT_TRUE(TestPumpUntil(
      [&] {
        n = NETREAD(con, INVALID_SOCKET, buf, sizeof buf, 99);
        return n > 0;
      },
      5000));
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "more");

  std::string details = connect_details(con);
  // rfind() with position 0 tests for a prefix. The cipher depends on what the two TLS sides agree
  // on, so only the text around it is fixed.
  EXPECT_EQ(
      details.rfind("[Subject=/O=Varnay tests/CN=localhost]\r\n[Issuer=/O=Varnay tests/CN=localhost]\r\n[Cipher=", 0),
      0u)
      << details;
  EXPECT_EQ(details.substr(details.size() - 3), "]\r\n");
  EXPECT_EQ(authenticated, &authenticators[0]);
  EXPECT_EQ(validuser, AUTH_VALID);
}

TEST_F(SslSwitchTest, RejectShowsTheNoticeAndTheSessionStaysPlain) {
  make_client_ssl(con);
  negotiate_start();
  trace.begin();
  session().screen.clear();
  peer_send(reply_reject);
  ASSERT_TRUE(TestPumpUntil([] { return !session().screen.empty(); }, 5000));
  EXPECT_EQ(session().screen, "[SSL negotiation failed]\r\n");
  EXPECT_EQ(con->ssl_active, 0);
  EXPECT_EQ(con->ssl_connect_pending, 0);
  EXPECT_EQ(authenticated, &NoAuth);
  EXPECT_TRUE(trace.has("SSL REJECT"));
  EXPECT_TRUE(trace.has("[SSL negotiation failed]"));
  EXPECT_TRUE(trace.has("Trying plaintext login:"));
  // With no handshake pending, the write goes straight to the wire instead of being held as it is
  // after ACCEPT.
  EXPECT_EQ(NETWRITE(con, con->socket, "plain", 5, 0), 5);
  EXPECT_EQ(peer_take(5), "plain");
}

TEST_F(SslSwitchTest, PeerThatBreaksTheHandshake) {
  make_client_ssl(con);
  negotiate_start();
  accept_and_wait_for_handshake();
  trace.begin();
  // Gives the failing handshake something to drop; these are the 5 bytes counted in the trace line
  // checked below.
  NETWRITE(con, con->socket, "early", 5, 0);
  peer_send("this is not TLS\r\n");
  TestClearMessageBoxLog();
  ASSERT_TRUE(TestPumpUntil([] { return !TestMessageBoxLog().empty(); }, 5000));
  EXPECT_EQ(TestMessageBoxLog()[0].text, "Unable to SSL_connect");
  EXPECT_EQ(TestMessageBoxLog()[0].caption, "ERROR");
  // A first open that fails ends the program.
  EXPECT_EQ(con, nullptr);
  // con is null by now, so the connection's final state is read through record.
  EXPECT_EQ(record->ssl_active, 0);
  EXPECT_EQ(NETQUEUED(record), 0u);
  EXPECT_TRUE(trace.has("NETWRITE: TLS handshake failed, 5 held bytes dropped"));
  std::string wire = peer_rest(100);
  // The held text must not leak in plain form when the handshake fails.
  EXPECT_EQ(wire.find("early"), std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>(wire.at(0)), 0x16) << "the first byte after START is a TLS handshake record";
}

TEST_F(SslSwitchTest, AcceptWithoutAnSslObjectTakesTheRefusedPath) {
  negotiate_start(); // SSL wanted, but its objects could not be made
  trace.begin();
  peer_send(reply_accept);
  ASSERT_TRUE(TestPumpUntil([&] { return trace.has("Unable to ssl_connect to remote host"); }, 5000));
  EXPECT_EQ(con->ssl_connect_pending, 0);
  EXPECT_EQ(con->ssl_active, 0);
  EXPECT_EQ(authenticated, &NoAuth);
  EXPECT_EQ(NETWRITE(con, con->socket, "plain", 5, 0), 5);
  EXPECT_EQ(peer_take(5), "plain");
}

TEST_F(SslSwitchTest, ReplyWithoutCommandIsIgnored) {
  make_client_ssl(con);
  negotiate_start();
  session().screen.clear();
  // The trailing "x" is a marker: once it is on the screen, the incomplete reply before it has
  // been processed. It also has to be the only text, which rules out a notice.
  peer_send(bytes({IAC, SB, 37, 2, 7, 0, IAC, SE}) + "x");
  ASSERT_TRUE(TestPumpUntil([] { return !session().screen.empty(); }, 5000));
  EXPECT_EQ(session().screen, "x");
  EXPECT_EQ(con->ssl_connect_pending, 0);
  EXPECT_EQ(con->ssl_auth_pending, 0);
}

// The peer asks the client to be the TLS server.
class SslServerSideTest : public SslSwitchTest {
protected:
  // The roles are swapped: the peer offers with WILL, the client answers DO, and the peer sends
  // START. The client's answer is left on the wire because it differs from test to test.
  void start_from_peer() {
    con->ssl_enabled = 1;
    telinit(con);
    ASSERT_EQ(peer_take(kTelnetOpening.size()), kTelnetOpening);
    peer_send(bytes({IAC, WILL, 37}));
    ASSERT_EQ(peer_take(3), bytes({IAC, DO, 37}));
    peer_send(start_ssl);
  }
};

TEST_F(SslServerSideTest, StartIsAcceptedAndTheHandshakeResumesOnSocketEvents) {
  con->ssl_ctx = SSL_CTX_new(TLS_method());
  // A TLS server has to present a certificate, so this context is built by hand instead of with
  // make_client_ssl().
  LocalhostCert().use(con->ssl_ctx);
  con->ssl_con = SSL_new(con->ssl_ctx);
  ssl_bind_socket(con);
  // The global and the field must name the same object before START arrives; the failure test
  // below expects both to be cleared.
  ssl_con = con->ssl_con;
  start_from_peer();
  // The client's ACCEPT goes out under qualifier 0 (IS), not under 2 (REPLY) as in reply_accept.
  ASSERT_EQ(peer_take(9), bytes({IAC, SB, 37, 0, 7, 0, 2, IAC, SE}));
  ASSERT_TRUE(TestPumpUntil([] { return con->ssl_connect_pending == 1; }, 5000));

  TlsPeer tls(peer, false);
  ASSERT_NO_FATAL_FAILURE(complete_handshake(tls));
  session().screen.clear();
  tls.write("served");
  ASSERT_TRUE(TestPumpUntil([] { return session().screen.size() >= 6; }, 5000));
  EXPECT_EQ(session().screen, "served");
  NETWRITE(con, con->socket, "back", 4, 0);
  EXPECT_EQ(tls.read(4), "back");
}

TEST_F(SslServerSideTest, FailedAcceptIsAFailure) {
  TestClearMessageBoxLog();
  con->ssl_ctx = SSL_CTX_new(TLS_method());
  con->ssl_con = SSL_new(con->ssl_ctx); // never bound to the socket: the accept cannot run
  ssl_con = con->ssl_con;
  start_from_peer();
  // ACCEPT is sent before the accept is tried, so the peer has already been told yes when the
  // failure comes.
  ASSERT_EQ(peer_take(9), bytes({IAC, SB, 37, 0, 7, 0, 2, IAC, SE}));
  ASSERT_TRUE(TestPumpUntil([] { return !TestMessageBoxLog().empty(); }, 5000));
  EXPECT_EQ(TestMessageBoxLog()[0].text, "SSL_accept error");
  EXPECT_EQ(TestMessageBoxLog()[0].caption, "ERROR");
  EXPECT_EQ(ssl_active_flag, 0);
  EXPECT_EQ(con->ssl_active, 0);
  EXPECT_EQ(con->ssl_con, nullptr);
  EXPECT_EQ(ssl_con, nullptr);
  EXPECT_EQ(validuser, AUTH_REJECT);
  EXPECT_EQ(con->socket, INVALID_SOCKET);
  EXPECT_NE(session().screen.find("[Connection closed]"), std::string::npos);
}

TEST_F(SslServerSideTest, StartWithoutAnSslObjectIsRejected) {
  start_from_peer();
  EXPECT_EQ(peer_take(9), bytes({IAC, SB, 37, 0, 7, 0, 3, IAC, SE}));
  // Unlike a REJECT received from the peer, which leaves &NoAuth, refusing the peer's START keeps
  // the authenticator selected and marks only the user as rejected.
  EXPECT_EQ(authenticated, &authenticators[0]);
  EXPECT_EQ(validuser, AUTH_REJECT);
}

} // namespace
