// The message queue: posting from another thread, the quit message, paint
// order and coalescing, sent messages, timers, window words and DestroyWindow.
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace uitest;

namespace {
constexpr UINT WM_PING = WM_USER + 100;
}

TEST(UiMessages, PostFromAnotherThreadWakesGetMessage) {
  HWND h = MakeWindow();
  // h is captured by value, and the 100 ms delay gives the main thread time to be waiting in
  // GetMessage before the post arrives. The thread is joined before the window is destroyed, so
  // the post has a live target.
  std::thread poster([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PostMessage(h, WM_PING, 7, 1234567);
  });
  MSG msg{};
  auto start = std::chrono::steady_clock::now();
  // GetMessage blocks in Qt's loop until the other thread's post wakes it.
  do {
    // Other messages may arrive first. They are taken off the queue and dropped without dispatch,
    // so RecordingProc sees none of them.
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
  } while (msg.message != WM_PING);
  auto waited = std::chrono::steady_clock::now() - start;
  poster.join();
  EXPECT_EQ(msg.hwnd, h);
  EXPECT_EQ(msg.wParam, 7);
  EXPECT_EQ(msg.lParam, 1234567);
  EXPECT_LT(waited, std::chrono::seconds(2));
  DestroyWindow(h);
}

TEST(UiMessages, QuitEndsGetMessageAfterQueuedMessages) {
  HWND h = MakeWindow();
  PostMessage(h, WM_PING, 1, 0);
  PostQuitMessage(3);
  MSG msg{};
  ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.message, WM_PING);
  EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3);
  DestroyWindow(h);
}

TEST(UiMessages, PaintComesAfterPostedMessagesOnceWithEverythingInvalidated) {
  HWND a = MakeWindow();
  HWND b = MakeWindow();
  // Three invalidations and two posts are interleaved, yet only two paints may follow. For a, r1
  // and r2 merge into their bounding rectangle: left and top 10 from r1, right 120 and bottom 60
  // from r2.
  RECT r1{10, 10, 20, 20}, r2{100, 50, 120, 60}, r3{5, 5, 8, 8};
  InvalidateRect(a, &r1, FALSE);
  PostMessage(a, WM_PING, 1, 0);
  InvalidateRect(a, &r2, FALSE);
  PostMessage(b, WM_PING, 2, 0);
  InvalidateRect(b, &r3, FALSE);
  TestPump(100);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].message, WM_PING);
  EXPECT_EQ(seen[1].message, WM_PING);
  EXPECT_EQ(seen[2].message, WM_PAINT);
  EXPECT_EQ(seen[3].message, WM_PAINT);
  auto paintOf = [](HWND h) {
    for (const Seen &s : seen)
      if (s.message == WM_PAINT && s.hwnd == h)
        return s.paint;
    // No expected coordinate is negative, so a window without a recorded paint fails the checks
    // below.
    return RECT{-1, -1, -1, -1};
  };
  RECT pa = paintOf(a), pb = paintOf(b);
  EXPECT_EQ(pa.left, 10);
  EXPECT_EQ(pa.top, 10);
  EXPECT_EQ(pa.right, 120);
  EXPECT_EQ(pa.bottom, 60);
  EXPECT_EQ(pb.left, 5);
  EXPECT_EQ(pb.bottom, 8);
  EXPECT_EQ(TestLastPaintRect(a).right, 120);
  EXPECT_FALSE(GetUpdateRect(a, nullptr, FALSE));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(UiMessages, UpdateRectAndValidation) {
  HWND h = MakeWindow();
  RECT r{30, 40, 50, 60}, got{};
  EXPECT_FALSE(GetUpdateRect(h, &got, FALSE));
  InvalidateRect(h, &r, FALSE);
  ASSERT_TRUE(GetUpdateRect(h, &got, FALSE));
  EXPECT_EQ(got.left, 30);
  EXPECT_EQ(got.bottom, 60);
  ValidateRect(h, &r);
  EXPECT_FALSE(GetUpdateRect(h, &got, FALSE));
  // Rectangles are cut to the client area.
  RECT huge{-100, -100, 30000, 30000};
  InvalidateRect(h, &huge, FALSE);
  RECT client;
  GetClientRect(h, &client);
  ASSERT_TRUE(GetUpdateRect(h, &got, FALSE));
  EXPECT_EQ(got.left, 0);
  EXPECT_EQ(got.right, client.right);
  EXPECT_EQ(got.bottom, client.bottom);
  // UpdateWindow paints at once, without the loop.
  int before = TestPaintCount(h);
  // The region left by the huge rectangle is still invalid here, so there is something to paint;
  // the count must rise without any pumping.
  UpdateWindow(h);
  EXPECT_EQ(TestPaintCount(h), before + 1);
  EXPECT_FALSE(GetUpdateRect(h, nullptr, FALSE));
  DestroyWindow(h);
}

TEST(UiMessages, SendCallsAtOnceAndPeekLeavesOrTakes) {
  HWND h = MakeWindow();
  SendMessage(h, WM_PING, 9, 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wParam, 9);
  PostMessage(h, WM_PING, 10, 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 10);
  // PM_NOREMOVE left the message in place, so the same 10 comes back; once it is taken, the third
  // peek finds an empty queue.
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 10);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(seen.size(), 1u); // peeking dispatches nothing
  DestroyWindow(h);
}

TEST(UiMessages, TimerFiresUntilKilled) {
  HWND h = MakeWindow();
  ASSERT_EQ(SetTimer(h, 1000, 20, nullptr), 1000);
  ASSERT_TRUE(TestPumpUntil([] { return SeenOf(WM_TIMER).size() >= 2; }, 2000));
  EXPECT_EQ(SeenOf(WM_TIMER)[0].wParam, 1000);
  EXPECT_TRUE(KillTimer(h, 1000));
  EXPECT_FALSE(KillTimer(h, 1000));
  seen.clear();
  // 80 ms is four periods of 20 ms, long enough for a timer that survived KillTimer to show
  // itself.
  TestPump(80);
  EXPECT_TRUE(SeenOf(WM_TIMER).empty());
  DestroyWindow(h);
}

TEST(UiMessages, CreateDestroyAndWindowWords) {
  const char *cls = RegisterTestClass("UITEST", CS_DBLCLKS);
  // The window is created directly because MakeWindow clears the record at its end and WM_CREATE
  // would be lost.
  seen.clear();
  HWND h = CreateWindow(cls, "words", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 1, nullptr);
  ASSERT_NE(h, 0);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].message, WM_CREATE);
  // The four extra bytes start at zero and hold two words, at offsets 0 and 2. SetWindowWord
  // returns the previous value, hence 0 both times. A word at 3 would need bytes 3 and 4, one past
  // the end, so it reads as 0.
  EXPECT_EQ(GetWindowWord(h, 0), 0);
  EXPECT_EQ(SetWindowWord(h, 0, 0xBEEF), 0);
  EXPECT_EQ(SetWindowWord(h, 2, 0x1234), 0);
  EXPECT_EQ(GetWindowWord(h, 0), 0xBEEF);
  EXPECT_EQ(GetWindowWord(h, 2), 0x1234);
  EXPECT_EQ(GetWindowWord(h, 3), 0); // beyond the four extra bytes
  EXPECT_EQ(SetWindowWord(h, -1, 5), 0);
  char title[16];
  // The size of 4 counts the terminator, leaving room for three characters of "words".
  EXPECT_EQ(GetWindowText(h, title, 4), 3);
  EXPECT_STREQ(title, "wor");
  EXPECT_EQ(CreateWindow("NO SUCH CLASS", "", 0, 0, 0, 10, 10, 0, 0, 1, nullptr), 0);
  WNDCLASS greedy{};
  greedy.lpfnWndProc = RecordingProc;
  greedy.cbWndExtra = 1 << 30;
  greedy.lpszClassName = "UITEST GREEDY";
  EXPECT_FALSE(RegisterClass(&greedy));
  EXPECT_TRUE(IsWindow(h));
  seen.clear();
  // The close button asks the procedure; the default handling destroys.
  PostMessage(h, WM_CLOSE, 0, 0);
  TestPump(50);
  EXPECT_FALSE(IsWindow(h));
  ASSERT_EQ(SeenOf(WM_DESTROY).size(), 1u);
  // The word held 0xBEEF while the window lived; a dead handle reads as 0.
  EXPECT_EQ(GetWindowWord(h, 0), 0);
  // Messages for a window that is gone are dropped.
  PostMessage(h, WM_PING, 0, 0);
  seen.clear();
  TestPump(20);
  EXPECT_TRUE(seen.empty());
}
