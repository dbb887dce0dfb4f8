// The AUTHENTICATION framework as the peer drives it: suboptions in over a
// real socket, the answers on the wire, the outcome and the trace.
#include "support/session.h"

#include "auth/auth.h"
#include "sslauth/sslauth.h"

#include <cstring>
#include <functional>

namespace {

// After option 37 come the command 0 (IS), type 7, the flags 0 for client and one-way, and 1 for
// START, as the expected trace spells out.
const std::string start_ssl = bytes({IAC, SB, 37, 0, 7, 0, 1, IAC, SE});
// The same IS command with type 0 (NULL) and flags 0, which is how the client says that no offered
// type suits it.
const std::string failure = bytes({IAC, SB, 37, 0, 0, 0, IAC, SE});
const std::string failure_trace = "SENT IAC SB AUTHENTICATION IS NULL CLIENT|ONE-WAY";

// An empty sent means that no answer may go out, and empty lines put no demand on the trace. The
// check runs last and may be left out.
struct AuthCase {
  const char *name;
  int ssl;                        // the connection wants SSL: the SSL type is registered
  std::string body;               // AUTHENTICATION suboption body after the option byte
  std::string sent;               // what goes out
  std::vector<std::string> lines; // trace lines that must appear, in this order
  std::function<void()> check = {};
};

// Each body starts with its command: 0 is IS, 1 SEND, 2 REPLY and 3 NAME. After SEND come pairs of
// type and flags, so {1, 2, 0, 7, 0} offers type 2 and then type 7, both with flags 0.
std::vector<AuthCase> auth_cases() {
  return {
      {"SEND 7 0 starts SSL",
       1,
       bytes({1, 7, 0}),
       start_ssl,
       {">>>TELNET: auth_send got: 07 00", ">>>TELNET: He supports 7", ">>>TELNET: Trying 7 0",
        "Trying to negotiate SSL", ">>>IS:0: [1] (0)", "SENT IAC SB AUTHENTICATION IS 7 CLIENT|ONE-WAY START ",
        ">>>TELNET: Using type 7"}},
      {"an unknown type is skipped",
       1,
       bytes({1, 2, 0, 7, 0}),
       start_ssl,
       {">>>TELNET: He supports 2", ">>>TELNET: He supports 7", ">>>TELNET: Using type 7"}},
      {"SSL offered only as mutual",
       1,
       bytes({1, 7, 2}),
       failure,
       {"Internal state error: cannot find authentication type 7 a second time", failure_trace,
        ">>>TELNET: Sent failure message"},
       [] { EXPECT_EQ(authenticated, &NoAuth); }},
      {"no SSL registered", 0, bytes({1, 7, 0}), failure, {failure_trace}},
      {"a lone byte is no pair", 1, bytes({1, 7}), failure, {failure_trace}},
      {"IS NULL records the rejection",
       1,
       bytes({0, 0, 0}),
       "",
       {},
       [] {
         // NoAuth records that authentication was settled without a type, whereas a null pointer,
         // expected in the REPLY case below, means that nothing has been decided.
         EXPECT_EQ(authenticated, &NoAuth);
         EXPECT_EQ(validuser, AUTH_REJECT);
       }},
      {"IS of an unknown type", 1, bytes({0, 9, 0}), "", {">>>TELNET: Invalid authentication in IS: 9"}},
      {"REPLY of an unknown type is ignored",
       1,
       bytes({2, 5, 0, 1}),
       "",
       {},
       [] { EXPECT_EQ(authenticated, nullptr); }},
      {"NAME",
       1,
       bytes({3, 'a', 'b', 'c'}),
       "",
       {">>>TELNET: Got NAME [abc]"},
       [] {
         // The assertion leaves only this lambda, which is enough to keep a null name from the
         // string comparison.
         ASSERT_NE(UserNameRequested, nullptr);
         EXPECT_STREQ(UserNameRequested, "abc");
       }},
      {"empty NAME", 1, bytes({3}), "", {">>>TELNET: Empty name in NAME"}},
  };
}

class AuthTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    session().drive = false;
  }
};

// True when want appears in got in this order, other lines between.
bool in_order(const std::vector<std::string> &got, const std::vector<std::string> &want) {
  auto at = got.begin();
  for (const std::string &w : want) {
    // The search resumes behind the previous match, so a line wanted twice must appear twice. An
    // empty want is satisfied by any trace.
    at = std::find(at, got.end(), w);
    if (at == got.end())
      return false;
    ++at;
  }
  return true;
}

TEST_F(AuthTest, SuboptionsFromThePeer) {
  for (const AuthCase &c : auth_cases()) {
    SCOPED_TRACE(c.name);
    // The flag must be set before telinit starts the session, as it decides whether the SSL type
    // is on offer in this case.
    con->ssl_enabled = static_cast<int16_t>(c.ssl);
    telinit(con);
    ASSERT_EQ(peer_take(kTelnetOpening.size()), kTelnetOpening);
    // The peer asks for authentication both ways; the client agrees.
    feed(bytes({IAC, DO, 37, IAC, WILL, 37}));
    // The opening and this agreement are taken off the socket before the suboption is fed, so the
    // bytes compared afterwards are the answer to the suboption alone.
    ASSERT_EQ(peer_take(6), bytes({IAC, WILL, 37, IAC, DO, 37}));
    trace.begin();
    feed(bytes({IAC, SB, 37}) + c.body + bytes({IAC, SE}));
    EXPECT_EQ(peer_take_all(c.sent.size()), c.sent);
    EXPECT_TRUE(in_order(trace.lines(), c.lines)) << ::testing::PrintToString(trace.lines());
    if (c.check)
      c.check();
  }
}

// A name of 300 characters is over the limit of 255 and must be refused whole, not cut, so the
// earlier name has to survive.
TEST_F(AuthTest, LongNameIsRefused) {
  std::string name(300, 'n');
  auth_encrypt_user("before");
  auth_name(reinterpret_cast<const unsigned char *>(name.data()), static_cast<int>(name.size()));
  EXPECT_STREQ(UserNameRequested, "before");
  EXPECT_TRUE(trace.has(std::string(">>>") + auth_side_name + ": Name in NAME (300) exceeds 255 length"));
}

TEST_F(AuthTest, GenericFormatStopsWhereTheBufferEnds) {
  const unsigned char data[] = {AUTH_IS, 9, 0, 100, 100, 100};
  struct {
    // Printing starts at the fourth byte, and a star marks a cut. With size 8 the text " 100 1*"
    // is 7 characters plus the terminator; size 2 has room for the star alone, while 64 holds all
    // three numbers without one.
    int size;
    const char *text;
  } cases[] = {{8, " 100 1*"}, {64, " 100 100 100"}, {2, "*"}};
  for (const auto &c : cases) {
    char buf[80];
    // The filler makes a stray write visible: the byte just behind the stated size must still be
    // '#'. The array has 80 bytes, so that byte exists even for size 64.
    memset(buf, '#', sizeof buf);
    auth_gen_printsub(data, sizeof data, buf, c.size);
    EXPECT_STREQ(buf, c.text) << c.size;
    EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer of " << c.size;
  }
}

} // namespace
