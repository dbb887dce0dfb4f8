// TLS records after the handshake, through the whole program: the program
// opens a session that speaks TLS from the first byte to a TLS server in
// this process (TLS 1.3, or 1.2 as the input says), whose records the input
// then writes, corrupts, cuts, mixes with raw garbage, or follows with a
// close_notify, a fatal alert or a key update, while the user types. The
// program reads through its main window's read step. After every read the
// engine's buffers and state and the screen record must hold. A session
// that got a close_notify or a fatal alert whole ends as soon as it has read
// them, as does one whose record was corrupted behind its header; once the server has closed
// TCP as well every session has ended, and an ended session shows
// "[Connection closed]", after the TLS reason when TLS said why.
// Run it with QT_QPA_PLATFORM=offscreen.
#include "emul/emul.h"
#include "fuzz/program_session.h"
#include "state/telnet.h"
#include "support/certs.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

SSL_CTX *serverCtx = nullptr;
SSL *server = nullptr;
BIO *fromClient = nullptr; // what the server reads
BIO *toClient = nullptr;   // what the server writes
std::string pending;       // server bytes not yet on the socket
std::string shown;         // terminal bytes of this input

void Capture(const char *c, int len, HGLOBAL hScreen) {
  shown.append(c, static_cast<size_t>(len));
  ScreenEm(c, len, hScreen);
}

[[noreturn]] void Broken(const char *what) {
  std::fprintf(stderr, "TLS session: %s\nshown: ", what);
  for (char c : shown)
    std::fputc(c >= 32 && c < 127 ? c : '.', stderr);
  std::fputc('\n', stderr);
  std::abort();
}

void TakeServerOutput() {
  char buf[16384];
  for (int n; (n = BIO_read(toClient, buf, sizeof buf)) > 0;)
    pending.append(buf, static_cast<size_t>(n));
}

// What the client sent reaches the server's TLS; returns the bytes.
size_t ServerReceives() {
  char buf[16384];
  size_t total = 0;
  for (int n; (n = TestPeerRecv(Program().peer, buf, sizeof buf, 0)) > 0;) {
    BIO_write(fromClient, buf, n);
    total += static_cast<size_t>(n);
  }
  return total;
}

// n bytes of the input from at, as far as it goes.
std::string Slice(const uint8_t *data, size_t size, size_t at, size_t n) {
  if (at >= size)
    return {};
  return std::string(reinterpret_cast<const char *>(data) + at, std::min(n, size - at));
}

bool Ended() {
  return !con || con->socket == INVALID_SOCKET;
}

void CheckEngine() {
  if (Ended())
    return;
  bool holds = tty_data_count >= 0 && tty_data_count <= TTY_DATA_SIZE && net_data_count >= 0 &&
               net_data_count <= NET_DATA_SIZE && con->telrcv_state >= TELRCV_DATA && con->telrcv_state <= TELRCV_SE &&
               NETQUEUED(con) <= WRITE_QUEUE_MAX;
  if (!holds)
    Broken("engine invariant broken");
  CheckScreenRecord(Program().screen);
}

// The pending server bytes go out and the program reads them, one TLS
// record per read event, the socket layer reporting what remains.
void Flush() {
  if (!pending.empty() && !Ended()) {
    if (TestPeerSend(Program().peer, pending.data(), static_cast<int>(pending.size())) !=
        static_cast<int>(pending.size()))
      Broken("the program does not read");
  }
  pending.clear();
  Arrive();
  CheckEngine();
}

void CheckEndShown() {
  size_t closed = shown.rfind("[Connection closed]");
  if (closed == std::string::npos)
    Broken("the session ended without \"[Connection closed]\"");
}

// A fresh session, its handshake done; false when the handshake did not
// complete (which the input cannot cause: it has not begun yet).
void Connect(bool tls12) {
  SSL_free(server);
  server = SSL_new(serverCtx);
  SSL_set_max_proto_version(server, tls12 ? TLS1_2_VERSION : TLS1_3_VERSION);
  fromClient = BIO_new(BIO_s_mem());
  toClient = BIO_new(BIO_s_mem());
  SSL_set_bio(server, fromClient, toClient);
  SSL_set_accept_state(server);
  pending.clear();
  std::string first = Reopen(SessionKind{false, true});
  BIO_write(fromClient, first.data(), static_cast<int>(first.size()));
  DWORD start = GetTickCount();
  while (!(con && con->ssl_active && SSL_is_init_finished(server))) {
    if (GetTickCount() - start > 5000 || Ended())
      SetUpFailed("the TLS handshake does not complete");
    ServerReceives();
    SSL_do_handshake(server);
    TakeServerOutput();
    if (!pending.empty()) {
      TestPeerSend(Program().peer, pending.data(), static_cast<int>(pending.size()));
      pending.clear();
    }
    Arrive();
  }
  ERR_clear_error();
}

// The server reads what the client sent (keys, key update answers);
// whatever it answers waits in pending.
void ServerReads() {
  ServerReceives();
  char buf[4096];
  while (SSL_read(server, buf, sizeof buf) > 0) {
  }
  ERR_clear_error();
  TakeServerOutput();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The session is opened without the certificate check, which would
  // load the system's trusted certificates at every open.
  StartProgram("[varn]\nssl_verify=off\n", SessionKind{});
  tty_sink = Capture;
  serverCtx = SSL_CTX_new(TLS_server_method());
  const TestCert &cert = LocalhostCert();
  if (!serverCtx || !cert.cert || SSL_CTX_use_certificate(serverCtx, cert.cert) != 1 ||
      SSL_CTX_use_PrivateKey(serverCtx, cert.key) != 1)
    SetUpFailed("server certificate");
  return 0;
}

// The first byte: bit 0 TLS 1.2. Then steps of a byte and its arguments:
// 0 the server writes the next byte's count of bytes that follow; 1 what
// waits goes out and the program reads; 2 a bit of what waits flips (two
// bytes: where, which bit); 3 raw bytes join what waits (a count, then
// them); 4 close_notify; 5 a fatal alert; 6 a key update (TLS 1.3) or what
// waits is cut at the next byte and the server closes TCP; 7 the user types
// the next byte and the server reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  if (!con)
    Revive();
  TestClearMessageBoxLog();
  bool tls12 = data[0] & 1;
  Connect(tls12);
  ResetScreen(Program().screen, Program().made);
  shown.clear();
  // Whether what went out since the handshake must have ended the session
  // by now: a whole close_notify or alert, or a record corrupted behind its
  // header, after nothing but whole records.
  bool intact = true;   // everything sent so far was whole records
  bool mustEnd = false; // and it held one that ends the session
  bool alertSent = false;
  int flips = 0;
  auto arg = [&](size_t i) -> unsigned { return i < size ? data[i] : 0; };
  for (size_t i = 1; i < size && !Ended();) {
    switch (data[i++] % 8) {
    case 0: {
      size_t n = arg(i++);
      std::string text = Slice(data, size, i, n);
      i += n;
      if (!alertSent && !text.empty() && SSL_write(server, text.data(), static_cast<int>(text.size())) <= 0)
        ERR_clear_error();
      TakeServerOutput();
      break;
    }
    case 1: {
      bool endsNow = intact && mustEnd;
      Flush();
      if (endsNow && !Ended())
        Broken("the session goes on after a close_notify, an alert or a corrupt record");
      break;
    }
    case 2:
      if (!pending.empty()) {
        size_t at = (arg(i) | arg(i + 1) << 8) % pending.size();
        pending[at] = static_cast<char>(pending[at] ^ (1 << (arg(i + 1) >> 5)));
        // One flip inside the first waiting record, behind its header,
        // breaks its integrity check; anywhere else (a header, a later
        // record) it may only change what the client waits for, and a
        // second flip may undo the first.
        size_t first = pending.size() >= 5
                           ? 5 + (static_cast<unsigned char>(pending[3]) << 8 | static_cast<unsigned char>(pending[4]))
                           : 0;
        if (flips++ == 0 && at >= 5 && at < first)
          mustEnd = true;
        else
          intact = false;
      }
      i += 2;
      break;
    case 3: {
      size_t n = arg(i++);
      pending += Slice(data, size, i, n);
      i += n;
      intact = false;
      break;
    }
    case 4:
      if (SSL_shutdown(server) >= 0)
        mustEnd = true;
      ERR_clear_error();
      TakeServerOutput();
      alertSent = true;
      break;
    case 5: {
      // A record the server cannot read makes it send a fatal alert.
      static const unsigned char broken[] = {23, 3,  3,  0,  20, 1,  2,  3,  4,  5,  6,  7, 8,
                                             9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
      ServerReceives();
      BIO_write(fromClient, broken, sizeof broken);
      char buf[4096];
      while (SSL_read(server, buf, sizeof buf) > 0) {
      }
      ERR_clear_error();
      TakeServerOutput();
      alertSent = true;
      mustEnd = true;
      break;
    }
    case 6:
      if (!tls12 && !alertSent) {
        SSL_key_update(server, SSL_KEY_UPDATE_REQUESTED);
        SSL_do_handshake(server);
        ERR_clear_error();
        TakeServerOutput();
      } else {
        pending.resize(std::min<size_t>(pending.size(), arg(i)));
        Flush();
        TestPeerShutdownWrite(Program().peer);
        Arrive();
        CheckEngine();
      }
      i++;
      break;
    case 7:
      if (!Ended())
        SendMessage(hWnd, WM_SCREENCHAR, arg(i), MAKELONG(Program().screen, 0));
      i++;
      if (!alertSent)
        ServerReads();
      break;
    }
  }
  bool endsNow = intact && mustEnd;
  Flush();
  if (endsNow && !Ended())
    Broken("the session goes on after a close_notify, an alert or a corrupt record");
  if (!Ended()) {
    TestPeerShutdownWrite(Program().peer);
    Arrive();
    CheckEngine();
  }
  if (!Ended())
    Broken("the session goes on after the server closed TCP");
  CheckEndShown();
  return 0;
}
