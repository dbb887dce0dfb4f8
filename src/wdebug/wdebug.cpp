/*
 * Gathers printf-style fragments into lines and sends each finished line to a list box, a log file
 * or both; overlong text goes out as a hex dump instead. DBGWStart creates or empties the log as
 * the settings ask, writes a START line, closes the file again and opens the window if wanted, so
 * the settings must be in place before it. Each later line reopens the log if it is closed, but
 * never creates it, and autoflush closes it again after the line. DBGWStop adds the STOP line and
 * closes both outputs. Everything shares the one wdebug record, including the pending line and the
 * stamp buffer, and no locking protects it.
 */
#include "wdebug/wdebug.h"

#include <cstdio>
#include <cstring>

WDEBUG wdebug;

namespace {

const char *const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Most characters one DBGWPrintf call adds to the line.
constexpr int MOST_PER_CALL = 1024;
constexpr int DUMP_ROW_BYTES = 16;
constexpr int LIST_EXTENT = 1000;

BOOL DBGWDebugDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
void DBGWFlush();
void DBGWDisplaySingleLine(const char *line);

bool log_open() {
  return wdebug.dbgfd != HFILE_ERROR;
}

// HFILE_ERROR in dbgfd is the mark for "closed" that log_open tests, so it must be put back here;
// a second call then does nothing.
void close_log() {
  if (log_open()) {
    _lclose(wdebug.dbgfd);
    wdebug.dbgfd = HFILE_ERROR;
  }
}

// Writes in parts of at most 16384 bytes and counts each one in log_size once it is written whole.
// A short write gives up on the rest without a report.
void write_all(const char *text, size_t len) {
  while (len > 0) {
    UINT part = len > 0x4000 ? 0x4000 : static_cast<UINT>(len);
    if (_lwrite(wdebug.dbgfd, text, part) != part)
      return;
    wdebug.log_size += static_cast<long>(part);
    text += part;
    len -= part;
  }
}

// Shifting by 20 turns megabytes into bytes: 64 becomes 67108864.
long log_limit() {
  return static_cast<long>(wdebug.max_mb) << 20;
}

// Writes to the log until it reaches its limit; the last line then says so.
void write_log(const char *text, size_t len) {
  if (wdebug.log_full)
    return;
  // The size is tested before writing, so a text that would cross the limit is dropped whole
  // rather than cut. The notice goes straight to write_all, since write_log would now refuse it,
  // and may itself pass the limit by a few bytes.
  if (wdebug.log_size + static_cast<long>(len) > log_limit()) {
    wdebug.log_full = 1;
    char line[160];
    int n = snprintf(line, sizeof line,
                     "WDEBUG: the log reached its limit of %d MB (wdebug_max_mb); nothing more is written\r\n",
                     wdebug.max_mb);
    write_all(line, static_cast<size_t>(n));
    return;
  }
  write_all(text, len);
}

// Copies src into dst (size bytes, terminator included), cutting it short.
void copy_bounded(char *dst, const char *src, size_t size) {
  // At most size - 1 characters are examined, so a long src is not read to its end. The size must
  // be at least 1, because 0 would wrap round to a huge length.
  size_t len = strnlen(src, size - 1);
  memcpy(dst, src, len);
  dst[len] = 0;
}

// A format cut short may end inside a conversion ("%", "%-1", "%l"); drop
// such a tail so that the formatter never sees half a conversion.
void drop_incomplete_conversion(char *format) {
  static const char flags_and_sizes[] = "-+ #0123456789.*hljztLq";
  char *p = format;
  while ((p = strchr(p, '%')) != nullptr) {
    char *q = p + 1;
    // The test of *q comes first because strchr also finds the terminating zero, which would carry
    // q past the end. In "%%" the second sign ends the conversion, so the pair is kept and the
    // search goes on behind it.
    while (*q && strchr(flags_and_sizes, *q))
      q++;
    if (!*q) {
      *p = 0;
      return;
    }
    p = q + 1;
  }
}

// Position 0 stands for the last row, found by asking the list for its count. An empty list gives
// -1 and nothing is selected; for a first row the answer is 0 again.
void DBGWScroll(int pos) {
  if (!wdebug.hDBGW)
    return;
  if (pos == 0)
    pos = static_cast<int>(SendDlgItemMessage(wdebug.hDBGW, WDEBUG_LIST, LB_GETCOUNT, 0, 0)) - 1;
  if (pos >= 0 && !wdebug.doing_ddt_dump && wdebug.autoscroll)
    SendDlgItemMessage(wdebug.hDBGW, WDEBUG_LIST, LB_SETCURSEL, static_cast<WPARAM>(pos), 0);
}

// The log's path as the user finds it on disk ("c:/tmp/NAME" is a file of
// the private state folder); the name as given when that cannot be had.
const char *shown_path(char (&path)[WDEBUG_PATH_SIZE]) {
  DWORD len = GetFullPathName(wdebug.filename, sizeof path, path);
  return len > 0 && len < sizeof path ? path : wdebug.filename;
}

// With truncate the file goes straight to _lcreat, which empties an existing one. With create
// alone an existing file is opened as it is and a new one made only if that fails; with neither,
// only an existing file will do. While file_error is set the call returns at once, so a failure
// does not raise a message box for every line.
void DBGWOpenReal(int truncate, int create) {
  if (!wdebug.file || wdebug.file_error || log_open())
    return;
  if (!truncate)
    wdebug.dbgfd = _lopen(wdebug.filename, OF_READWRITE | OF_SHARE_DENY_NONE);
  if (!log_open() && (create || truncate))
    wdebug.dbgfd = _lcreat(wdebug.filename, 0);
  if (!log_open()) {
    // A plain reopen that finds no file only loses this line: the default
    // log is written only when it exists, and a later start may create the
    // configured one.
    if (create || truncate) {
      wdebug.file_error = 1;
      char text[WDEBUG_PATH_SIZE + 64], path[WDEBUG_PATH_SIZE];
      snprintf(text, sizeof text, "DBGWOpen: FILE OPEN %d %d \"%s\" FAILED", truncate, create, shown_path(path));
      MessageBox(GetFocus(), text, "WDEBUG", MB_OK | MB_ICONSTOP);
    }
    return;
  }
  // Seeking to the end yields the size and also leaves the position there. Without it, writes
  // after a reopen would overwrite the log from its start.
  LONG size = _llseek(wdebug.dbgfd, 0, 2);
  wdebug.log_size = size > 0 ? size : 0;
  wdebug.log_full = wdebug.log_size >= log_limit();
}

// The handle is cleared before DestroyWindow, so a line traced while the window is going away is
// not sent to it.
void close_window(HWND hwnd) {
  if (hwnd == wdebug.hDBGW)
    wdebug.hDBGW = 0;
  if (hwnd)
    DestroyWindow(hwnd);
}

void DBGWMinimise(int minimise) {
  ShowWindow(wdebug.hDBGW, minimise ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
}

void DBGWHide() {
  DBGWMinimise(1);
  SetWindowPos(wdebug.hDBGW, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void write_session_line(const char *label) {
  char line[WDEBUG_STAMP_SIZE + 16];
  int len = snprintf(line, sizeof line, "%s%s\r\n", label, timestamp(0));
  // snprintf returns the length it wanted, not the length it stored, so the value is held to the
  // buffer before it is used as a byte count.
  write_log(line, static_cast<size_t>(len) < sizeof line ? static_cast<size_t>(len) : sizeof line - 1);
}

// On failure hDBGW stays 0 and tracing carries on with the log alone.
void open_window() {
  FARPROC proc = MakeProcInstance(DBGWDebugDialogProc, 0);
  if (!proc) {
    MessageBox(GetFocus(), "MakeProcInstance Failed", "WDEBUG", MB_OK | MB_ICONSTOP);
    return;
  }
  wdebug.hDBGW = CreateDialog(0, WDEBUG_DIALOG, 0, proc);
  if (!wdebug.hDBGW)
    return;
  if (wdebug.caption[0])
    SetWindowText(wdebug.hDBGW, wdebug.caption);
  DBGWMinimise(wdebug.window_minimise);
  // A list box scrolls sideways only as far as this extent, so without it the ends of long rows
  // could not be reached.
  SendDlgItemMessage(wdebug.hDBGW, WDEBUG_LIST, LB_SETHORIZONTALEXTENT, LIST_EXTENT, 0);
}

// Start (create 1) or stop (create 0) a trace session.
void DBGWCreateReal(int create, int scroll, int minimise) {
  HTASK task = GetCurrentTask();
  if (!wdebug.task_recorded) {
    wdebug.task_recorded = 1;
    wdebug.current_task = task;
  }
  if (!create) {
    // A stop with no earlier start writes no STOP line, yet still closes whatever is open. It
    // returns before the assignments below, so the zeros DBGWStop passes do not replace the scroll
    // and minimise settings.
    if (wdebug.have_opened) {
      DBGWOpenReal(0, 0);
      if (wdebug.file && log_open())
        write_session_line("STOP:  ");
    }
    close_log();
    close_window(wdebug.hDBGW);
    return;
  }

  wdebug.autoscroll = static_cast<int16_t>(scroll);
  wdebug.window_minimise = static_cast<int16_t>(minimise);
  wdebug.have_opened = 1;
  if (wdebug.file) {
    if (log_open())
      wdebug.file_append = 1;
    close_log();
    // The old log is kept when appending was asked for, when it was still open at this start, or
    // when another task made the previous start. A restart by the same task with the log closed
    // and appending off empties it.
    if (wdebug.file_append || task != wdebug.current_task)
      DBGWOpenReal(0, 1);
    else
      DBGWOpenReal(1, 1);
    if (log_open())
      write_session_line("START: ");
    close_log();
  }
  wdebug.current_task = task;

  close_window(wdebug.hDBGW);
  if (wdebug.window)
    open_window();
}

} // namespace

char *format_stamp(char *out, int size, const dostime_t &time, const dosdate_t &date, const char *task,
                   int disp_short) {
  if (disp_short) {
    snprintf(out, static_cast<size_t>(size), "%02d:%02d:%02d.%02d%s", time.hour, time.minute, time.second, time.hsecond,
             task);
  } else {
    const char *month = date.month >= 1 && date.month <= 12 ? month_names[date.month - 1] : "???";
    snprintf(out, static_cast<size_t>(size), "%02d-%3s-%02d %02d:%02d:%02d.%02d%s", date.day, month,
             static_cast<int>(date.year) - 1900, time.hour, time.minute, time.second, time.hsecond, task);
  }
  return out;
}

// The result lies in a shared buffer that the next call overwrites, so callers must copy or print
// it at once.
const char *timestamp(int disp_short) {
  wdebug.stamp_text[0] = 0;
  wdebug.task_text[0] = 0;
  if (wdebug.stamp_task)
    snprintf(wdebug.task_text, sizeof wdebug.task_text, " %04x", GetCurrentTask());
  dostime_t time;
  _dos_gettime(&time);
  // The date is kept between calls and read again for stamps made during hour 0, when a new day
  // has begun.
  if (!wdebug.have_date || time.hour == 0) {
    _dos_getdate(&wdebug.date);
    wdebug.have_date = 1;
  }
  return format_stamp(wdebug.stamp_text, sizeof wdebug.stamp_text, time, wdebug.date, wdebug.task_text, disp_short);
}

// While doing_ddt_dump is set, DBGWScroll selects nothing and DBGWPrintf starts its lines without
// a stamp.
void ddt_dump_line(const unsigned char *s, int len, void (*lineproc)(const char *)) {
  wdebug.doing_ddt_dump = 1;
  for (int offset = 0; offset < len; offset += DUMP_ROW_BYTES) {
    // The offset takes more than 4 digits past 64 KiB; the row has room.
    char row[96];
    int n = snprintf(row, sizeof row, "%04x - ", static_cast<unsigned>(offset));
    int count = len - offset < DUMP_ROW_BYTES ? len - offset : DUMP_ROW_BYTES;
    for (int i = 0; i < DUMP_ROW_BYTES; i++) {
      // Each missing byte is replaced by three blanks, the width of a printed one, so the text
      // column lines up. For 18 bytes the second row starts with 0010, shows 2 bytes and pads 14
      // places with 42 blanks.
      if (i < count)
        n += snprintf(row + n, sizeof row - n, "%02x%c", s[offset + i], i == 7 ? '-' : ' ');
      else
        n += snprintf(row + n, sizeof row - n, "   ");
    }
    n += snprintf(row + n, sizeof row - n, "  ");
    for (int i = 0; i < count; i++) {
      unsigned char c = s[offset + i];
      row[n++] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
    }
    row[n] = 0;
    lineproc(row);
  }
  // Select the dump's last row once, now that row-by-row selection is over.
  wdebug.doing_ddt_dump = 0;
  DBGWScroll(0);
}

namespace {

void DBGWFlush() {
  if (wdebug.file)
    close_log();
}

// The log is opened first, which costs nothing if it already is. List and log are independent:
// either may be absent and the other still gets the line.
void DBGWDisplaySingleLine(const char *line) {
  DBGWOpenReal(0, 0);
  if (wdebug.hDBGW) {
    LRESULT index = SendDlgItemMessage(wdebug.hDBGW, WDEBUG_LIST, LB_ADDSTRING, 0, TextParam(line));
    if (index >= 0)
      DBGWScroll(static_cast<int>(index));
  }
  if (wdebug.file && log_open()) {
    write_log(line, strlen(line));
    write_log("\r\n", 2);
  }
  if (wdebug.autoflush)
    DBGWFlush();
}

} // namespace

// A null name clears the caption but keeps the current file name. The caption reaches the window
// when open_window next runs, not at once.
int DBGWSetFilename(const char *lpFilename) {
  wdebug.caption[0] = 0;
  if (lpFilename) {
    copy_bounded(wdebug.filename, lpFilename, sizeof wdebug.filename);
    char path[WDEBUG_PATH_SIZE];
    snprintf(wdebug.caption, sizeof wdebug.caption, "WDEBUG: %s", shown_path(path));
  }
  return 0;
}

int DBGWSetFlagsFromIni(const char *section, const char *inifile) {
  if (!section || !inifile)
    return 0;
  char name[WDEBUG_FILENAME_SIZE - 1];
  GetPrivateProfileString(section, "wdebug_filename", "", name, sizeof name, inifile);
  if (name[0])
    DBGWSetFilename(name);
  struct {
    const char *key;
    int16_t *flag;
    int key_default;
  } const keys[] = {
      {"wdebug_file", &wdebug.file, 0},
      {"wdebug_stamp", &wdebug.stamp, 1},
      {"wdebug_stamp_task", &wdebug.stamp_task, 1},
      {"wdebug_window", &wdebug.window, 0},
      {"wdebug_autoscroll", &wdebug.autoscroll, 0},
      {"wdebug_autoflush", &wdebug.autoflush, 1},
      {"wdebug_window_minimise", &wdebug.window_minimise, 0},
      {"wdebug_append", &wdebug.file_append, 0},
  };
  // Any non-zero number is stored as 1. A missing key takes the default in this table, not the
  // value the record held before.
  for (const auto &k : keys)
    *k.flag = GetPrivateProfileInt(section, k.key, k.key_default, inifile) != 0;
  int max_mb = GetPrivateProfileInt(section, "wdebug_max_mb", WDEBUG_DEFAULT_MAX_MB, inifile);
  wdebug.max_mb = static_cast<int16_t>(max_mb > 0 ? max_mb : WDEBUG_DEFAULT_MAX_MB);
  return 0;
}

int DBGWStart(int) {
  DBGWCreateReal(1, wdebug.autoscroll, wdebug.window_minimise);
  return 0;
}

int DBGWStop(int) {
  DBGWCreateReal(0, 0, 0);
  return 0;
}

int DBGWPrintf(const char *format, ...) {
  if (!format)
    return 0;
  copy_bounded(wdebug.lformat, format, sizeof wdebug.lformat);
  // Cutting the format at 159 characters loses only conversions at its end, so those kept still
  // match their arguments in order, and surplus arguments are ignored.
  drop_incomplete_conversion(wdebug.lformat);

  size_t len = strlen(wdebug.lbuf);
  // Text in lbuf means an earlier call left a line unfinished. Only the start of a line gets a
  // stamp, so a line built from several calls carries one.
  if (len == 0 && wdebug.stamp && !wdebug.doing_ddt_dump) {
    snprintf(wdebug.lbuf, sizeof wdebug.lbuf, "%s ", timestamp(1));
    len = strlen(wdebug.lbuf);
  }

  char text[MOST_PER_CALL + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, wdebug.lformat, args);
  va_end(args);
  // At most 200 characters are left pending between calls and a call adds at most 1024, so the sum
  // of 1224 fits the 2048-byte buffer.
  copy_bounded(wdebug.lbuf + len, text, sizeof wdebug.lbuf - len);
  len = strlen(wdebug.lbuf);

  // Take the line out of the shared buffer before it is output: a message
  // box on the way may run handlers that trace lines of their own.
  char line[WDEBUG_LINE_SIZE];
  // Overlong text is dumped at once, with or without a newline, and the stamp counts towards its
  // length. Shorter text waits in lbuf until a call ends it with "\n" or "\r\n"; a newline in the
  // middle, as in "a\nb", does not finish the line.
  if (len > WDEBUG_LONGEST_LINE) {
    memcpy(line, wdebug.lbuf, len + 1);
    wdebug.lbuf[0] = 0;
    DBGWDump(reinterpret_cast<const unsigned char *>(line), static_cast<int>(len));
  } else if (len > 0 && wdebug.lbuf[len - 1] == '\n') {
    len--;
    if (len > 0 && wdebug.lbuf[len - 1] == '\r')
      len--;
    memcpy(line, wdebug.lbuf, len);
    line[len] = 0;
    wdebug.lbuf[0] = 0;
    DBGWDisplaySingleLine(line);
  }
  return 0;
}

// Goes past the line buffer and gets no stamp, so text left pending by DBGWPrintf stays there and
// comes out after this line.
int DBGWPrintLine(const char *buf) {
  if (buf)
    DBGWDisplaySingleLine(buf);
  return 0;
}

int DBGWDump(const unsigned char *buf, int len) {
  if (buf && len > 0)
    ddt_dump_line(buf, len, DBGWDisplaySingleLine);
  if (wdebug.autoflush)
    DBGWFlush();
  return 0;
}

namespace {

// Closing the window does not end the session: lines still go to the log, and the next DBGWStart
// can open a new window. The dialog is modeless, so it is ended with DestroyWindow and not
// EndDialog.
BOOL DBGWDebugDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG:
    SendDlgItemMessage(hDlg, WDEBUG_LIST, LB_RESETCONTENT, 0, 0);
    // A fixed-width font keeps the columns of the hex dump aligned.
    SendDlgItemMessage(hDlg, WDEBUG_LIST, WM_SETFONT, GetStockObject(SYSTEM_FIXED_FONT), 0);
    return TRUE;
  case WM_CLOSE:
    close_window(hDlg);
    return TRUE;
  case WM_COMMAND:
    switch (wParam) {
    case IDCANCEL:
      close_window(hDlg);
      DBGWFlush();
      return TRUE;
    case WDEBUG_CLEAR:
      SendDlgItemMessage(hDlg, WDEBUG_LIST, LB_RESETCONTENT, 0, 0);
      return TRUE;
    case WDEBUG_FLUSH:
      DBGWFlush();
      return TRUE;
    case WDEBUG_HIDE:
      DBGWHide();
      return TRUE;
    }
    break;
  }
  return FALSE;
}

} // namespace
