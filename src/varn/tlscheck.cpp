/*
 * Decides whether a TLS session may go on with the certificate its server showed. tls_prepare
 * clears the notes of the last attempt and sets the expected name, tls_load_trust then supplies
 * the trust anchors, and during the handshake tls_verify_note collects the failures without
 * stopping it. ssl_connect_done has tls_check_peer judge the outcome: a clean result passes, a
 * failed one is compared with the stored pin, and without a pin the user is asked. The notes are
 * kept once for the whole program, not per connection, so they describe one handshake at a time.
 */
#include "varn/tlscheck.h"

#include "state/telnet.h"
#include "varn/pins.h"
#include "wdebug/wdebug.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstdio>
#include <initializer_list>

namespace {

constexpr const char *INI_FILE = "varn.ini";
constexpr const char *INI_SECTION = "varn";

// Set when the CA file named in the settings could not be loaded, so the
// prompt can say why nothing could be trusted.
char ca_file_problem[300];

// The distinct reasons the certificate check failed, in the order the
// library found them; more than fit are not kept.
constexpr int MAX_VERIFY_ERRORS = 8;
int verify_errors[MAX_VERIFY_ERRORS];
int verify_error_count = 0;

// Several certificates of one chain can fail for the same reason, so a repeat is dropped and the
// question names it once.
void note_verify_error(int error) {
  for (int i = 0; i < verify_error_count; i++)
    if (verify_errors[i] == error)
      return;
  if (verify_error_count < MAX_VERIFY_ERRORS)
    verify_errors[verify_error_count++] = error;
}

// Every reason, joined by "; ".
void verify_reasons(long result, char *out, size_t size) {
  // With nothing noted by the callback, the library's overall result becomes the single reason.
  if (verify_error_count == 0)
    note_verify_error(static_cast<int>(result));
  size_t used = 0;
  out[0] = 0;
  // snprintf returns the length it wanted, so after a cut used can exceed size. The test ends the
  // loop before size - used could wrap around.
  for (int i = 0; i < verify_error_count && used < size; i++)
    used += static_cast<size_t>(
        std::snprintf(out + used, size - used, "%s%s", i ? "; " : "", X509_verify_cert_error_string(verify_errors[i])));
}

// The check is off only when "ssl_verify" holds a false word.
bool verify_wanted() {
  // A missing or empty setting and any unknown word leave the check on.
  char value[32];
  GetPrivateProfileString(INI_SECTION, "ssl_verify", "", value, sizeof value, INI_FILE);
  for (const char *no : {"false", "0", "no", "off"})
    if (lstrcmpi(value, no) == 0)
      return false;
  return true;
}

// Covers IPv4 and IPv6 text. The parsed address is freed at once because only the yes or no
// matters here.
bool is_ip_address(const char *name) {
  ASN1_OCTET_STRING *ip = a2i_IPADDRESS(name);
  if (!ip)
    return false;
  ASN1_OCTET_STRING_free(ip);
  return true;
}

// The fingerprint as the question shows it: "AB:CD:...", upper case.
void fingerprint(X509 *cert, char *out, size_t size) {
  char hex[PIN_FINGERPRINT_SIZE];
  pin_fingerprint(cert, hex);
  size_t used = 0;
  out[0] = 0;
  // A pass writes at most a colon, two digits and the terminator, hence the 4. The 32 bytes of a
  // SHA-256 take 2 + 31 * 3 = 95 characters, which fit the caller's 100.
  for (int i = 0; hex[i] && hex[i + 1] && used + 4 <= size; i += 2)
    used += static_cast<size_t>(std::snprintf(out + used, size - used, i ? ":%c%c" : "%c%c",
                                              std::toupper(static_cast<unsigned char>(hex[i])),
                                              std::toupper(static_cast<unsigned char>(hex[i + 1]))));
}

} // namespace

int tls_prepare(CONNECTION *c, const char *sessionName) {
  if (!c || !c->ssl_ctx || !c->ssl_con || !sessionName)
    return 0;
  // Without this reset, the reasons of an earlier session would make this one's check fail or show
  // up in its question.
  ca_file_problem[0] = 0;
  verify_error_count = 0;
  bool ip = is_ip_address(sessionName);
  // SNI carries host names only, so an address is left out. It is set before the check is looked
  // at, because the server may choose its certificate by it even when the check is off.
  if (!ip && *sessionName)
    SSL_set_tlsext_host_name(c->ssl_con, sessionName);
  c->ssl_check_peer = verify_wanted() ? 1 : 0;
  if (!c->ssl_check_peer) {
    DBGWPrintf("SSL certificate check off\n");
    return 1;
  }
  // An address is matched against the certificate's IP entries, a name against its DNS names, so
  // each needs its own call.
  int named = ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(c->ssl_con), sessionName)
                 : SSL_set1_host(c->ssl_con, sessionName);
  // A wildcard must fill a whole label: "*.example.com" can match, "w*.example.com" cannot.
  if (!ip)
    SSL_set_hostflags(c->ssl_con, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (named != 1) {
    // A name the library will not take cannot be matched by any
    // certificate; the check then fails and the user is asked.
    DBGWPrintf("SSL: cannot check the certificate against \"%s\"\n", sessionName);
    ERR_clear_error();
  }
  return 1;
}

// The SSL object already exists by now, but it looks up anchors in its context's store during the
// handshake, so loading them into the context this late still works.
void tls_load_trust(CONNECTION *c) {
  if (!c || !c->ssl_ctx || !c->ssl_check_peer)
    return;
  char caFile[256];
  GetPrivateProfileString(INI_SECTION, "ssl_ca_file", "", caFile, sizeof caFile, INI_FILE);
  // A named CA file replaces the system's certificates. When it fails to load, they are not used
  // instead, and the saved text explains the resulting failure in the question.
  if (caFile[0]) {
    if (SSL_CTX_load_verify_locations(c->ssl_ctx, caFile, nullptr) != 1) {
      std::snprintf(ca_file_problem, sizeof ca_file_problem, "the CA file %s could not be read", caFile);
      DBGWPrintf("SSL: %s\n", ca_file_problem);
      ERR_clear_error();
    }
  } else if (SSL_CTX_set_default_verify_paths(c->ssl_ctx) != 1) {
    DBGWPrintf("SSL: the system's trusted certificates could not be loaded\n");
    ERR_clear_error();
  }
}

int tls_verify_note(int ok, X509_STORE_CTX *store) {
  if (!ok)
    note_verify_error(X509_STORE_CTX_get_error(store));
  return 1;
}

namespace {

// The certificate differs from the one the user trusted for this host and
// port: a warning, not the usual question. "No", its default, closes;
// "Yes" connects this once and leaves the pin as it is.
int certificate_changed(CONNECTION *c, const char *host, unsigned port, const char *trusted, const char *now) {
  DBGWPrintf("SSL certificate of %s port %u differs from the one trusted\n", host, port);
  char text[1000];
  std::snprintf(text, sizeof text,
                "WARNING: the certificate of %s, port %u, has CHANGED since you trusted it.\n\n"
                "Someone may be intercepting the connection, or the server has a new certificate.\n\n"
                "Trusted: %s\nNow:     %s\n\n"
                "Connect anyway, this once? The trusted certificate stays as it is.",
                host, port, trusted, now);
  if (MessageBox(GetFocus(), text, "Certificate CHANGED", MB_YESNO | MB_ICONHAND | MB_DEFBUTTON2) == IDYES) {
    DBGWPrintf("SSL changed certificate accepted once by the user\n");
    return 1;
  }
  DBGWPrintf("SSL changed certificate refused by the user\n");
  CloseConnection(c);
  return 0;
}

} // namespace

int tls_check_peer(CONNECTION *c) {
  if (!c || !c->ssl_con || !c->ssl_check_peer)
    return 1;
  // This call hands over a reference, so each path below must free the certificate once.
  X509 *cert = SSL_get1_peer_certificate(c->ssl_con);
  long result = SSL_get_verify_result(c->ssl_con);
  // The result is X509_V_OK as well when the server sent no certificate, so the certificate itself
  // has to be tested too.
  if (cert && result == X509_V_OK && verify_error_count == 0) {
    X509_free(cert);
    DBGWPrintf("SSL certificate check passed\n");
    return 1;
  }
  char reason[400], reasons[300];
  verify_reasons(result, reasons, sizeof reasons);
  // Without a certificate, reasons may hold only the library's text for success, so it is not
  // used.
  if (!cert)
    std::snprintf(reason, sizeof reason, "the server sent no certificate");
  else if (ca_file_problem[0])
    std::snprintf(reason, sizeof reason, "%s (%s)", reasons, ca_file_problem);
  else
    std::snprintf(reason, sizeof reason, "%s", reasons);
  DBGWPrintf("SSL certificate check failed: %s\n", reason);
  char subject[256] = "", issuer[256] = "", sha256[100] = "", pin[PIN_FINGERPRINT_SIZE] = "";
  if (cert) {
    X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
    X509_NAME_oneline(X509_get_issuer_name(cert), issuer, sizeof issuer);
    fingerprint(cert, sha256, sizeof sha256);
    pin_fingerprint(cert, pin);
    // Everything shown or compared later has been copied into the local buffers, so the
    // certificate can go before the question.
    X509_free(cert);
  }
  const char *host = c->config && c->config->sessionName ? c->config->sessionName : "";
  // The port as typed, 1 to 65535, though the record holds it signed.
  const unsigned port = static_cast<uint16_t>(c->port_number);
  char trusted[PIN_FINGERPRINT_SIZE];
  // The pin is consulted only after the check has failed, so a certificate that verifies is never
  // compared with it. An empty host finds nothing, as no parsed line has one.
  if (pin[0] && pin_find(host, port, trusted)) {
    // Case is ignored because the file may hold upper-case digits while pin is lower case.
    if (lstrcmpi(trusted, pin) == 0) {
      DBGWPrintf("SSL certificate matches the one trusted for %s port %u\n", host, port);
      return 1;
    }
    return certificate_changed(c, host, port, trusted, pin);
  }
  char text[1600];
  int len = std::snprintf(text, sizeof text,
                          "The server's certificate could not be verified: %s.\n\n"
                          "Subject: %s\nIssuer: %s\nSHA-256: %s\n\nConnect anyway?",
                          reason, subject, issuer, sha256);
  // "Always" needs a fingerprint to store, and its sentence is added only when the question was
  // not cut short.
  if (pin[0] && len > 0 && len < static_cast<int>(sizeof text))
    std::snprintf(text + len, sizeof text - len, "\n\n\"Always\" trusts this certificate for %s, port %u, from now on.",
                  host, port);
  const UINT type = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;
  int answer = pin[0] ? MessageBoxWithButton(GetFocus(), text, "Certificate check", type, "Always", IDALWAYS)
                      : MessageBox(GetFocus(), text, "Certificate check", type);
  if (answer == IDALWAYS) {
    DBGWPrintf("SSL certificate trusted from now on by the user\n");
    // A failed store does not undo the answer: the session goes on, and the next failed check asks
    // again.
    if (!pin_store(host, port, pin)) {
      char path[512] = "";
      GetConfigFilePath(PIN_FILE, path, sizeof path);
      std::snprintf(text, sizeof text, "The certificate could not be stored in %s; it is trusted this time only.",
                    path);
      MessageBox(GetFocus(), text, "Certificate check", MB_OK | MB_ICONEXCLAMATION);
    }
    return 1;
  }
  if (answer == IDYES) {
    DBGWPrintf("SSL certificate accepted by the user\n");
    return 1;
  }
  DBGWPrintf("SSL certificate refused by the user\n");
  // Any other answer counts as a refusal, including the 0 of a box that could not be shown.
  CloseConnection(c);
  return 0;
}

namespace {

// The certificate's subject and issuer and the cipher, on the screen and in
// the trace.
void show_connect_details(CONNECTION *c) {
  const char *details = connect_details(c);
  if (!details[0])
    return;
  DBGWPrintf("SSL_connect details: %s", details);
  TTYADDSTRING(details);
  TTYPROCESSINPUT();
}

} // namespace

int ssl_connect_done(CONNECTION *c) {
  c->ssl_connect_pending = 0;
  if (!tls_check_peer(c))
    return 0;
  // The session is marked active only after the check has let it through; after a 0, c has been
  // closed and is left alone.
  c->ssl_active = 1;
  NETHANDSHAKEDONE(c, 1);
  show_connect_details(c);
  return 1;
}
