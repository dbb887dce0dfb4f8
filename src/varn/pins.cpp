// Certificates pinned on first use: the lines of the pin file, read and
// written whole through the layer.
#include "varn/pins.h"

#include "platform/platform.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// More than this is no pin file: it is neither read nor rewritten.
constexpr LONG MAX_PIN_FILE = 1024 * 1024;

// One well-formed line of the pin file. parse_line fills it only once the whole line has passed,
// so host is not empty, port is 1 to 65535 and fingerprint is 64 hex digits in either case.
struct Pin {
  std::string host;
  unsigned port = 0;
  std::string fingerprint;
};

bool is_hex64(const std::string &text) {
  if (text.size() != PIN_FINGERPRINT_SIZE - 1)
    return false;
  for (char ch : text)
    if (!std::isxdigit(static_cast<unsigned char>(ch)))
      return false;
  return true;
}

// A host name as a line can hold it: printable, no blank.
bool fits_a_line(const char *host) {
  if (!host || !*host)
    return false;
  // A blank inside the host would split into an extra field, and parse_line would then reject the
  // stored line.
  for (const char *p = host; *p; p++)
    if (static_cast<unsigned char>(*p) <= ' ' || static_cast<unsigned char>(*p) >= 127)
      return false;
  return true;
}

// The pin a line holds; false for a damaged line.
bool parse_line(const std::string &line, Pin *pin) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < line.size()) {
    // The carriage return counts as a separator, so a line ending in CR LF still yields three
    // fields.
    size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string::npos)
      break;
    size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string::npos)
      end = line.size();
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  // At most five digits keep the port sum under 100000, so it cannot overflow before the range
  // test.
  if (fields.size() != 3 || fields[1].size() > 5 || !is_hex64(fields[2]))
    return false;
  unsigned port = 0;
  for (char ch : fields[1]) {
    if (ch < '0' || ch > '9')
      return false;
    port = port * 10 + static_cast<unsigned>(ch - '0');
  }
  if (port < 1 || port > 65535)
    return false;
  *pin = {fields[0], port, fields[2]};
  return true;
}

// The file's lines; false when it exists but cannot be read whole.
bool read_lines(std::vector<std::string> *lines) {
  std::vector<char> data(static_cast<size_t>(MAX_PIN_FILE));
  LONG len = ReadConfigFile(PIN_FILE, data.data(), MAX_PIN_FILE);
  if (len < 0)
    return false;
  std::string text(data.data(), static_cast<size_t>(len));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    lines->push_back(text.substr(at, end - at));
    // Stepping past the newline means a final one adds no empty line: "a\n\nb\n" gives "a", "" and
    // "b", so rewriting the file does not make it grow.
    at = end + 1;
  }
  return true;
}

bool same_place(const Pin &pin, const char *host, unsigned port) {
  return pin.port == port && lstrcmpi(pin.host.c_str(), host) == 0;
}

} // namespace

void pin_fingerprint(X509 *cert, char *out) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  out[0] = 0;
  if (!cert || !X509_digest(cert, EVP_sha256(), md, &len) || len * 2 != PIN_FINGERPRINT_SIZE - 1)
    return;
  // Each pass writes two digits and a terminator that the next pass overwrites. The last, i = 31,
  // ends at out[64], so out needs PIN_FINGERPRINT_SIZE bytes.
  for (unsigned int i = 0; i < len; i++)
    std::snprintf(out + 2 * i, 3, "%02x", md[i]);
}

int pin_find(const char *host, unsigned port, char *out) {
  out[0] = 0;
  std::vector<std::string> lines;
  if (!host || !read_lines(&lines))
    return 0;
  Pin pin;
  for (const std::string &line : lines)
    if (parse_line(line, &pin) && same_place(pin, host, port)) {
      std::snprintf(out, PIN_FINGERPRINT_SIZE, "%s", pin.fingerprint.c_str());
      return 1;
    }
  return 0;
}

int pin_store(const char *host, unsigned port, const char *fingerprint) {
  std::vector<std::string> lines;
  // A file that cannot be read must stop the store here, since the rewrite below would otherwise
  // lose its lines.
  if (!fits_a_line(host) || port < 1 || port > 65535 || !fingerprint || !is_hex64(fingerprint) || !read_lines(&lines))
    return 0;
  std::string text;
  Pin pin;
  // Only a line that parses and names this place is dropped. The parse comes first because a
  // damaged line leaves pin holding the previous line's values.
  for (const std::string &line : lines)
    if (!parse_line(line, &pin) || !same_place(pin, host, port))
      text += line + "\n";
  text += std::string(host) + " " + std::to_string(port) + " " + fingerprint + "\n";
  return WriteConfigFile(PIN_FILE, text.data(), static_cast<DWORD>(text.size()));
}
