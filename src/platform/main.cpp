// The program's entry: checks that there is a display to draw on, starts
// the window system and hands the joined arguments to WinMain.
#include "platform/platform.h"
#include "platform/ui_internal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
bool hasDisplay() {
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char *value = std::getenv(name);
    if (value != nullptr && value[0] != '\0')
      return true;
  }
  return false;
}
} // namespace

int main(int argc, char **argv) {
  if (!hasDisplay()) {
    std::fputs("varn: no display: set DISPLAY or QT_QPA_PLATFORM=offscreen\n", stderr);
    return 1;
  }
  ui::interactive = true;
  ui::ensureApp();
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (i > 1)
      line += ' ';
    line += argv[i];
  }
  return WinMain(1, 0, line.c_str(), SW_SHOWNORMAL);
}
