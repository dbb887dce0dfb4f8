// The settings file reader over whatever a settings file may hold. Each
// input is the whole of "varn.ini" (in a folder of this process's own under
// /dev/shm, else the temporary folder); the program's own keys and the
// sections and keys the file seems to name are read through
// GetPrivateProfileString, GetPrivateProfileInt and the debug switches'
// GETENV, and the answers must agree with each other: a value within its
// buffer and ended, the value cut to a smaller buffer a prefix of the whole,
// names read without regard to letter case, a missing key giving the
// default, and a number read as text and as an integer the same.
#include "misc/misc.h"
#include "platform/platform.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int WHOLE = 2048; // more than any value the reader keeps for a key

[[noreturn]] void Broken(const char *what, const std::string &section, const std::string &key) {
  std::fprintf(stderr, "settings reader: %s ([%s] %s)\n", what, section.c_str(), key.c_str());
  std::abort();
}

std::string Upper(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads a key into a buffer of exactly size bytes, so that a write past it
// is caught; the count returned must be the text's length, within it.
std::string Read(const std::string &section, const std::string &key, const char *def, int size) {
  std::vector<char> buf(static_cast<size_t>(size), '\x5a');
  int n = GetPrivateProfileString(section.c_str(), key.c_str(), def, buf.data(), size, "varn.ini");
  if (n < 0 || n >= size || buf[static_cast<size_t>(n)] != '\0' || std::strlen(buf.data()) != static_cast<size_t>(n))
    Broken("count, terminator and buffer disagree", section, key);
  return std::string(buf.data(), static_cast<size_t>(n));
}

// The 16-bit value of a leading number of at most four digits, which no
// rule of wrapping can make differ; false when the text has none.
bool SmallNumber(const std::string &text, int *value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    i++;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    i++;
  size_t start = i;
  int number = 0;
  while (i < text.size() && i - start < 5 && std::isdigit(static_cast<unsigned char>(text[i])))
    number = number * 10 + (text[i++] - '0');
  if (i == start || i - start > 4)
    return false;
  *value = negative ? (0x10000 - number) & 0xFFFF : number;
  return true;
}

void CheckKey(const std::string &section, const std::string &key, int smallSize) {
  std::string whole = Read(section, key, "\x01", WHOLE);
  bool missing = whole == "\x01" && Read(section, key, "\x02", WHOLE) == "\x02";
  std::string cut = Read(section, key, "\x01", smallSize);
  if (cut != whole.substr(0, static_cast<size_t>(smallSize - 1)))
    Broken("a smaller buffer does not get the value's start", section, key);
  if (Read(Upper(section), Upper(key), "\x01", WHOLE) != whole)
    Broken("letter case changes the value", section, key);
  UINT number = GetPrivateProfileInt(section.c_str(), key.c_str(), 4242, "varn.ini");
  int expected = 0;
  if (missing ? number != 4242 : SmallNumber(whole, &expected) && number != static_cast<UINT>(expected))
    Broken("the integer is not the text's number", section, key);
}

// The debug switches read section "varn", then section "debug".
void CheckSwitch(const std::string &key) {
  INIFILE("varn.ini", "varn");
  const char *got = GETENV(key.c_str());
  std::string first = Read("varn", key, "", 255);
  std::string want = first.empty() ? Read("debug", key, "", 255) : first;
  if ((got ? std::string(got) : std::string()) != want)
    Broken("GETENV is not the first section's value", "varn", key);
  GETENVFLAG(key.c_str());
}

// Section and key names the text seems to hold: "[name]" lines and the
// part before "=" of other lines, at most limit of them.
std::vector<std::pair<std::string, std::string>> NamesIn(const std::string &text, size_t limit) {
  std::vector<std::pair<std::string, std::string>> names;
  std::string section;
  size_t from = 0;
  while (from < text.size() && names.size() < limit) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    size_t open = line.find('['), close = line.find(']');
    size_t eq = line.find('=');
    if (open != std::string::npos && close != std::string::npos && open < close)
      section = line.substr(open + 1, close - open - 1);
    else if (eq != std::string::npos && eq > 0)
      names.emplace_back(section, line.substr(0, eq));
  }
  return names;
}

std::string ini_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::filesystem::path base =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  char name[64];
  std::snprintf(name, sizeof name, "varn-fuzz-settings-%08x", std::random_device{}());
  std::filesystem::create_directories(base / name);
  ini_path = (base / name / "varn.ini").string();
  setenv("VARN_INI", ini_path.c_str(), 1);
  return 0;
}

// The first byte chooses the smaller buffer's size (1..64); the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  int smallSize = 1 + data[0] % 64;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  std::ofstream(ini_path, std::ios::binary | std::ios::trunc) << text;
  static const std::pair<const char *, const char *> program_keys[] = {
      {"varn", "ssl_verify"}, {"hosts", "host0"}, {"font", "Height"}};
  for (const auto &[section, key] : program_keys)
    CheckKey(section, key, smallSize);
  for (const auto &[section, key] : NamesIn(text, 4))
    CheckKey(section, key, smallSize);
  CheckSwitch("net_debug");
  return 0;
}
