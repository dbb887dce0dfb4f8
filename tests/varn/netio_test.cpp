// The connection's network I/O over a real loopback socket: the write
// queue, the retry verdict, closing, and the connection details.
#include "support/session.h"

#include "misc/misc.h"

namespace {

class NetioTest : public SessionTest {};

std::string numbered_chunk(int n, size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++)
    s[i] = static_cast<char>('a' + (n * 7 + i) % 26);
  return s;
}

TEST_F(NetioTest, UnsentBytesWaitInOrderAndGoOutOnWriteEvents) {
  std::string stream; // every byte NETWRITE took, in order
  // Write until the socket no longer takes a whole chunk.
  for (int n = 0; NETQUEUED(con) == 0 && n < 20000; n++) {
    std::string chunk = numbered_chunk(n, 4096);
    ASSERT_EQ(NETWRITE(con, con->socket, chunk.data(), 4096, 0), 4096);
    stream += chunk;
  }
  ASSERT_GT(NETQUEUED(con), 0u) << "the socket never filled";
  EXPECT_EQ(con->write_pending, 1);
  size_t waiting = NETQUEUED(con);

  // Keys typed meanwhile go behind the waiting bytes, not over them.
  EXPECT_EQ(NETWRITE(con, con->socket, "key1", 4, 0), 4);
  EXPECT_EQ(NETWRITE(con, con->socket, "key2", 4, 0), 4);
  stream += "key1key2";
  EXPECT_EQ(NETQUEUED(con), waiting + 8);

  // Writes far beyond what the socket holds wait whole, in order, and the
  // queue's block grows and moves under them.
  for (int n = 0; n < 24; n++) {
    std::string big = numbered_chunk(100 + n, 300000 + n);
    ASSERT_EQ(NETWRITE(con, con->socket, big.data(), static_cast<int>(big.size()), 0), static_cast<int>(big.size()));
    stream += big;
  }
  EXPECT_GT(NETQUEUED(con), 1u << 20);
  EXPECT_FALSE(trace.has("dropped"));

  // The peer drains the socket; write events send what waits.
  std::string got = peer_take(stream.size(), 30000);
  EXPECT_EQ(got.size(), stream.size());
  EXPECT_TRUE(got == stream) << "bytes lost, doubled or out of order";
  EXPECT_EQ(peer_rest(), "");
  EXPECT_EQ(NETQUEUED(con), 0u);
  EXPECT_EQ(con->write_pending, 0);
  EXPECT_GT(session().writes, 0);
}

TEST_F(NetioTest, RetryVerdict) {
  dbglev = 1;
  session().drive = false;
  // A positive count asks nobody and keeps the earlier error.
  net_errno = 4242;
  EXPECT_EQ(should_retry(con, 5), 0);
  EXPECT_EQ(net_errno, 4242);
  EXPECT_TRUE(trace.has("should_retry(5): errno=4242 => 0"));

  // Nothing has arrived: would block, try again.
  char buf[64];
  EXPECT_EQ(NETREAD(con, con->socket, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(con->read_pending, 1);
  EXPECT_EQ(net_errno, WSAEWOULDBLOCK);
  EXPECT_EQ(con->read_buffer, buf);
  EXPECT_EQ(con->read_len, static_cast<int16_t>(sizeof buf));

  // The peer closed: a plain read of 0, on a session whose SSL objects wait
  // unused, gets its verdict from the BIO, though the would-block error of
  // the read before is still the socket layer's last error.
  make_client_ssl(con);
  TestPeerShutdownWrite(peer);
  int r = -1;
  ASSERT_TRUE(TestPumpUntil([&] { return (r = NETREAD(con, con->socket, buf, sizeof buf, 0)) == 0; }, 5000));
  EXPECT_EQ(con->read_pending, 0);
  EXPECT_TRUE(trace.has("should_retry: checked BIO things - 0"));
  dbglev = 0;
}

TEST_F(NetioTest, NetworkTraceShowsCallsAndBytes) {
  net_debug = 1;
  dbglev = 1;
  session().drive = false;
  NETWRITE(con, con->socket, "abc", 3, 0);
  ASSERT_EQ(peer_take(3), "abc");
  peer_send("xy");
  char buf[16];
  ASSERT_TRUE(TestPumpUntil([&] { return NETREAD(con, con->socket, buf, sizeof buf, 0) == 2; }, 5000));
  net_debug = 0;
  dbglev = 0;
  std::vector<std::string> lines = trace.lines();
  // Every call's line follows its retry verdict, reads and writes alike.
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].rfind("NETWRITE(", 0) == 0 || lines[i].rfind("NETREAD(", 0) == 0) {
      EXPECT_TRUE(i > 0 && lines[i - 1].rfind("should_retry(", 0) == 0) << lines[i];
    }
  std::vector<std::string> calls;
  for (const std::string &l : lines)
    if ((l.rfind("NETWRITE(", 0) == 0 || l.rfind("NETREAD(", 0) == 0) && l.substr(l.size() - 3) != "=-1")
      calls.push_back(l);
  ASSERT_EQ(calls.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(TraceLog::is_call(calls[0], "NETWRITE", 3, 3)) << calls[0];
  EXPECT_TRUE(TraceLog::is_call(calls[1], "NETREAD", 16, 2)) << calls[1];
  // 3 byte columns, 13 blank ones, two spaces, the characters
  std::string dump_abc = "0000 - 61 62 63 " + std::string(13 * 3 + 2, ' ') + "abc";
  EXPECT_TRUE(trace.has(dump_abc)) << ::testing::PrintToString(lines);
}

TEST_F(NetioTest, ClosingTwiceShowsOneNoticeAndFreesAllTls) {
  make_client_ssl(con);
  con->ssl_active = 1;
  con->ssl_enabled = 0; // the SSL box cleared before a reopen
  session().screen.clear();
  EXPECT_EQ(CloseConnection(con), 0);
  EXPECT_EQ(con->ssl_con, nullptr);
  EXPECT_EQ(con->ssl_ctx, nullptr);
  EXPECT_EQ(con->ssl_active, 0);
  EXPECT_EQ(ssl_con, nullptr);
  EXPECT_EQ(con->socket, INVALID_SOCKET);
  EXPECT_EQ(session().screen, "\r\n[Connection closed]\r\n");
  EXPECT_EQ(peer_take(1), ""); // the peer sees the end of the stream

  EXPECT_EQ(CloseConnection(con), 0);
  EXPECT_EQ(session().screen, "\r\n[Connection closed]\r\n");
  EXPECT_EQ(CloseConnection(nullptr), 0);
}

TEST_F(NetioTest, PlainSessionHasNoDetails) {
  EXPECT_STREQ(connect_details(con), "");
  con->ssl_enabled = 1;
  make_client_ssl(con); // before any handshake: no peer certificate yet
  EXPECT_STREQ(connect_details(con), "");
  EXPECT_EQ(telnet_spin(), -1);
}

} // namespace
