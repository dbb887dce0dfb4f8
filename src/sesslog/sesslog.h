// The session log: while it runs, the host's output is appended to a file
// the user chose, as text (printable characters, tabs and line ends, with
// escape sequences taken out) or as the terminal received it.
#pragma once

#include "platform/platform.h"

// The log's forms.
constexpr int SESSION_LOG_TEXT = 0;
constexpr int SESSION_LOG_RAW = 1;

// Appends to path (made 0600 when new; never through a symbolic link).
// 1 when the log runs, 0 when the file cannot be opened (nothing changes).
// A log already running is stopped first.
int SessionLogStart(const char *path, int form);
void SessionLogStop();
int SessionLogRunning();
// The file of the running log, or of the last one that failed.
const char *SessionLogPath();

// What the terminal is about to receive. A failed write stops the log and
// posts WM_SESSIONLOGFAILED to the main window; the session is not touched.
void SessionLogWrite(const char *bytes, int len);
