// Movable memory blocks behind 16-bit handles. The block table has a slot
// for every 16-bit value and a handle is its slot's index, so a lookup is
// one load with nothing to check but the slot's data: slots 0 and 0xFFFF
// are never given out and stay empty, and so does every slot not in use.
// The terminal locks a line for every run it writes, so this is on its
// hottest path. Freed slots are reused. Blocks do not move, but the lock
// count is kept so that callers that lock and unlock in pairs can be
// checked.
#include "platform/platform.h"
#include "platform/sys_internal.h"

#include <array>
#include <cstdlib>
#include <limits>
#include <vector>

namespace sys {
int liveBlocks = 0;
int failAllocationIn = 0;
int failLockIn = 0;
} // namespace sys

using sys::failAllocationIn;
using sys::failLockIn;
using sys::liveBlocks;

namespace {

// Handles run from 1 to 0xFFFE; 0xFFFF is left out so no handle looks like
// an all-ones "invalid" value.
constexpr HGLOBAL kLastHandle = 0xFFFE;
// A block larger than this is refused. It is room for a clipboard text
// past the most a paste may leave waiting to be sent, so such a paste is
// seen, and refused with a message, rather than lost on the way.
constexpr DWORD kMaxBlockSize = 128u * 1024 * 1024;

struct Block {
  unsigned char *data = nullptr; // null: slot free
  DWORD size = 0;
  int locks = 0;
};

std::array<Block, std::numeric_limits<HGLOBAL>::max() + 1> blocks;
HGLOBAL nextUnused = 1; // the lowest handle never given out
std::vector<HGLOBAL> freeSlots;

// Counts an armed failure down; true when this call is the one to fail.
bool injectedFailure(int &countdown) {
  if (countdown <= 0)
    return false;
  return --countdown == 0;
}

Block *findBlock(HGLOBAL h) {
  Block &b = blocks[h];
  return b.data ? &b : nullptr;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD size) {
  if (injectedFailure(failAllocationIn))
    return 0;
  if (size > kMaxBlockSize)
    return 0;
  HGLOBAL h;
  if (!freeSlots.empty()) {
    h = freeSlots.back();
  } else {
    if (nextUnused > kLastHandle)
      return 0;
    h = nextUnused;
  }
  // A zero-sized block still gets storage so that its lock gives a pointer.
  size_t bytes = size ? size : 1;
  auto *data = static_cast<unsigned char *>((flags & GMEM_ZEROINIT) ? std::calloc(bytes, 1) : std::malloc(bytes));
  if (!data)
    return 0;
  if (!freeSlots.empty())
    freeSlots.pop_back();
  else
    nextUnused++;
  blocks[h] = Block{data, size, 0};
  liveBlocks++;
  return h;
}

void *GlobalLock(HGLOBAL h) {
  if (injectedFailure(failLockIn))
    return nullptr;
  Block *b = findBlock(h);
  if (!b)
    return nullptr;
  b->locks++;
  return b->data;
}

// TRUE while the block stays locked, FALSE once its last lock is gone
// (or it was not locked at all).
BOOL GlobalUnlock(HGLOBAL h) {
  Block *b = findBlock(h);
  if (!b || b->locks == 0)
    return FALSE;
  b->locks--;
  return b->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  if (h == 0)
    return 0;
  Block *b = findBlock(h);
  if (!b)
    return h;
  std::free(b->data);
  *b = Block{};
  freeSlots.push_back(h);
  liveBlocks--;
  return 0;
}

DWORD GlobalSize(HGLOBAL h) {
  Block *b = findBlock(h);
  return b ? b->size : 0;
}
