// Private settings files in ini format. Every call reads the file afresh;
// a write rewrites the whole file through a temporary file in the same
// folder and a rename, so a crash leaves the old file or the new one.
#include "platform/platform.h"
#include "platform/sys_internal.h"

// Values are bytes as they stand in the file; no character conversion.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A settings file larger than this is not a settings file; it is read up to
// this size and never rewritten.
constexpr size_t kMaxIniBytes = 1024 * 1024;

std::string mainIniPath() {
  const char *over = std::getenv("VARN_INI");
  if (over && *over)
    return over;
  return sys::xdgBaseDir("XDG_CONFIG_HOME", ".config") + "/varn/varn.ini";
}

// "varn.ini" is the program's own file; other bare names live beside it;
// a name with a folder part is used as given.
std::string iniPath(const char *file) {
  if (std::strchr(file, '/'))
    return file;
  std::string main = mainIniPath();
  if (lstrcmpi(file, "varn.ini") == 0)
    return main;
  size_t slash = main.rfind('/');
  return slash == std::string::npos ? std::string(file) : main.substr(0, slash + 1) + file;
}

void configure(CSimpleIniA &ini) {
  ini.SetUnicode(false);
  ini.SetMultiKey(false);
  ini.SetMultiLine(false);
  ini.SetQuotes(false);
  ini.SetSpaces(false);
}

enum class ReadResult { read, missing, tooLarge, failed };

// Reads at most limit bytes of the file into data.
ReadResult readFile(const std::string &path, std::string &data, size_t limit = kMaxIniBytes) {
  data.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ReadResult::failed;
  }
  char chunk[8192];
  ReadResult result = ReadResult::read;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      result = ReadResult::failed;
      break;
    }
    if (n == 0)
      break;
    size_t room = limit - data.size();
    data.append(chunk, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    if (static_cast<size_t>(n) >= room && data.size() == limit) {
      char probe;
      if (read(fd, &probe, 1) > 0)
        result = ReadResult::tooLarge;
      break;
    }
  }
  close(fd);
  return result;
}

// A missing or unreadable file loads as empty.
void loadIni(CSimpleIniA &ini, const std::string &path) {
  configure(ini);
  std::string data;
  if (readFile(path, data) == ReadResult::failed)
    return;
  ini.LoadData(data.data(), data.size());
}

bool writeAll(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces path with data: temporary file beside it, flushed, renamed over.
bool replaceFile(const std::string &path, const std::string &data, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  bool ok = fchmod(fd, mode) == 0 && writeAll(fd, data) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0)
    return true;
  unlink(temp.c_str());
  return false;
}

// NAME of the settings folder; empty for a name with a folder part.
std::string configFilePath(const char *name) {
  if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return std::string();
  return sys::xdgBaseDir("XDG_CONFIG_HOME", ".config") + "/varn/" + name;
}

} // namespace

int GetConfigFilePath(const char *name, char *buf, int size) {
  std::string path = configFilePath(name);
  if (path.empty() || !buf || size <= 0 || path.size() >= static_cast<size_t>(size))
    return 0;
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return static_cast<int>(path.size());
}

LONG ReadConfigFile(const char *name, char *buf, LONG size) {
  std::string path = configFilePath(name);
  if (path.empty() || !buf || size < 0)
    return -1;
  std::string data;
  switch (readFile(path, data, static_cast<size_t>(size))) {
  case ReadResult::missing:
    return 0;
  case ReadResult::read:
    std::memcpy(buf, data.data(), data.size());
    return static_cast<LONG>(data.size());
  default:
    return -1;
  }
}

BOOL WriteConfigFile(const char *name, const void *data, DWORD len) {
  std::string path = configFilePath(name);
  if (path.empty() || (!data && len))
    return FALSE;
  if (!sys::makeFolders(path.substr(0, path.rfind('/')), 0700))
    return FALSE;
  std::string text(static_cast<const char *>(data), len);
  return replaceFile(path, text, 0600) ? TRUE : FALSE;
}

int GetPrivateProfileString(const char *section, const char *key, const char *def, char *buf, int size,
                            const char *file) {
  if (!buf || size <= 0)
    return 0;
  buf[0] = '\0';
  if (!section || !key || !file)
    return 0;
  CSimpleIniA ini;
  loadIni(ini, iniPath(file));
  const char *value = ini.GetValue(section, key, nullptr);
  if (!value)
    value = def ? def : "";
  size_t len = std::strlen(value);
  size_t room = static_cast<size_t>(size) - 1;
  if (len > room)
    len = room;
  std::memcpy(buf, value, len);
  buf[len] = '\0';
  return static_cast<int>(len);
}

// A leading decimal number, with an optional sign, kept to 16 bits as the
// classic call does (so a stored -13 comes back as the same 16-bit value);
// text without one reads as 0.
UINT GetPrivateProfileInt(const char *section, const char *key, int def, const char *file) {
  if (!section || !key || !file)
    return static_cast<UINT>(def);
  CSimpleIniA ini;
  loadIni(ini, iniPath(file));
  const char *value = ini.GetValue(section, key, nullptr);
  if (!value)
    return static_cast<UINT>(def);
  while (*value == ' ' || *value == '\t')
    value++;
  bool negative = *value == '-';
  if (*value == '-' || *value == '+')
    value++;
  uint32_t number = 0;
  for (; *value >= '0' && *value <= '9'; value++)
    number = (number * 10 + static_cast<uint32_t>(*value - '0')) & 0xFFFF;
  return static_cast<UINT>(negative ? (0x10000 - number) & 0xFFFF : number);
}

// A null value removes the key; a null key removes the section.
BOOL WritePrivateProfileString(const char *section, const char *key, const char *value, const char *file) {
  if (!section || !file)
    return FALSE;
  std::string path = iniPath(file);
  // Write through a symbolic link to the file it names, so a linked
  // settings file stays linked.
  char real[PATH_MAX];
  if (realpath(path.c_str(), real))
    path = real;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  if (!sys::makeFolders(folder, 0700))
    return FALSE;

  std::string data;
  ReadResult read = readFile(path, data);
  if (read == ReadResult::tooLarge || read == ReadResult::failed)
    return FALSE;
  CSimpleIniA ini;
  configure(ini);
  if (read == ReadResult::read && ini.LoadData(data.data(), data.size()) < 0)
    return FALSE;

  if (!key)
    ini.Delete(section, nullptr);
  else if (!value)
    ini.Delete(section, key);
  else if (ini.SetValue(section, key, value) < 0)
    return FALSE;

  std::string out;
  if (ini.Save(out) < 0)
    return FALSE;
  mode_t mode = 0600;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0)
    mode = st.st_mode & 07777;
  return replaceFile(path, out, mode) ? TRUE : FALSE;
}
