// Build step: writes the program's icon "VARN", from its icon resource, as
// a PNG file of the given size for the desktop install.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size <= 0) {
    std::fputs("usage: write_icon SIZE FILE.png\n", stderr);
    return 2;
  }
  if (!SaveIconImage(LoadIcon(0, "VARN"), size, argv[2])) {
    std::fprintf(stderr, "write_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
