// Host output the benchmarks feed: full-screen redraws of the kind a
// full-screen program sends, more than half of the bytes in sequences.
#pragma once

#include <cstdio>
#include <string>

// Cursor positioning, SGR, erase in line and short text, frame after frame,
// cut to size bytes.
inline std::string CsiStream(size_t size) {
  static const char *const kAttrs[] = {"0", "1", "7", "4", "0;1", "m"};
  static const char *const kWords[] = {"load", "cpu 12.5%", "mem 4096k", "idle", "tty3", "running", "swap 0k", "ok"};
  std::string s;
  s.reserve(size + 200);
  char buf[64];
  for (int frame = 0; s.size() < size; frame++) {
    s += "\x1b[H";
    for (int row = 1; row <= 24; row++) {
      int n = frame * 31 + row * 7;
      std::snprintf(buf, sizeof buf, "\x1b[%d;1H\x1b[%sm", row, kAttrs[n % 6]);
      s += buf;
      s += kWords[n % 8];
      s += "\x1b[m ";
      std::snprintf(buf, sizeof buf, "%6d %s", n % 100000, kWords[(n / 8) % 8]);
      s += buf;
      s += "\x1b[K";
      std::snprintf(buf, sizeof buf, "\x1b[%d;%dH\x1b[7m%3d\x1b[m", row, 60 + n % 15, n % 1000);
      s += buf;
    }
  }
  s.resize(size);
  return s;
}
