// Certificates pinned on first use: the file "known_certs" of the settings
// folder holds lines "HOST PORT SHA256" (the fingerprint as 64 hex
// digits) of certificates the user chose to trust for that host and port
// although their chain could not be verified. A damaged line is ignored
// and kept as it is.
#pragma once

#include <openssl/x509.h>

constexpr const char *PIN_FILE = "known_certs";
constexpr int PIN_FINGERPRINT_SIZE = 65; // 64 hex digits and the terminator

// The SHA-256 fingerprint of cert as 64 lower-case hex digits; "" when it
// cannot be made.
void pin_fingerprint(X509 *cert, char *out);
// The fingerprint stored for host and port into out: 1 when there is one,
// 0 when there is none or the file cannot be read.
int pin_find(const char *host, unsigned port, char *out);
// Stores fingerprint for host and port in place of an earlier one,
// keeping every other line; 1 when the file has been written.
int pin_store(const char *host, unsigned port, const char *fingerprint);
