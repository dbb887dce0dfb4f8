/*
 * Compares two strings byte by byte after lowercasing each, ordering by the first difference.
 */
#include "platform/platform.h"

#include <cctype>

int lstrcmpi(const char *a, const char *b) {
  for (;; a++, b++) {
    int ca = std::tolower(static_cast<unsigned char>(*a));
    int cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0)
      return ca - cb;
  }
}
