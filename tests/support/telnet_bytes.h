// Telnet bytes as the tests write them.
#pragma once

#include "state/telnet.h"

#include <initializer_list>
#include <string>

// Bytes written as numbers.
inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s.push_back(static_cast<char>(v));
  return s;
}

// The nine bytes the telnet start sends: DO ECHO, DO SUPPRESS GO AHEAD,
// WILL NAWS.
inline const std::string kTelnetOpening = bytes({IAC, DO, 1, IAC, DO, 3, IAC, WILL, 31});
