// The trace facility's files as the tests read them: where a DOS name
// "c:/tmp/NAME" lands, a log's lines and the stamps in front of them, the
// default log "c:/tmp/debug.out" read from where a test began, and the
// facility put back to its state before any settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// $XDG_STATE_HOME/varn, else ~/.local/state/varn.
std::filesystem::path log_folder();
// The file a DOS name "c:/tmp/NAME" stands for.
std::filesystem::path log_path(const std::string &name);
bool log_exists(const std::string &name);
std::string read_log(const std::string &name);
// The log's lines, each of which must end in "\r\n"; a last line without
// one comes as "<unterminated>" and its text.
std::vector<std::string> log_lines(const std::string &name);
void create_log(const std::string &name);

// Whether text has the given shape: '#' stands for a decimal digit, '%'
// for a lower-case hexadecimal digit, anything else for itself.
bool fits(const std::string &text, const std::string &shape);
// The shape of a short stamp under the current settings.
std::string short_stamp_shape();
// The date part of today's long stamp, with its trailing space.
std::string long_stamp_date();
bool is_long_stamp(const std::string &text);
// The text of a trace line behind its short stamp and the space after it;
// a line without one comes as "<no stamp> " and the line.
std::string behind_stamp(const std::string &line);
// A log's lines with START and STOP lines shortened to those words and
// other lines taken behind their stamps.
std::vector<std::string> log_texts(const std::string &name);

// Writes the settings file $VARN_INI.
void write_ini(const std::string &text);
// Ends any trace session, forgets every setting and removes the logs. When
// the test runner has not named the settings file and the log folder, they
// are named under the build folder first, so that no test ever touches the
// user's own files.
void reset_trace();

// The default log, which the trace facility writes when it exists.
class TraceLog {
public:
  // Makes the log when it is missing and ends a line another test left
  // open; lines() reads from here on.
  void begin();
  // Every line since begin(), behind its stamp; a line without one, such as
  // a row of a hex dump, as it is.
  std::vector<std::string> lines() const;
  // The telnet traffic: lines that begin with RCVD, SENT or "In SUBOPTION".
  std::vector<std::string> traffic() const;
  bool has(const std::string &line) const;
  // True when line is a call trace "NAME(socket,0xaddress,len,flags)=result"
  // with flags 0.
  static bool is_call(const std::string &line, const char *name, int len, int result);

private:
  std::uintmax_t start_ = 0;
};
