/*
 * Makes X.509 certificates in memory with OpenSSL, keeps them as objects and as PEM text, and
 * reads back a certificate's fingerprint and subject. MakeCa and MakeServerCert take the same
 * path: generate a key, fill a certificate through new_cert, set the issuer name, add the
 * extensions, then sign in finish. Signing comes last because the signature covers the fields set
 * before it. A TestCert owns its key and certificate, so what a failed attempt leaves in it is
 * freed by the destructor.
 */
#include "support/certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>

namespace {

// What write puts into a memory BIO, as text.
std::string pem_text(const std::function<void(BIO *)> &write) {
  BIO *bio = BIO_new(BIO_s_mem());
  write(bio);
  char *data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own buffer, so the text is copied before BIO_free.
  std::string text(data, static_cast<size_t>(len));
  BIO_free(bio);
  return text;
}

std::string pem_of(X509 *cert) {
  return pem_text([cert](BIO *bio) { PEM_write_bio_X509(bio, cert); });
}

std::string pem_of(EVP_PKEY *key) {
  return pem_text([key](BIO *bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

bool add_ext(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context tells OpenSSL which certificates a value refers to: "hash" for the key identifier
  // is computed from cert's public key, which new_cert has set by then.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext)
    return false;
  // X509_add_ext stores a copy at the end (-1), so ext is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  return true;
}

X509 *new_cert(EVP_PKEY *key, const std::string &cn, long serial) {
  X509 *cert = X509_new();
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from one hour before now to one day (86400 s) after it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME *name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Varnay tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
  return cert;
}

// Signs out's certificate and keeps both as PEM text.
bool finish(TestCert *out, EVP_PKEY *signingKey) {
  if (X509_sign(out->cert, signingKey, EVP_sha256()) <= 0)
    return false;
  out->certPem = pem_of(out->cert);
  out->keyPem = pem_of(out->key);
  return true;
}

} // namespace

TestCert::~TestCert() {
  X509_free(cert);
  EVP_PKEY_free(key);
}

// The context takes its own references, so it may outlive this TestCert.
void TestCert::use(SSL_CTX *ctx) const {
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
}

bool MakeCa(TestCert *ca) {
  ca->key = EVP_EC_gen("P-256");
  if (!ca->key)
    return false;
  ca->cert = new_cert(ca->key, "Varnay Test CA", 1);
  X509_set_issuer_name(ca->cert, X509_get_subject_name(ca->cert));
  return add_ext(ca->cert, ca->cert, NID_basic_constraints, "critical,CA:TRUE") &&
         add_ext(ca->cert, ca->cert, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         add_ext(ca->cert, ca->cert, NID_subject_key_identifier, "hash") && finish(ca, ca->key);
}

bool MakeServerCert(TestCert *out, const TestCert *signer, const std::string &dns, const std::string &ip, CertKey key) {
  // Incremented before use, so the first server certificate gets 101, clear of the CA's serial 1.
  static long serial = 100;
  out->key = key == CertKey::Rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  if (!out->key)
    return false;
  out->cert = new_cert(out->key, dns.empty() ? ip : dns, ++serial);
  // Without a signer the certificate is its own issuer, and finish below signs it with its own key
  // to match.
  X509 *issuer = signer ? signer->cert : out->cert;
  X509_set_issuer_name(out->cert, X509_get_subject_name(issuer));
  std::string san = dns.empty() ? "IP:" + ip : "DNS:" + dns;
  return add_ext(out->cert, issuer, NID_subject_alt_name, san.c_str()) &&
         add_ext(out->cert, issuer, NID_basic_constraints, "CA:FALSE") &&
         add_ext(out->cert, issuer, NID_ext_key_usage, "serverAuth") && finish(out, signer ? signer->key : out->key);
}

const TestCert &LocalhostCert() {
  static struct Made {
    TestCert cert;
    Made() { MakeServerCert(&cert, nullptr, "localhost", "", CertKey::Ec); }
  } made;
  return made.cert;
}

std::string Sha256Fingerprint(X509 *cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  X509_digest(cert, EVP_sha256(), md, &len);
  std::string text;
  char hex[4];
  for (unsigned int i = 0; i < len; i++) {
    // Joins bytes with colons: 0x0A, 0xFF gives "0A:FF". hex needs four chars for ":FF" and the
    // terminator.
    std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", md[i]);
    text += hex;
  }
  return text;
}

std::string SubjectLine(X509 *cert) {
  char line[256];
  X509_NAME_oneline(X509_get_subject_name(cert), line, sizeof line);
  return line;
}
