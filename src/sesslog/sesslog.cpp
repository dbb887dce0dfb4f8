// The session log's file and the text filter: escape sequences are
// followed through their final byte, so none of their bytes reach the text.
#include "sesslog/sesslog.h"

#include "screen/screen.h"
#include "varn/app.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int ESC = 27;

enum TextState { GROUND, AFTER_ESC, IN_CONTROL_SEQUENCE, SKIP_ONE };

HFILE file = HFILE_ERROR;
int log_form = SESSION_LOG_TEXT;
TextState text_state = GROUND;
char log_path[1024];

// The text of bytes, into out (room for len bytes); the count kept. Escape
// sequences may be split across calls, so the state lives on.
int text_of(const unsigned char *bytes, int len, char *out) {
  int kept = 0;
  for (int i = 0; i < len; i++) {
    unsigned char b = bytes[i];
    switch (text_state) {
    case GROUND:
      if (b == ESC)
        text_state = AFTER_ESC;
      else if ((b >= 32 && b < 127) || b == '\t' || b == '\n')
        out[kept++] = static_cast<char>(b);
      break;
    case AFTER_ESC:
      if (b == '[')
        text_state = IN_CONTROL_SEQUENCE;
      else if (b == '(' || b == ')' || b == '#')
        text_state = SKIP_ONE;
      else
        text_state = GROUND;
      break;
    case IN_CONTROL_SEQUENCE:
      // Parameters and intermediates up to the final byte.
      if (b >= 0x40 && b <= 0x7E)
        text_state = GROUND;
      else if (b == ESC)
        text_state = AFTER_ESC;
      break;
    case SKIP_ONE:
      text_state = GROUND;
      break;
    }
  }
  return kept;
}

void close_file() {
  if (file != HFILE_ERROR)
    _lclose(file);
  file = HFILE_ERROR;
}

} // namespace

int SessionLogStart(const char *path, int form) {
  if (!path || !path[0] || std::strlen(path) >= sizeof log_path)
    return 0;
  HFILE f = _lopen(path, OF_WRITE);
  if (f == HFILE_ERROR)
    f = _lcreat(path, 0);
  if (f == HFILE_ERROR)
    return 0;
  if (_llseek(f, 0, 2) < 0) {
    _lclose(f);
    return 0;
  }
  close_file();
  file = f;
  log_form = form == SESSION_LOG_RAW ? SESSION_LOG_RAW : SESSION_LOG_TEXT;
  text_state = GROUND;
  std::snprintf(log_path, sizeof log_path, "%s", path);
  return 1;
}

void SessionLogStop() {
  close_file();
}

int SessionLogRunning() {
  return file != HFILE_ERROR;
}

const char *SessionLogPath() {
  return log_path;
}

void SessionLogWrite(const char *bytes, int len) {
  char text[1024];
  while (file != HFILE_ERROR && bytes && len > 0) {
    int piece = std::min(len, static_cast<int>(sizeof text));
    const char *out = bytes;
    int count = piece;
    if (log_form == SESSION_LOG_TEXT) {
      count = text_of(reinterpret_cast<const unsigned char *>(bytes), piece, text);
      out = text;
    }
    if (count > 0 && _lwrite(file, out, static_cast<UINT>(count)) != static_cast<UINT>(count)) {
      close_file();
      PostMessage(hWnd, WM_SESSIONLOGFAILED, 0, 0);
      return;
    }
    bytes += piece;
    len -= piece;
  }
}
