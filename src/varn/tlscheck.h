// The check of the server's certificate: the expected name and SNI are set
// on the SSL object when it is made, the trust anchors are loaded when the
// handshake starts (a session that stays plain never reads them); once it has
// completed, and before any byte is read or written through TLS, the result
// is judged and, when it fails, the user decides whether to go on.
#pragma once

#include "varn/connection.h"

// Sets the name or address the certificate must show, and SNI (for a
// name), on c's SSL objects; remembers in c->ssl_check_peer whether the
// check is on ("ssl_verify" in section "varn" of "varn.ini", off only for a
// false value). 1 when the objects are ready.
int tls_prepare(CONNECTION *c, const char *sessionName);

// Loads the trust anchors into c's SSL context while the check is on: the
// file "ssl_ca_file" names, else the system's trusted certificates. Called
// as a client handshake starts.
void tls_load_trust(CONNECTION *c);

// The verify callback given with SSL_set_verify: keeps every reason the
// check fails for and lets the handshake go on, so the result is judged
// (and the user asked) once it has completed.
int tls_verify_note(int ok, X509_STORE_CTX *store);

// The certificate question's own button, "Always": trust this certificate
// for this host and port from now on.
constexpr int IDALWAYS = 100;

// Judges the finished handshake of c. 1: go on (check passed, check off, or
// the user answered Yes); 0: the user answered No and the connection has
// been closed, so nothing more may be done with it.
int tls_check_peer(CONNECTION *c);

// What every place where a client handshake completes does: the check,
// then the connection is marked SSL-active and its details are shown on
// the screen (the title, with the cipher, follows once the socket event
// that completed it has been handled). 1 when the session goes on through
// TLS, 0 when it was closed.
int ssl_connect_done(CONNECTION *c);
