// Throughput of the telnet receive path: a 20 MB stream of 80-column text
// lines with CR LF and sparse doubled IACs, fed through telrcv in reads of
// 1024 bytes with both flushes after each, the terminal side counted.
#include "state/telnet.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

long long tty_bytes = 0;

void count_tty(const char *, int len, HGLOBAL) {
  tty_bytes += len;
}

std::string make_stream(size_t size) {
  std::string s;
  s.reserve(size + 128);
  for (int line = 0; s.size() < size; line++) {
    for (int col = 0; col < 80; col++)
      s.push_back(static_cast<char>(' ' + (line * 31 + col) % 95));
    if (line % 13 == 0) {
      s.push_back(static_cast<char>(IAC));
      s.push_back(static_cast<char>(IAC));
    }
    s += "\r\n";
  }
  return s;
}

} // namespace

int main() {
  const size_t size = 20u * 1024 * 1024;
  std::string stream = make_stream(size);
  static CONNECTION session{};
  session.socket = INVALID_SOCKET;
  con = &session;
  tty_sink = count_tty;
  options[TELOPT_ECHO] = HIS_WANT_DO | HIS_STATE_DO; // peer echo, as after a normal start
  const auto *bytes = reinterpret_cast<const unsigned char *>(stream.data());
  auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < stream.size(); at += 1024) {
    int n = static_cast<int>(stream.size() - at < 1024 ? stream.size() - at : 1024);
    telrcv(con, bytes + at, n);
    TTYPROCESSINPUT();
    NETPROCESSOUTPUT();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double mb = static_cast<double>(stream.size()) / (1024.0 * 1024.0);
  std::printf("telnet telrcv_MBps=%.1f bytes_in=%zu bytes_to_terminal=%lld\n", mb / seconds, stream.size(), tty_bytes);
  return tty_bytes > 0 ? 0 : 1;
}
