// File handles for logs. "c:/tmp/NAME" is a file of the program's private
// state folder; every file is opened without following a symbolic link at
// its last component, and only a regular file is accepted there.
#include "platform/platform.h"
#include "platform/sys_internal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Descriptors handed out by _lopen/_lcreat; nothing else may be closed,
// read or written through these calls.
std::set<int> openFiles;

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

// For "c:/tmp/NAME" (any letter case, either separator) sets name and
// returns true. NAME may still be unusable; see plainFileName.
bool inDosTmp(const char *path, std::string &name) {
  if (std::tolower(static_cast<unsigned char>(path[0])) != 'c' || path[1] != ':' || !isSeparator(path[2]))
    return false;
  const char *p = path + 3;
  if (std::tolower(static_cast<unsigned char>(p[0])) != 't' || std::tolower(static_cast<unsigned char>(p[1])) != 'm' ||
      std::tolower(static_cast<unsigned char>(p[2])) != 'p' || !isSeparator(p[3]))
    return false;
  name = p + 4;
  return true;
}

bool plainFileName(const std::string &name) {
  if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX)
    return false;
  for (char c : name)
    if (isSeparator(c))
      return false;
  return true;
}

std::string stateFolder() {
  return sys::xdgBaseDir("XDG_STATE_HOME", ".local/state") + "/varn";
}

// The private state folder, made if missing (when create is set) and
// narrowed to 0700 when it has wider rights; -1 when it cannot be used
// (missing, not ours, not a folder).
int openStateFolder(bool create) {
  std::string folder = stateFolder();
  if (create && !sys::makeFolders(folder, 0700))
    return -1;
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0)
    return -1;
  struct stat st {};
  if (fstat(dir, &st) != 0 || st.st_uid != geteuid() || ((st.st_mode & 077) != 0 && fchmod(dir, 0700) != 0)) {
    close(dir);
    return -1;
  }
  return dir;
}

// Opens path (flags beyond the access mode: O_CREAT, O_TRUNC) as a regular
// file. A FIFO or device planted at the name is refused without blocking.
HFILE openFile(const char *path, int flags) {
  if (!path)
    return HFILE_ERROR;
  flags |= O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  std::string name;
  int fd;
  bool privateFile = inDosTmp(path, name);
  if (privateFile) {
    if (!plainFileName(name))
      return HFILE_ERROR;
    int dir = openStateFolder((flags & O_CREAT) != 0);
    if (dir < 0)
      return HFILE_ERROR;
    fd = openat(dir, name.c_str(), flags, 0600);
    close(dir);
  } else {
    fd = open(path, flags, 0600);
  }
  if (fd < 0)
    return HFILE_ERROR;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A log of the private folder left with wider rights is narrowed.
  if (ok && privateFile && (flags & O_CREAT) && (st.st_mode & 077) != 0)
    ok = st.st_uid == geteuid() && fchmod(fd, 0600) == 0;
  int fdFlags = ok ? fcntl(fd, F_GETFL) : -1;
  if (fdFlags < 0 || fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) != 0) {
    close(fd);
    return HFILE_ERROR;
  }
  openFiles.insert(fd);
  return fd;
}

bool known(HFILE f) {
  return openFiles.count(f) != 0;
}

} // namespace

HFILE _lopen(const char *path, int mode) {
  int access;
  switch (mode & 3) {
  case OF_READ:
    access = O_RDONLY;
    break;
  case OF_WRITE:
    access = O_WRONLY;
    break;
  case OF_READWRITE:
    access = O_RDWR;
    break;
  default:
    return HFILE_ERROR;
  }
  return openFile(path, access);
}

// Creates the file, or empties an existing one; the attribute is ignored.
HFILE _lcreat(const char *path, int) {
  return openFile(path, O_RDWR | O_CREAT | O_TRUNC);
}

UINT _lwrite(HFILE f, const void *buf, UINT len) {
  if (!known(f) || (!buf && len))
    return static_cast<UINT>(HFILE_ERROR);
  const auto *p = static_cast<const char *>(buf);
  UINT done = 0;
  while (done < len) {
    ssize_t n = write(f, p + done, len - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return done ? done : static_cast<UINT>(HFILE_ERROR);
    done = static_cast<UINT>(done + n);
  }
  return done;
}

LONG _llseek(HFILE f, LONG offset, int origin) {
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (!known(f) || origin < 0 || origin > 2)
    return -1;
  off_t at = lseek(f, offset, whence[origin]);
  if (at < 0 || at > INT32_MAX)
    return -1;
  return static_cast<LONG>(at);
}

DWORD GetFullPathName(const char *name, DWORD size, char *buf) {
  if (!name || !name[0])
    return 0;
  std::string file, path;
  if (inDosTmp(name, file)) {
    path = stateFolder() + "/" + file;
  } else if (name[0] == '/') {
    path = name;
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
      return 0;
    path = std::string(cwd) + "/" + name;
  }
  if (!buf || path.size() >= size)
    return static_cast<DWORD>(path.size() + 1);
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

HFILE _lclose(HFILE f) {
  if (!known(f))
    return HFILE_ERROR;
  openFiles.erase(f);
  return close(f) == 0 ? 0 : HFILE_ERROR;
}
