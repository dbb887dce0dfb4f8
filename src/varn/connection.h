// The one telnet session: its record (its window settings are in
// varn/config.h), and the thin layer through which every byte crosses the
// network, plain or through TLS.
#pragma once

#include "platform/platform.h"
#include "varn/config.h"

#include <openssl/ssl.h>

// The most bytes a paste may leave waiting to be sent; a larger paste is
// refused whole. Negotiation answers and keys are bounded otherwise (reading
// stops while READ_STOP_QUEUED bytes wait), and the queue as a whole never
// holds more than WRITE_QUEUE_MAX: past it the connection ends, loudly.
constexpr size_t WRITE_QUEUE_LIMIT = 64u << 20;
constexpr size_t WRITE_QUEUE_MAX = WRITE_QUEUE_LIMIT + (1u << 20);
constexpr size_t READ_STOP_QUEUED = 64u << 10;

// Bytes a connection keeps for later sending, oldest first, in a block that
// grows as needed: what the socket would not take at once, and what the
// program writes while the TLS handshake runs. The first `plain` of them
// were written before the handshake began and go out as they are, ahead of
// it; the rest goes out through TLS once it is up.
struct WRITEQUEUE {
  char *data;
  size_t capacity, head, len, plain;
  unsigned long long queued, sent; // bytes ever put in and taken out
};

struct CONNECTION {
  HANDLE hScreen;
  HWND hScreenWnd;
  SOCKET socket;          // INVALID_SOCKET once closed
  int16_t backspace;      // the byte the Backspace key sends
  int16_t ctrl_backspace; // the one it sends with Ctrl: other_backspace(backspace)
  int16_t telrcv_state;
  int16_t port_number;
  int16_t ssl_enabled;
  CONFIG *config;
  int16_t read_pending;
  char *read_buffer;
  int16_t read_len;
  int16_t write_pending;       // 1 while bytes wait in the write queue
  char *write_buffer;          // the oldest waiting byte, or null
  int16_t write_len;           // length given to the last NETWRITE
  int16_t ssl_connect_pending; // the TLS handshake runs (client side, or a server-side accept)
  int16_t ssl_auth_pending;
  int16_t ssl_active;
  int16_t ssl_only_flag;
  int16_t ssl_check_peer; // 1: the server's certificate is checked (the "ssl_verify" setting)
  SSL_CTX *ssl_ctx;
  SSL *ssl_con;
  WRITEQUEUE queue;
  // Why the connection can carry nothing more (a fatal TLS error, the
  // peer's close_notify, a failed send), or empty; the main window then
  // ends the session with this reason on the screen.
  char failure[128];
};

extern CONNECTION *con;
extern HGLOBAL ghCon;
extern SSL *ssl_con;
extern int16_t ssl_active_flag;
extern int16_t ssl_verify_flag; // the verification mode given to SSL_set_verify: 0
// The socket layer's last error as should_retry last read it.
extern int net_errno;

int NETREAD(CONNECTION *c, SOCKET fd, char *buf, int len, int flags);
// Sends at once what the socket takes and queues the rest behind anything
// still waiting; while the TLS handshake runs, holds everything. Returns len
// when every byte was sent or queued, or the failed call's result when the
// connection failed (c->failure then says why).
int NETWRITE(CONNECTION *c, SOCKET fd, const char *buf, int len, int flags);
int net_write(const unsigned char *buf, int len);
int should_retry(CONNECTION *c, int i);
// TLS owns the connection once its handshake has begun: from then on no
// plain byte may cross the socket either way.
bool tls_begun(const CONNECTION *c);
// Frees the SSL object and context of any session, frees the write queue
// and closes the socket with the notice "[Connection closed]".
int CloseConnection(CONNECTION *c);
// Frees c's SSL object and context and forgets them, and ssl_con with them
// when it names c's object.
void ssl_free_objects(CONNECTION *c);
const char *connect_details(CONNECTION *c);
// The hook a waiting authentication loop calls: -1, stop waiting. No loop
// of the program waits yet, so nothing calls it.
int telnet_spin();

// What a socket layer error means for a connection to host on port, in
// plain words, as one sentence.
void NetErrorWords(char *out, size_t size, int error, const char *host, unsigned port);
// The text of a failed open's message box: firstLine ("Error 10061 on
// Connect"), then on a line of its own the error's words.
void NetErrorMessage(char *out, size_t size, const char *firstLine, int error, const char *host, unsigned port);

// Bytes waiting in c's write queue.
size_t NETQUEUED(const CONNECTION *c);
// Frees c's write queue with whatever waits in it.
void NETFREEQUEUE(CONNECTION *c);
// For the main window's FD_WRITE: sends what waits in the write queue. While
// the TLS handshake runs only the plain bytes from before it are sent; held
// bytes wait for NETHANDSHAKEDONE. Returns the number of bytes still queued.
int NETSENDPENDING(CONNECTION *c);
// To be called once the TLS handshake has ended: ok = 1 (completed, and the
// connection marked ssl_active) sends the held bytes through TLS; ok = 0
// drops them with a trace line. Returns the number of bytes still queued.
int NETHANDSHAKEDONE(CONNECTION *c, int ok);
// Binds c->ssl_con to c->socket through a BIO whose reads and writes are the
// platform's recv and send, so that socket events follow TLS traffic.
// Returns 1, or 0 when there is no SSL object or the BIO cannot be made.
int ssl_bind_socket(CONNECTION *c);
