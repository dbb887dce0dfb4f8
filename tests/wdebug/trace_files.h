// Shared by the trace and settings tests: the settings file, the log
// folder, and a trace facility put back to its state before any settings.
#pragma once

#include "platform/platform_test.h"
#include "wdebug/wdebug.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline std::filesystem::path log_folder() {
  return std::filesystem::path(std::getenv("XDG_STATE_HOME")) / "varn";
}

// The file a DOS name "c:/tmp/NAME" stands for.
inline std::filesystem::path log_path(const std::string &name) {
  return log_folder() / name;
}

inline bool log_exists(const std::string &name) {
  return std::filesystem::exists(log_path(name));
}

inline std::string read_log(const std::string &name) {
  std::ifstream in(log_path(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log's lines, each of which must end in "\r\n".
inline std::vector<std::string> log_lines(const std::string &name) {
  std::string text = read_log(name);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start != text.size())
    lines.push_back("<unterminated>" + text.substr(start));
  return lines;
}

inline void create_log(const std::string &name) {
  std::filesystem::create_directories(log_folder());
  std::ofstream(log_path(name), std::ios::binary);
}

inline void write_ini(const std::string &text) {
  std::filesystem::path ini = std::getenv("VARN_INI");
  std::filesystem::create_directories(ini.parent_path());
  std::ofstream(ini, std::ios::binary) << text;
}

// The test program's own folder under the build folder, named by each
// program that uses this header.
extern const char trace_test_folder[];

// The settings file and the log folder are the test's own. When the test
// runner has not named them, they are named here, under the build folder,
// so that no test ever touches the user's own files.
inline void use_test_files() {
  const std::filesystem::path home = std::filesystem::path(VARN_BINARY_DIR) / "testhome" / trace_test_folder;
  const std::pair<const char *, std::filesystem::path> names[] = {
      {"XDG_STATE_HOME", home / "state"}, {"XDG_CONFIG_HOME", home / "config"}, {"VARN_INI", home / "varn.ini"}};
  for (const auto &[name, path] : names)
    setenv(name, path.c_str(), 0);
}

// Ends any trace session, forgets every setting and removes the logs.
inline void reset_trace() {
  use_test_files();
  TestPlatformInit();
  DBGWStop(0);
  wdebug = WDEBUG{};
  std::error_code ignored;
  std::filesystem::remove_all(log_folder(), ignored);
  write_ini("");
  TestClearMessageBoxLog();
}

// Whether text has the given shape: '#' stands for a decimal digit, '%'
// for a lower-case hexadecimal digit, anything else for itself.
inline bool fits(const std::string &text, const std::string &shape) {
  if (text.size() != shape.size())
    return false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    bool ok = shape[i] == '#'   ? c >= '0' && c <= '9'
              : shape[i] == '%' ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')
                                : c == shape[i];
    if (!ok)
      return false;
  }
  return true;
}

// The shape of a short stamp under the current settings.
inline std::string short_stamp_shape() {
  return wdebug.stamp_task ? "##:##:##.## %%%%" : "##:##:##.##";
}

// The date part of today's long stamp, with its trailing space.
inline std::string long_stamp_date() {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  dosdate_t today;
  _dos_getdate(&today);
  char date[32];
  snprintf(date, sizeof date, "%02d-%s-%02d ", today.day, months[(today.month + 11) % 12],
           static_cast<int>(today.year) - 1900);
  return date;
}

inline bool is_long_stamp(const std::string &text) {
  const std::string date = long_stamp_date();
  return text.rfind(date, 0) == 0 && fits(text.substr(date.size()), short_stamp_shape());
}

// The text of a trace line behind its short stamp and the space after it.
inline std::string behind_stamp(const std::string &line) {
  const std::string shape = short_stamp_shape() + " ";
  return fits(line.substr(0, shape.size()), shape) ? line.substr(shape.size()) : "<no stamp> " + line;
}

// A log's lines with START and STOP lines shortened to those words and
// other lines taken behind their stamps.
inline std::vector<std::string> log_texts(const std::string &name) {
  std::vector<std::string> texts;
  for (const std::string &line : log_lines(name))
    texts.push_back(line.rfind("START: ", 0) == 0   ? "START"
                    : line.rfind("STOP:  ", 0) == 0 ? "STOP"
                                                    : behind_stamp(line));
  return texts;
}
