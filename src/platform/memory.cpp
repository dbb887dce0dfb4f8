// Movable memory blocks behind 16-bit handles. A handle is an index + 1
// into the block table, so it is never 0 for a live block; freed slots are
// reused. Blocks do not move, but the lock count is kept so that callers
// that lock and unlock in pairs can be checked.
#include "platform/platform.h"
#include "platform/sys_internal.h"

#include <cstdlib>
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
constexpr size_t kMaxBlocks = 0xFFFE;
// A block larger than this is refused. It is room for a clipboard text
// past the most a paste may leave waiting to be sent, so such a paste is
// seen, and refused with a message, rather than lost on the way.
constexpr DWORD kMaxBlockSize = 128u * 1024 * 1024;

struct Block {
  unsigned char *data = nullptr; // null: slot free
  DWORD size = 0;
  int locks = 0;
};

std::vector<Block> blocks;
std::vector<HGLOBAL> freeSlots;

// Counts an armed failure down; true when this call is the one to fail.
bool injectedFailure(int &countdown) {
  if (countdown <= 0)
    return false;
  return --countdown == 0;
}

Block *findBlock(HGLOBAL h) {
  if (h == 0 || h > blocks.size())
    return nullptr;
  Block &b = blocks[h - 1];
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
    if (blocks.size() >= kMaxBlocks)
      return 0;
    h = static_cast<HGLOBAL>(blocks.size() + 1);
  }
  // A zero-sized block still gets storage so that its lock gives a pointer.
  size_t bytes = size ? size : 1;
  auto *data = static_cast<unsigned char *>((flags & GMEM_ZEROINIT) ? std::calloc(bytes, 1) : std::malloc(bytes));
  if (!data)
    return 0;
  if (!freeSlots.empty())
    freeSlots.pop_back();
  else
    blocks.emplace_back();
  blocks[h - 1] = Block{data, size, 0};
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
