// Failure injection and the count of live memory blocks.
#include "platform/platform_test.h"
#include "platform/sys_internal.h"

void TestFailAllocation(int n) {
  sys::failAllocationIn = n;
}
void TestFailLock(int n) {
  sys::failLockIn = n;
}
int TestLiveBlocks() {
  return sys::liveBlocks;
}
