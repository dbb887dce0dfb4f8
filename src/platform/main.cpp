#include "platform/platform.h"

#include <string>

int main(int argc, char **argv) {
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (i > 1)
      line += ' ';
    line += argv[i];
  }
  return WinMain(1, 0, line.c_str(), SW_SHOWNORMAL);
}
