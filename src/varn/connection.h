// The one telnet session: its record, its window settings, and the thin
// layer through which every byte crosses the network, plain or through TLS.
#pragma once

#include "platform/platform.h"

#include <openssl/ssl.h>

struct CONFIG {
  char *title;       // screen window title
  char *sessionName; // the host to connect to
  HWND hwndTel;      // the main window
  int16_t ID, type;
  int16_t height; // 24
  int16_t width;  // 80
  int16_t maxlines;
  int16_t backspace; // 1: Backspace sends 8; 0: it sends 127
  int16_t ESscroll, VSIDC, DECAWM, IRM;
};

struct CONNECTION {
  HANDLE hScreen;
  HWND hScreenWnd;
  SOCKET socket; // INVALID_SOCKET once closed
  int16_t pnum, telstate, substate, termsent, echo, ugoahead, igoahead, timing;
  int16_t backspace;
  int16_t ctrl_backspace;
  int16_t termstate, raw;
  int16_t telrcv_state;
  int16_t telsnd_state;
  int16_t port_number;
  int16_t ssl_enabled;
  CONFIG *config;
  int16_t read_pending;
  char *read_buffer;
  int16_t read_len;
  int16_t write_pending;
  char *write_buffer;
  int16_t write_len;
  int16_t ssl_connect_pending;
  int16_t ssl_write_pending, ssl_read_pending;
  int16_t ssl_auth_pending;
  int16_t ssl_active;
  int16_t ssl_debug_flag;
  int16_t ssl_only_flag;
  int16_t ssl_verify_flag;
  int16_t ssl_secure_flag;
  SSL_CTX *ssl_ctx;
  SSL *ssl_con;
  char *cert_file, *key_file, *cipher_list;
};

extern CONNECTION *con;
extern HGLOBAL ghCon;
extern SSL *ssl_con;
extern int16_t ssl_active_flag;
extern int16_t ssl_verify_flag;
extern char hostdata[1024];
extern int16_t net_debug;

int NETREAD(CONNECTION *c, SOCKET fd, char *buf, int len, int flags);
int NETWRITE(CONNECTION *c, SOCKET fd, const char *buf, int len, int flags);
int net_write(const unsigned char *buf, int len);
int should_retry(CONNECTION *c, int i);
int CloseConnection(CONNECTION *c);
const char *connect_details(CONNECTION *c);
int telnet_spin();
