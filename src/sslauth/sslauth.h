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
int Data(XauthP *ap, int command, const unsigned char *d, int c);

// Registration (smisc.cpp): the names given at start-up, the calls that arm
// the framework, and the hex trace of suboption bytes.
extern char *UserNameRequested;
extern const char *LocalHostName;
extern const char *RemoteHostName;
void auth_encrypt_init(const char *local, const char *remote, const char *name, int server);
void auth_encrypt_user(const char *name);
void printd(const unsigned char *data, int cnt);
