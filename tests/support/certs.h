// Certificates made for a test: a CA, and server certificates for a DNS
// name or an IP address, signed by the CA or by themselves.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

struct TestCert {
  X509 *cert = nullptr;
  EVP_PKEY *key = nullptr;
  std::string certPem, keyPem;
  TestCert() = default;
  TestCert(const TestCert &) = delete;
  TestCert &operator=(const TestCert &) = delete;
  ~TestCert();
  // Serves with this certificate and key.
  void use(SSL_CTX *ctx) const;
};

// false when OpenSSL could not make one.
bool MakeCa(TestCert *ca);
// RSA for in.telnetd, which takes no other; EC, quicker to make and to
// use, for the peers the tests run themselves.
enum class CertKey { Rsa, Ec };
// A server certificate whose name (subject CN and subjectAltName) is dns,
// or the address ip when dns is empty; signed by signer, or by itself
// without one.
bool MakeServerCert(TestCert *out, const TestCert *signer, const std::string &dns, const std::string &ip,
                    CertKey key = CertKey::Rsa);
// A self-signed "localhost" certificate with an EC key, made once for the
// process.
const TestCert &LocalhostCert();

// "AB:CD:...", the SHA-256 fingerprint as the certificate question shows it.
std::string Sha256Fingerprint(X509 *cert);
// The subject as one line, "/O=.../CN=...".
std::string SubjectLine(X509 *cert);
