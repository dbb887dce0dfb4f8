/*
 * Checks the handle-based memory calls: allocation, locking, sizes, reuse of handles and behaviour
 * when the handle table is full. TestLiveBlocks shows whether blocks were given back, and the
 * TestFail calls make a chosen allocation or lock fail. The block table is shared by the whole
 * process, so a test frees what it took and compares the count with its own starting value.
 */
#include "platform/platform.h"
#include "platform/platform_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(SysMemory, BlocksHaveNonZeroHandlesAndKeepTheirSize) {
  int before = TestLiveBlocks();
  std::vector<HGLOBAL> handles;
  // A block of size 0 still gets a handle and a non-null address, so a caller can tell it from a
  // failure.
  for (DWORD size : {0u, 1u, 133u * 2, 4096u}) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalSize(h), size);
    EXPECT_NE(GlobalLock(h), nullptr) << "size " << size;
    GlobalUnlock(h);
    handles.push_back(h);
  }
  EXPECT_EQ(TestLiveBlocks(), before + 4);
  for (HGLOBAL h : handles)
    EXPECT_EQ(GlobalFree(h), 0);
  EXPECT_EQ(TestLiveBlocks(), before);
}

TEST(SysMemory, ZeroInitFillsWithZeros) {
  // Dirty a block first so that a reused allocation would show old bytes.
  HGLOBAL dirty = GlobalAlloc(GMEM_MOVEABLE, 512);
  std::memset(GlobalLock(dirty), 0xAB, 512);
  GlobalUnlock(dirty);
  GlobalFree(dirty);

  HGLOBAL h = GlobalAlloc(GHND, 512);
  ASSERT_NE(h, 0);
  auto *p = static_cast<unsigned char *>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 512; i++)
    ASSERT_EQ(p[i], 0) << "byte " << i;
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(SysMemory, LockCountsAndDeadHandles) {
  HGLOBAL h = GlobalAlloc(GHND, 16);
  void *first = GlobalLock(h);
  void *second = GlobalLock(h);
  EXPECT_EQ(first, second);
  EXPECT_EQ(GlobalUnlock(h), TRUE);  // one lock left
  EXPECT_EQ(GlobalUnlock(h), FALSE); // now unlocked
  EXPECT_EQ(GlobalUnlock(h), FALSE); // not locked at all
  EXPECT_EQ(GlobalFree(h), 0);

  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalLock(0), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalFree(h), h); // a second free is refused
  // A request of nearly 4 GB is refused with handle 0.
  EXPECT_EQ(GlobalAlloc(GHND, 0xFFFFFFFFu), 0);
}

// Because a handle value comes back for a new block, a stale copy of it may later name somebody
// else's memory.
TEST(SysMemory, FreedSlotsAreReused) {
  HGLOBAL a = GlobalAlloc(GHND, 8);
  GlobalFree(a);
  HGLOBAL b = GlobalAlloc(GHND, 8);
  EXPECT_EQ(a, b);
  GlobalFree(b);
}

TEST(SysMemory, TableFullFailsCleanly) {
  int before = TestLiveBlocks();
  std::vector<HGLOBAL> handles;
  for (;;) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1);
    if (h == 0)
      break;
    handles.push_back(h);
    // Handle 0 means failure, so 16 bits leave at most 0xFFFF usable values; the check also ends
    // the loop if the table had no limit.
    ASSERT_LT(handles.size(), 0x10000u) << "more live blocks than 16-bit handles";
  }
  EXPECT_GT(handles.size(), 60000u);
  for (HGLOBAL h : handles)
    GlobalFree(h);
  EXPECT_EQ(TestLiveBlocks(), before);
  HGLOBAL again = GlobalAlloc(GHND, 1);
  EXPECT_NE(again, 0);
  GlobalFree(again);
}

TEST(SysMemory, NthAllocationOrLockFails) {
  // The count runs over coming allocations: a and b pass, c is the third and fails, and d passes
  // because the trigger is spent.
  TestFailAllocation(3);
  HGLOBAL a = GlobalAlloc(GHND, 4);
  HGLOBAL b = GlobalAlloc(GHND, 4);
  HGLOBAL c = GlobalAlloc(GHND, 4);
  HGLOBAL d = GlobalAlloc(GHND, 4);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_NE(d, 0) << "only the armed call fails";

  TestFailLock(2);
  EXPECT_NE(GlobalLock(a), nullptr);
  EXPECT_EQ(GlobalLock(a), nullptr);
  EXPECT_NE(GlobalLock(a), nullptr);
  // Two of the three locks succeeded, so the first unlock leaves one and the second leaves none.
  EXPECT_EQ(GlobalUnlock(a), TRUE); // the failed lock took no count
  EXPECT_EQ(GlobalUnlock(a), FALSE);

  TestFailAllocation(1);
  TestFailAllocation(0); // disarmed
  HGLOBAL e = GlobalAlloc(GHND, 4);
  EXPECT_NE(e, 0);
  for (HGLOBAL h : {a, b, d, e})
    GlobalFree(h);
}
