// The SSL authenticator (type 7): agrees with the peer inside the telnet
// AUTHENTICATION exchange that the session switches to TLS, and starts the
// handshake on the session's socket.
#pragma once

#include "auth/auth.h"

constexpr int SSL_START = 1;
constexpr int SSL_ACCEPT = 2;
constexpr int SSL_REJECT = 3;

int auth_ssl_init(XauthP *ap, int server);
int auth_ssl_send(XauthP *ap);
void auth_ssl_is(XauthP *ap, const unsigned char *data, int cnt);
void auth_ssl_reply(XauthP *ap, const unsigned char *data, int cnt);
int auth_ssl_status(XauthP *ap, char *name, int level);
void auth_ssl_printsub(const unsigned char *data, int cnt, char *buf, int buflen);
// Builds and sends one SSL suboption with command and data (c = -1: d is a
// terminated text); returns net_write's result.
int auth_ssl_data(XauthP *ap, int command, const unsigned char *d, int c);

// Registration (smisc.cpp): the table with the SSL authenticator, which it
// registers with the framework when the program starts, and the start-up
// call that sets the framework up under name (the host names are not used).
extern XauthP authenticators[];
void auth_encrypt_init(const char *local, const char *remote, const char *name, int server);
