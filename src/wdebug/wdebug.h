// The trace facility: time-stamped lines and hex dumps to the debug window
// and the log file.
#pragma once

int DBGWSetFilename(const char *lpFilename);
int DBGWSetFlagsFromIni(const char *section, const char *inifile);
int DBGWStart(int unused);
int DBGWStop(int unused);
int DBGWPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int DBGWPrintLine(const char *buf);
int DBGWDump(const unsigned char *buf, int len);
