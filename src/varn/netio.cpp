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
#include <new>

CONNECTION *con = nullptr;
HGLOBAL ghCon = 0;
SSL *ssl_con = nullptr;
int16_t ssl_active_flag = 0;
int16_t ssl_verify_flag = 0;
int net_errno = 0;

// should_retry's verdict, with or without its trace lines.
int retry_verdict(CONNECTION *c, int i, bool traced);

bool tls_begun(const CONNECTION *c) {
  return c && c->ssl_con && (c->ssl_active || c->ssl_connect_pending || !SSL_in_before(c->ssl_con));
}

namespace {

bool handshake_running(const CONNECTION *c) {
  return tls_begun(c) && !c->ssl_active;
}

// Records why the connection can carry nothing more; the first reason stays.
void set_failure(CONNECTION *c, const char *reason) {
  if (!c->failure[0])
    std::snprintf(c->failure, sizeof c->failure, "%s", reason);
  DBGWPrintf("NET: %s\n", reason);
}

// Why a TLS call that got nothing and may not be retried failed, in the
// library's words.
void set_tls_failure(CONNECTION *c, int result) {
  char reason[120];
  int error = SSL_get_error(c->ssl_con, result);
  unsigned long code = ERR_peek_last_error();
  if (error == SSL_ERROR_ZERO_RETURN)
    std::snprintf(reason, sizeof reason, "TLS: %s", SSL_alert_desc_string_long(SSL_AD_CLOSE_NOTIFY));
  else if (code && ERR_reason_error_string(code))
    std::snprintf(reason, sizeof reason, "TLS: %s", ERR_reason_error_string(code));
  else if (error == SSL_ERROR_SYSCALL && WSAGetLastError())
    std::snprintf(reason, sizeof reason, "TLS: Error %d on the socket", WSAGetLastError());
  else
    std::snprintf(reason, sizeof reason, "TLS: the connection ended without close_notify");
  set_failure(c, reason);
  ERR_clear_error();
}

void sync_pending(CONNECTION *c) {
  WRITEQUEUE &q = c->queue;
  c->write_pending = q.len > 0;
  c->write_buffer = q.len > 0 ? q.data + q.head : nullptr;
}

// Makes room for n more bytes at the queue's end: moves what waits to the
// start of the block, or grows it. False when the queue would pass its
// bound or the memory cannot be had.
bool make_room(WRITEQUEUE &q, size_t n) {
  if (q.len + n > WRITE_QUEUE_MAX)
    return false;
  if (q.head + q.len + n <= q.capacity)
    return true;
  if (q.len + n <= q.capacity && q.head >= q.capacity / 2) {
    std::memmove(q.data, q.data + q.head, q.len);
    q.head = 0;
    return true;
  }
  size_t capacity = q.capacity ? q.capacity : 65536;
  while (capacity < q.len + n)
    capacity *= 2;
  auto *data = new (std::nothrow) char[capacity];
  if (!data)
    return false;
  if (q.len)
    std::memcpy(data, q.data + q.head, q.len);
  delete[] q.data;
  q.data = data;
  q.capacity = capacity;
  q.head = 0;
  return true;
}

// Appends to the write queue; a byte written while no handshake runs is
// plain, so the plain head then covers the whole queue. False (and the
// connection failed) when the queue cannot take them.
bool enqueue(CONNECTION *c, const char *buf, int len) {
  WRITEQUEUE &q = c->queue;
  if (!make_room(q, static_cast<size_t>(len))) {
    set_failure(c, "the bytes waiting to be sent passed what the program can hold");
    return false;
  }
  std::memcpy(q.data + q.head + q.len, buf, static_cast<size_t>(len));
  q.len += static_cast<size_t>(len);
  q.queued += static_cast<unsigned long long>(len);
  if (!tls_begun(c))
    q.plain = q.len;
  sync_pending(c);
  return true;
}

void dequeue(CONNECTION *c, size_t n) {
  WRITEQUEUE &q = c->queue;
  q.head += n;
  q.len -= n;
  q.sent += n;
  q.plain = q.plain > n ? q.plain - n : 0;
  if (q.len == 0)
    q.head = 0;
  sync_pending(c);
}

void drop_queue(CONNECTION *c, const char *why) {
  WRITEQUEUE &q = c->queue;
  if (q.len > 0)
    DBGWPrintf("NETWRITE: %s, %lu unsent bytes dropped\n", why, static_cast<unsigned long>(q.len));
  q.head = q.len = q.plain = 0;
  sync_pending(c);
}

// The most one send or TLS write is given; the rest follows in the loop.
constexpr int MOST_PER_SEND = 1 << 20;

// Hands bytes to the network, plain or through TLS, until all are gone or
// the connection would block. Returns the count moved; *failure gets the
// failing call's result when the connection failed (c->failure says why),
// else stays 1.
size_t push(CONNECTION *c, SOCKET fd, const char *p, size_t n, int flags, bool tls, int *failure, int *last = nullptr) {
  size_t done = 0;
  while (done < n) {
    int piece = n - done > static_cast<size_t>(MOST_PER_SEND) ? MOST_PER_SEND : static_cast<int>(n - done);
    int r;
    if (tls) {
      ERR_clear_error();
      r = SSL_write(c->ssl_con, p + done, piece);
    } else {
      r = send(fd, p + done, piece, flags);
    }
    if (last)
      *last = r;
    if (r > 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    // The plain head sent during the handshake is judged by the socket alone.
    bool retry = tls || !tls_begun(c) ? retry_verdict(c, r, false) : WSAGetLastError() == WSAEWOULDBLOCK;
    if (!retry) {
      *failure = r;
      if (tls) {
        set_tls_failure(c, r);
      } else {
        int error = WSAGetLastError();
        char reason[sizeof c->failure];
        int n = std::snprintf(reason, sizeof reason, "Error %d on send: ", error);
        NetErrorWords(reason + n, sizeof reason - static_cast<size_t>(n), error,
                      c->config ? c->config->sessionName : nullptr, static_cast<uint16_t>(c->port_number));
        set_failure(c, reason);
      }
    }
    break;
  }
  return done;
}

// Sends the plain head of the queue. 1 when it is gone, 0 when the socket
// would block, -1 when the connection failed (the queue is then dropped).
int send_plain_head(CONNECTION *c) {
  WRITEQUEUE &q = c->queue;
  if (q.plain == 0)
    return 1;
  int failure = 1;
  size_t sent = push(c, c->socket, q.data + q.head, q.plain, 0, false, &failure);
  dequeue(c, sent);
  if (failure <= 0) {
    drop_queue(c, "connection failed");
    return -1;
  }
  return q.plain == 0;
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
  if (c->ssl_active && result <= 0 && !c->read_pending)
    set_tls_failure(c, result);
  c->read_buffer = buf;
  c->read_len = static_cast<int16_t>(len);
  if (net_debug) {
    DBGWPrintf("NETREAD(%d,0x%lx,%d,%d)=%d\n", fd, reinterpret_cast<unsigned long>(buf), len, flags, result);
    if (result > 0)
      DBGWDump(reinterpret_cast<const unsigned char *>(buf), result);
  }
  // A TLS write that waited for the peer's data can go on now.
  if (c->ssl_active && NETQUEUED(c) > 0 && !c->failure[0])
    NETSENDPENDING(c);
  return result;
}

int NETWRITE(CONNECTION *c, SOCKET fd, const char *buf, int len, int flags) {
  if (buf && buf == c->write_buffer)
    return NETSENDPENDING(c);
  c->write_len = static_cast<int16_t>(len > INT16_MAX ? INT16_MAX : len);
  int result = 0;
  int last = 0; // the result of the last call made on the network
  if (len > 0 && c->failure[0]) {
    result = SOCKET_ERROR; // the connection is ending; nothing more leaves
  } else if (len > 0) {
    if (handshake_running(c)) {
      result = enqueue(c, buf, len) ? len : SOCKET_ERROR;
      if (dbglev)
        DBGWPrintf("NETWRITE: %d bytes held until the TLS handshake ends\n", len);
    } else if (NETQUEUED(c) > 0) {
      result = enqueue(c, buf, len) ? len : SOCKET_ERROR;
      NETSENDPENDING(c);
    } else {
      int failure = 1;
      size_t sent = push(c, fd, buf, static_cast<size_t>(len), flags, c->ssl_active, &failure, &last);
      if (failure <= 0) {
        if (dbglev)
          DBGWPrintf("NETWRITE: connection failed, %d bytes dropped\n", len - static_cast<int>(sent));
        result = failure;
      } else if (sent < static_cast<size_t>(len)) {
        result = enqueue(c, buf + sent, len - static_cast<int>(sent)) ? len : SOCKET_ERROR;
      } else {
        result = len;
      }
    }
  }
  // The verdict of every write is traced, whatever path it took.
  should_retry(c, last ? last : result);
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

size_t NETQUEUED(const CONNECTION *c) {
  return c->queue.len;
}

void NETFREEQUEUE(CONNECTION *c) {
  drop_queue(c, "queue freed");
  delete[] c->queue.data;
  c->queue = WRITEQUEUE{};
  sync_pending(c);
}

int NETSENDPENDING(CONNECTION *c) {
  WRITEQUEUE &q = c->queue;
  if (q.len == 0 || send_plain_head(c) <= 0 || handshake_running(c))
    return static_cast<int>(q.len);
  int failure = 1;
  size_t sent = push(c, c->socket, q.data + q.head, q.len, 0, c->ssl_active, &failure);
  dequeue(c, sent);
  if (failure <= 0)
    drop_queue(c, "connection failed");
  return static_cast<int>(q.len);
}

int NETHANDSHAKEDONE(CONNECTION *c, int ok) {
  if (ok)
    return NETSENDPENDING(c);
  WRITEQUEUE &q = c->queue;
  if (q.len > q.plain) {
    DBGWPrintf("NETWRITE: TLS handshake failed, %lu held bytes dropped\n", static_cast<unsigned long>(q.len - q.plain));
    q.len = q.plain;
    sync_pending(c);
  }
  return static_cast<int>(q.len);
}

int should_retry(CONNECTION *c, int i) {
  return retry_verdict(c, i, true);
}

int retry_verdict(CONNECTION *c, int i, bool traced) {
  int verdict = 0;
  bool with_ssl = c->ssl_enabled && c->ssl_con;
  if (i == 0 || i == -1) {
    net_errno = WSAGetLastError();
    if (tls_begun(c)) {
      // A TLS call: waiting for the network is what the TLS layer says it
      // is; the socket error may be older than this call.
      int e = SSL_get_error(c->ssl_con, i);
      verdict = e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
      if (traced && dbglev)
        DBGWPrintf("should_retry: checked BIO things - %d\n", verdict);
    } else if (i == SOCKET_ERROR && net_errno == WSAEWOULDBLOCK) {
      verdict = 1;
    } else if ((i == 0 || net_errno == 0) && with_ssl) {
      // A plain 0 is the end of the stream, whatever older error the
      // socket layer still holds.
      BIO *r = SSL_get_rbio(c->ssl_con);
      BIO *w = SSL_get_wbio(c->ssl_con);
      verdict = (r && BIO_should_retry(r)) || (w && BIO_should_retry(w));
      if (traced && dbglev)
        DBGWPrintf("should_retry: checked BIO things - %d\n", verdict);
    }
  }
  if (traced && dbglev) {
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
  NETFREEQUEUE(c);
  c->failure[0] = 0;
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
