/*
 * Reads settings from an ini file and sets the debug switches from them at start-up. INIFILE
 * stores the file and section names that GETENV then looks in, so it has to run first, as dbginit
 * does. GETENVFLAG turns a setting's text into 0 or 1.
 */
#include "misc/misc.h"

#include "screen/screen.h"
#include "wdebug/wdebug.h"

#include <cstring>

int16_t dbglev = 0;
int16_t debug_enabled = 1;
int16_t init_done = 0;
int16_t net_debug = 0;
int16_t telnet_debug = 0, negotiate_debug = 0, my_ssl_debug = 0;

namespace {

constexpr int NAME_SIZE = 256;
// The look-up is given 255 characters, terminator included.
constexpr int VALUE_SIZE = 255;

char inifilename[NAME_SIZE] = "";
char inisectionname[NAME_SIZE] = "";
// Shared by all look-ups: the pointer GETENV returns is good only until the next call.
char value[VALUE_SIZE + 1];

void copy_name(char *dst, const char *src) {
  // A null source gives an empty name, and a longer one is cut to 255 characters.
  size_t len = src ? strnlen(src, NAME_SIZE - 1) : 0;
  if (len)
    memcpy(dst, src, len);
  dst[len] = 0;
}

} // namespace

void INIFILE(const char *file, const char *section) {
  copy_name(inifilename, file);
  copy_name(inisectionname, section);
}

char *GETENV(const char *key) {
  if (!key || !inifilename[0])
    return nullptr;
  GetPrivateProfileString(inisectionname, key, "", value, VALUE_SIZE, inifilename);
  // An empty setting counts as absent, so the "debug" section is asked next.
  if (!value[0])
    GetPrivateProfileString("debug", key, "", value, VALUE_SIZE, inifilename);
  if (!value[0])
    return nullptr;
  value[VALUE_SIZE] = 0;
  return value;
}

int GETENVFLAG(const char *key) {
  const char *text = GETENV(key);
  if (!text)
    return 0;
  static const char *const true_words[] = {"true", "1", "ok", "yes", "on"};
  // The comparison ignores case, so "YES" counts as true.
  for (const char *word : true_words)
    if (lstrcmpi(text, word) == 0)
      return 1;
  return 0;
}

void dbginit(int level) {
  // A repeated call does nothing unless it brings a non-zero level.
  if (init_done && level == 0)
    return;
  init_done = 1;
  INIFILE("varn.ini", "varn");
  dbglev = static_cast<int16_t>(level ? level : GETENVFLAG("debug"));
  if (!dbglev)
    debug_enabled = 0;
  net_debug = static_cast<int16_t>(GETENVFLAG("net_debug"));
  telnet_debug = static_cast<int16_t>(GETENVFLAG("telnet_debug"));
  negotiate_debug = static_cast<int16_t>(GETENVFLAG("negotiate_debug"));
  my_ssl_debug = static_cast<int16_t>(GETENVFLAG("ssl_debug"));
  ScreenDbgInit(GETENVFLAG("screen_debug"));
  if (dbglev) {
    DBGWSetFilename("c:/tmp/varn.out");
    DBGWSetFlagsFromIni("debug", "varn.ini");
    DBGWStart(1);
  }
}
