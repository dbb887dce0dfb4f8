// Time of day, date, tick count, task number and the debug output.
#include "platform/platform.h"

#include <ctime>
#include <unistd.h>

namespace {

tm localNow(long *nanoseconds) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  if (nanoseconds)
    *nanoseconds = ts.tv_nsec;
  return local;
}

} // namespace

void _dos_gettime(dostime_t *t) {
  if (!t)
    return;
  long ns = 0;
  tm now = localNow(&ns);
  t->hour = static_cast<unsigned char>(now.tm_hour);
  t->minute = static_cast<unsigned char>(now.tm_min);
  // A leap second reads as the 59th.
  t->second = static_cast<unsigned char>(now.tm_sec > 59 ? 59 : now.tm_sec);
  t->hsecond = static_cast<unsigned char>(ns / 10000000);
}

void _dos_getdate(dosdate_t *d) {
  if (!d)
    return;
  tm now = localNow(nullptr);
  d->day = static_cast<unsigned char>(now.tm_mday);
  d->month = static_cast<unsigned char>(now.tm_mon + 1);
  d->year = static_cast<unsigned int>(now.tm_year + 1900);
  d->dayofweek = static_cast<unsigned char>(now.tm_wday); // 0 is Sunday
}

// Milliseconds of a steady clock, wrapping at 32 bits as the classic call does.
DWORD GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  unsigned long long ms =
      static_cast<unsigned long long>(ts.tv_sec) * 1000u + static_cast<unsigned>(ts.tv_nsec / 1000000);
  return static_cast<DWORD>(ms);
}

HTASK GetCurrentTask() {
  auto task = static_cast<HTASK>(getpid() & 0xFFFF);
  return task ? task : 0xFFFF;
}

void OutputDebugString(const char *text) {
  if (!text)
    return;
  size_t len = 0;
  while (text[len])
    len++;
  while (len > 0) {
    ssize_t n = write(STDERR_FILENO, text, len);
    if (n <= 0)
      return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}
