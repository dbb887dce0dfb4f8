// Shared by the trace and settings tests: the settings file, the log
// folder, and a trace facility put back to its state before any settings.
#pragma once

#include "platform/platform_test.h"
#include "wdebug/wdebug.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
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

inline const char *const stamp_pattern = R"(\d\d:\d\d:\d\d\.\d\d)";

// The text of a trace line behind its short stamp (with or without task).
inline std::string behind_stamp(const std::string &line) {
  std::smatch m;
  static const std::regex stamped(std::string("^") + stamp_pattern + "(?: [0-9a-f]{4})? (.*)$");
  return std::regex_match(line, m, stamped) ? m[1].str() : "<no stamp> " + line;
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
