/*
 * Reads the program's log files for the tests and sets up the surroundings in which they are
 * written. reset_trace points the state, config and ini paths at a test folder and starts from a
 * fresh wdebug with no logs. The log_ functions read a whole file, while a TraceLog remembers the
 * size of debug.out at begin and returns just what was added since. Stamps at the front of lines
 * vary from run to run, so they are matched by shape and cut off before texts are compared.
 */
#include "support/trace_log.h"

#include "platform/platform_test.h"
#include "wdebug/wdebug.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

std::filesystem::path log_folder() {
  const char *state = std::getenv("XDG_STATE_HOME");
  // An unset or empty XDG_STATE_HOME falls back to .local/state under HOME.
  std::filesystem::path base =
      state && *state ? std::filesystem::path(state) : std::filesystem::path(std::getenv("HOME")) / ".local" / "state";
  return base / "varn";
}

std::filesystem::path log_path(const std::string &name) {
  return log_folder() / name;
}

bool log_exists(const std::string &name) {
  return std::filesystem::exists(log_path(name));
}

std::string read_log(const std::string &name) {
  std::ifstream in(log_path(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

std::vector<std::string> split_lines(const std::string &text, bool markUnterminated) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each CR LF ends a line: "a\r\nb" gives "a", then "<unterminated>b" when marking is on, or
  // nothing more when it is off. A lone "\n" does not split.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (markUnterminated && start != text.size())
    lines.push_back("<unterminated>" + text.substr(start));
  return lines;
}

// The length of the short stamp and its space in front of line; 0 when it
// has none.
size_t stamp_length(const std::string &line) {
  const std::string shape = short_stamp_shape() + " ";
  // A line shorter than the shape yields a shorter substring, which fits rejects by its size.
  return fits(line.substr(0, shape.size()), shape) ? shape.size() : 0;
}

} // namespace

std::vector<std::string> log_lines(const std::string &name) {
  return split_lines(read_log(name), true);
}

void create_log(const std::string &name) {
  std::filesystem::create_directories(log_folder());
  std::ofstream(log_path(name), std::ios::binary);
}

bool fits(const std::string &text, const std::string &shape) {
  if (text.size() != shape.size())
    return false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    // In a shape, '#' stands for a decimal digit and '%' for a lowercase hex digit; other
    // characters must match exactly. So "12:34:56.78" fits "##:##:##.##".
    bool ok = shape[i] == '#'   ? c >= '0' && c <= '9'
              : shape[i] == '%' ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')
                                : c == shape[i];
    if (!ok)
      return false;
  }
  return true;
}

std::string short_stamp_shape() {
  return wdebug.stamp_task ? "##:##:##.## %%%%" : "##:##:##.##";
}

std::string long_stamp_date() {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  dosdate_t today;
  _dos_getdate(&today);
  char date[32];
  // Months count from 1, so (month + 11) % 12 maps 1 to 0 (Jan) and 12 to 11 (Dec). The year is
  // printed as years since 1900 with at least two digits: 1999 gives 99, 2024 gives 124.
  snprintf(date, sizeof date, "%02d-%s-%02d ", today.day, months[(today.month + 11) % 12],
           static_cast<int>(today.year) - 1900);
  return date;
}

bool is_long_stamp(const std::string &text) {
  const std::string date = long_stamp_date();
  return text.rfind(date, 0) == 0 && fits(text.substr(date.size()), short_stamp_shape());
}

std::string behind_stamp(const std::string &line) {
  size_t stamp = stamp_length(line);
  // A missing stamp is made visible in the text, so a comparison fails instead of passing
  // unnoticed.
  return stamp ? line.substr(stamp) : "<no stamp> " + line;
}

std::vector<std::string> log_texts(const std::string &name) {
  std::vector<std::string> texts;
  for (const std::string &line : log_lines(name))
    texts.push_back(line.rfind("START: ", 0) == 0   ? "START"
                    : line.rfind("STOP:  ", 0) == 0 ? "STOP"
                                                    : behind_stamp(line));
  return texts;
}

void write_ini(const std::string &text) {
  // VARN_INI must be set by now, which reset_trace sees to before it calls here.
  std::filesystem::path ini = std::getenv("VARN_INI");
  std::filesystem::create_directories(ini.parent_path());
  std::ofstream(ini, std::ios::binary) << text;
}

void reset_trace() {
  const std::filesystem::path home = std::filesystem::path(VARN_BINARY_DIR) / "testhome" / "trace";
  const std::pair<const char *, std::filesystem::path> names[] = {
      {"XDG_STATE_HOME", home / "state"}, {"XDG_CONFIG_HOME", home / "config"}, {"VARN_INI", home / "varn.ini"}};
  // The last argument 0 keeps a variable that is already set, so a caller's own folders win over
  // these defaults.
  for (const auto &[name, path] : names)
    setenv(name, path.c_str(), 0);
  TestPlatformInit();
  // Stopped before wdebug is overwritten and before the log folder is removed.
  DBGWStop(0);
  wdebug = WDEBUG{};
  // With an error_code, remove_all reports a failure there instead of throwing.
  std::error_code ignored;
  std::filesystem::remove_all(log_folder(), ignored);
  write_ini("");
  TestClearMessageBoxLog();
}

void TraceLog::begin() {
  // create_log would empty an existing file, so it runs just when there is none.
  if (!log_exists("debug.out"))
    create_log("debug.out");
  DBGWPrintf("\n"); // ends a line another test left open
  // Taken after the newline above, so that the line it ends stays outside this test's part.
  start_ = std::filesystem::file_size(log_path("debug.out"));
}

std::vector<std::string> TraceLog::lines() const {
  std::ifstream in(log_path("debug.out"), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(start_));
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> out;
  for (const std::string &line : split_lines(text.str(), false))
    out.push_back(line.substr(stamp_length(line)));
  return out;
}

std::vector<std::string> TraceLog::traffic() const {
  std::vector<std::string> out;
  // rfind with position 0 looks at the start of the line alone, which makes it a prefix test.
  for (const std::string &l : lines())
    if (l.rfind("RCVD", 0) == 0 || l.rfind("SENT", 0) == 0 || l.rfind("In SUBOPTION", 0) == 0)
      out.push_back(l);
  return out;
}

bool TraceLog::has(const std::string &line) const {
  std::vector<std::string> all = lines();
  return std::find(all.begin(), all.end(), line) != all.end();
}

bool TraceLog::is_call(const std::string &line, const char *name, int len, int result) {
  char word[16];
  int socket_handle, got_len, flags, got_result, end = 0;
  unsigned long address;
  // Parses a traced call such as "SEND(4,0x1f,10,0)=10", which matches name SEND, len 10 and
  // result 10. The handle and address must parse but are not compared, as they differ between
  // runs. %n does not count towards the 6 conversions; it stores the length read, and comparing
  // that with the line's size rejects trailing text.
  if (sscanf(line.c_str(), "%15[A-Z](%d,0x%lx,%d,%d)=%d%n", word, &socket_handle, &address, &got_len, &flags,
             &got_result, &end) != 6)
    return false;
  return std::string(word) == name && got_len == len && flags == 0 && got_result == result &&
         static_cast<size_t>(end) == line.size();
}
