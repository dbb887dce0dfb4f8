// The trace facility: time-stamped lines and hex dumps to the debug window
// and the log file.
#pragma once

#include "platform/platform.h"

int DBGWSetFilename(const char *lpFilename);
int DBGWSetFlagsFromIni(const char *section, const char *inifile);
int DBGWStart(int unused);
int DBGWStop(int unused);
int DBGWPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int DBGWPrintLine(const char *buf);
int DBGWDump(const unsigned char *buf, int len);

// The debug window's template and controls.
constexpr const char *WDEBUG_DIALOG = "WdebugDebugBox";
constexpr int WDEBUG_LIST = 290;
constexpr int WDEBUG_CLEAR = 291;
constexpr int WDEBUG_FLUSH = 294;
constexpr int WDEBUG_HIDE = 295;

// Buffer sizes, terminator included.
constexpr int WDEBUG_FILENAME_SIZE = 256;
// The log's path on disk, and the caption "WDEBUG: " with it.
constexpr int WDEBUG_PATH_SIZE = 1024;
constexpr int WDEBUG_CAPTION_SIZE = WDEBUG_PATH_SIZE + 8;
constexpr int WDEBUG_LINE_SIZE = 2048;
constexpr int WDEBUG_FORMAT_SIZE = 160;
constexpr int WDEBUG_STAMP_SIZE = 150;
constexpr int WDEBUG_TASK_SIZE = 40;
// A line longer than this is output as a hex dump.
constexpr int WDEBUG_LONGEST_LINE = 200;

constexpr int WDEBUG_DEFAULT_MAX_MB = 64;

// The module's settings and state, one record for the whole program.
struct WDEBUG {
  char filename[WDEBUG_FILENAME_SIZE] = "c:/tmp/debug.out";
  int16_t file = 1;
  int16_t stamp = 1;
  int16_t stamp_task = 0;
  int16_t window = 0;
  int16_t autoscroll = 0;
  int16_t autoflush = 0;
  int16_t window_minimise = 0;
  int16_t file_append = 0;
  // The log file stops growing at this many megabytes ("wdebug_max_mb").
  int16_t max_mb = WDEBUG_DEFAULT_MAX_MB;

  HFILE dbgfd = HFILE_ERROR;
  long log_size = 0;    // bytes in the open log file
  int16_t log_full = 0; // the log reached max_mb: nothing more is written
  int16_t file_error = 0;
  HWND hDBGW = 0;
  int16_t have_opened = 0;
  HTASK current_task = 0;
  int16_t task_recorded = 0;
  int16_t doing_ddt_dump = 0;
  int16_t have_date = 0;
  dosdate_t date = {};

  char caption[WDEBUG_CAPTION_SIZE] = "";
  char lbuf[WDEBUG_LINE_SIZE] = "";
  char lformat[WDEBUG_FORMAT_SIZE] = "";
  char stamp_text[WDEBUG_STAMP_SIZE] = "";
  char task_text[WDEBUG_TASK_SIZE] = "";
};
extern WDEBUG wdebug;

// Writes a stamp for the given time and date into out: the short form
// "hh:mm:ss.hh" or the long form "dd-Mon-yy hh:mm:ss.hh" (yy = year - 1900),
// each followed by task. Returns out.
char *format_stamp(char *out, int size, const dostime_t &time, const dosdate_t &date, const char *task, int disp_short);
// The current stamp, in the module's stamp buffer.
const char *timestamp(int disp_short);
// Hex-dumps len bytes, handing each row of at most 73 characters to lineproc.
void ddt_dump_line(const unsigned char *s, int len, void (*lineproc)(const char *));
