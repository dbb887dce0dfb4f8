// The connection record's network I/O: every byte to and from the peer,
// plain or through TLS, the retry verdict, the write queue, and closing.
#include "varn/connection.h"

#include "misc/misc.h"
#include "state/telnet.h"
#include "wdebug/wdebug.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>

CONNECTION *con = nullptr;
HGLOBAL ghCon = 0;
SSL *ssl_con = nullptr;
int16_t ssl_active_flag = 0;
int16_t ssl_verify_flag = 0;
char hostdata[1024];
int net_errno = 0;

namespace {

// TLS owns the connection once its handshake has begun: from then on no
// plain byte of the program's may reach the socket.
bool tls_begun(const CONNECTION *c) {
  return c->ssl_con && (c->ssl_active || c->ssl_connect_pending || !SSL_in_before(c->ssl_con));
}

bool handshake_running(const CONNECTION *c) {
  return tls_begun(c) && !c->ssl_active;
}

// Appends to the write queue what fits; a byte written while no handshake
// runs is plain, so the plain head then covers the whole queue.
int enqueue(CONNECTION *c, const char *buf, int len) {
  int room = WRITE_QUEUE_SIZE - c->write_len;
  int take = len < room ? len : room;
  memcpy(c->write_queue + c->write_len, buf, take);
  c->write_len = static_cast<int16_t>(c->write_len + take);
  if (!tls_begun(c))
    c->write_plain = c->write_len;
  c->write_buffer = c->write_queue;
  c->write_pending = c->write_len > 0;
  if (take < len)
    DBGWPrintf("NETWRITE: write queue full, %d bytes dropped\n", len - take);
  return take;
}

void dequeue(CONNECTION *c, int n) {
  memmove(c->write_queue, c->write_queue + n, c->write_len - n);
  c->write_len = static_cast<int16_t>(c->write_len - n);
  c->write_plain = static_cast<int16_t>(c->write_plain > n ? c->write_plain - n : 0);
  c->write_pending = c->write_len > 0;
}

void drop_queue(CONNECTION *c, const char *why) {
  if (c->write_len > 0)
    DBGWPrintf("NETWRITE: %s, %d unsent bytes dropped\n", why, c->write_len);
  c->write_len = 0;
  c->write_plain = 0;
  c->write_pending = 0;
}

// Hands bytes to the network, plain or through TLS, until all are gone or
// the connection would block. Returns the count moved; *failure gets the
// failing call's result when the connection failed, else stays 1.
int push(CONNECTION *c, SOCKET fd, const char *p, int n, int flags, bool tls, int *failure) {
  int done = 0;
  while (done < n) {
    int r;
    if (tls) {
      ERR_clear_error();
      r = SSL_write(c->ssl_con, p + done, n - done);
    } else {
      r = send(fd, p + done, n - done, flags);
    }
    if (r > 0) {
      done += r;
      continue;
    }
    // The plain head sent during the handshake is judged by the socket alone.
    bool retry = tls || !tls_begun(c) ? should_retry(c, r) : WSAGetLastError() == WSAEWOULDBLOCK;
    if (!retry)
      *failure = r;
    break;
  }
  return done;
}

// Sends the plain head of the queue. 1 when it is gone, 0 when the socket
// would block, -1 when the connection failed (the queue is then dropped).
int send_plain_head(CONNECTION *c) {
  if (c->write_plain <= 0)
    return 1;
  int failure = 1;
  int sent = push(c, c->socket, c->write_queue, c->write_plain, 0, false, &failure);
  dequeue(c, sent);
  if (failure <= 0) {
    drop_queue(c, "connection failed");
    return -1;
  }
  return c->write_plain == 0;
}

// ---------------------------------------------------------------- TLS over the platform's sockets
CONNECTION *bio_connection(BIO *b) {
  return static_cast<CONNECTION *>(BIO_get_data(b));
}

int bio_read(BIO *b, char *out, int n) {
  BIO_clear_retry_flags(b);
  int r = recv(bio_connection(b)->socket, out, n, 0);
  if (r >= 0)
    return r;
  if (WSAGetLastError() == WSAEWOULDBLOCK)
    BIO_set_retry_read(b);
  return -1;
}

// Plain bytes written before the handshake began go out ahead of any TLS record.
int bio_write(BIO *b, const char *data, int n) {
  CONNECTION *c = bio_connection(b);
  BIO_clear_retry_flags(b);
  int head = send_plain_head(c);
  if (head == 0)
    BIO_set_retry_write(b);
  if (head <= 0)
    return -1;
  int r = send(c->socket, data, n, 0);
  if (r >= 0)
    return r;
  if (WSAGetLastError() == WSAEWOULDBLOCK)
    BIO_set_retry_write(b);
  return -1;
}

long bio_ctrl(BIO *, int cmd, long, void *) {
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD *socket_bio_method() {
  static BIO_METHOD *method = [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "varn socket");
    if (m) {
      BIO_meth_set_read(m, bio_read);
      BIO_meth_set_write(m, bio_write);
      BIO_meth_set_ctrl(m, bio_ctrl);
    }
    return m;
  }();
  return method;
}

} // namespace

int ssl_bind_socket(CONNECTION *c) {
  const BIO_METHOD *method = socket_bio_method();
  if (!c->ssl_con || !method)
    return 0;
  BIO *b = BIO_new(method);
  if (!b)
    return 0;
  BIO_set_data(b, c);
  BIO_set_init(b, 1);
  SSL_set_bio(c->ssl_con, b, b);
  // A write that waited is repeated from the write queue, which may hold
  // more bytes by then and has compacted itself.
  SSL_set_mode(c->ssl_con, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return 1;
}

int NETREAD(CONNECTION *c, SOCKET fd, char *buf, int len, int flags) {
  int result;
  if (c->ssl_active) {
    ERR_clear_error();
    result = SSL_read(c->ssl_con, buf, len);
  } else {
    result = recv(fd, buf, len, flags);
  }
  c->read_pending = static_cast<int16_t>(should_retry(c, result));
  c->read_buffer = buf;
  c->read_len = static_cast<int16_t>(len);
  if (net_debug) {
    DBGWPrintf("NETREAD(%d,0x%lx,%d,%d)=%d\n", fd, reinterpret_cast<unsigned long>(buf), len, flags, result);
    if (result > 0)
      DBGWDump(reinterpret_cast<const unsigned char *>(buf), result);
  }
  // A TLS write that waited for the peer's data can go on now.
  if (c->ssl_active && c->write_len > 0)
    NETSENDPENDING(c);
  return result;
}

int NETWRITE(CONNECTION *c, SOCKET fd, const char *buf, int len, int flags) {
  if (c->write_buffer && buf == c->write_buffer)
    return NETSENDPENDING(c);
  int result = 0;
  if (len > 0) {
    if (handshake_running(c)) {
      result = enqueue(c, buf, len);
      if (dbglev)
        DBGWPrintf("NETWRITE: %d bytes held until the TLS handshake ends\n", result);
    } else if (c->write_len > 0) {
      result = enqueue(c, buf, len);
      NETSENDPENDING(c);
    } else {
      int failure = 1;
      int sent = push(c, fd, buf, len, flags, c->ssl_active, &failure);
      if (failure <= 0) {
        if (dbglev)
          DBGWPrintf("NETWRITE: connection failed, %d bytes dropped\n", len - sent);
        result = failure;
      } else {
        result = sent + (sent < len ? enqueue(c, buf + sent, len - sent) : 0);
      }
    }
  }
  if (net_debug) {
    DBGWPrintf("NETWRITE(%d,0x%lx,%d,%d)=%d\n", fd, reinterpret_cast<unsigned long>(buf), len, flags, result);
    if (len > 0)
      DBGWDump(reinterpret_cast<const unsigned char *>(buf), len);
  }
  return result;
}

int net_write(const unsigned char *buf, int len) {
  return NETWRITE(con, con->socket, reinterpret_cast<const char *>(buf), len, 0);
}

int NETSENDPENDING(CONNECTION *c) {
  if (c->write_len == 0 || send_plain_head(c) <= 0 || handshake_running(c))
    return c->write_len;
  int failure = 1;
  int sent = push(c, c->socket, c->write_queue, c->write_len, 0, c->ssl_active, &failure);
  dequeue(c, sent);
  if (failure <= 0)
    drop_queue(c, "connection failed");
  return c->write_len;
}

int NETHANDSHAKEDONE(CONNECTION *c, int ok) {
  if (ok)
    return NETSENDPENDING(c);
  if (c->write_len > c->write_plain) {
    DBGWPrintf("NETWRITE: TLS handshake failed, %d held bytes dropped\n", c->write_len - c->write_plain);
    c->write_len = c->write_plain;
    c->write_pending = c->write_len > 0;
  }
  return c->write_len;
}

int should_retry(CONNECTION *c, int i) {
  int verdict = 0;
  bool with_ssl = c->ssl_enabled && c->ssl_con;
  if (i == 0 || i == -1) {
    net_errno = WSAGetLastError();
    if (tls_begun(c)) {
      // A TLS call: waiting for the network is what the TLS layer says it
      // is; the socket error may be older than this call.
      int e = SSL_get_error(c->ssl_con, i);
      verdict = e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
      if (dbglev)
        DBGWPrintf("should_retry: checked BIO things - %d\n", verdict);
    } else if (i == SOCKET_ERROR && net_errno == WSAEWOULDBLOCK) {
      verdict = 1;
    } else if ((i == 0 || net_errno == 0) && with_ssl) {
      // A plain 0 is the end of the stream, whatever older error the
      // socket layer still holds.
      BIO *r = SSL_get_rbio(c->ssl_con);
      BIO *w = SSL_get_wbio(c->ssl_con);
      verdict = (r && BIO_should_retry(r)) || (w && BIO_should_retry(w));
      if (dbglev)
        DBGWPrintf("should_retry: checked BIO things - %d\n", verdict);
    }
  }
  if (dbglev) {
    if (with_ssl)
      DBGWPrintf("should_retry(%d): errno=%d state=%s (%s) want=%d => %d\n", i, net_errno, SSL_state_string(c->ssl_con),
                 SSL_state_string_long(c->ssl_con), SSL_want(c->ssl_con), verdict);
    else
      DBGWPrintf("should_retry(%d): errno=%d => %d\n", i, net_errno, verdict);
  }
  return verdict;
}

void ssl_free_objects(CONNECTION *c) {
  if (c->ssl_con) {
    if (ssl_con == c->ssl_con)
      ssl_con = nullptr;
    SSL_free(c->ssl_con);
    c->ssl_con = nullptr;
  }
  if (c->ssl_ctx) {
    SSL_CTX_free(c->ssl_ctx);
    c->ssl_ctx = nullptr;
  }
}

int CloseConnection(CONNECTION *c) {
  if (!c)
    return 0;
  // Whatever the SSL box now says, nothing of this session's TLS survives it.
  ssl_free_objects(c);
  c->ssl_connect_pending = 0;
  c->ssl_active = 0;
  c->ssl_auth_pending = 0;
  ssl_active_flag = 0;
  ssl_con = nullptr;
  drop_queue(c, "connection closed");
  c->telrcv_state = TELRCV_DATA; // the next stream starts afresh
  if (c->socket != INVALID_SOCKET) {
    TTYADDSTRING("\r\n[Connection closed]\r\n");
    TTYPROCESSINPUT();
    closesocket(c->socket);
  }
  c->socket = INVALID_SOCKET;
  return 0;
}

const char *connect_details(CONNECTION *c) {
  static char details[1024];
  details[0] = '\0';
  if (c->ssl_enabled && c->ssl_con) {
    X509 *cert = SSL_get1_peer_certificate(c->ssl_con);
    if (cert) {
      char subject[1024], issuer[1024];
      X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
      X509_NAME_oneline(X509_get_issuer_name(cert), issuer, sizeof issuer);
      int n = snprintf(details, sizeof details, "[Subject=%s]\r\n[Issuer=%s]\r\n[Cipher=%s]\r\n", subject, issuer,
                       SSL_get_cipher(c->ssl_con));
      if (n >= static_cast<int>(sizeof details) && dbglev)
        DBGWPrintf("connect_details: %d characters cut\n", n - static_cast<int>(sizeof details) + 1);
      X509_free(cert);
    }
  }
  return details;
}

int telnet_spin() {
  if (dbglev)
    DBGWPrintf("telnet_spin\n");
  return -1;
}
