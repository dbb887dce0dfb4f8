/*
 * Runs a real child process from start to kill through the test helpers, using two listening ports
 * as the sign of which servers are alive.
 */
#include "platform/platform_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// A shell that writes to both outputs and starts two servers, one of them
// in the background: killing the child must end its whole group.
TEST(SysSpawn, ChildLogsBothOutputsAndDiesWithItsGroup) {
  fs::path dir = fs::path(VARN_BINARY_DIR) / "testhome" / "sys_spawn";
  fs::create_directories(dir);
  std::string log = (dir / "child.log").string();
  int foreground = TestFreePort();
  int background = TestFreePort();
  ASSERT_NE(foreground, background);
  auto server = [](int port) { return "busybox telnetd -F -b 127.0.0.1 -p " + std::to_string(port) + " -l /bin/cat"; };
  // exec puts the foreground server in the shell's own process, so it keeps the shell's pid, while
  // the background server runs under another pid.
  std::string script = "echo to-out; echo to-err >&2; " + server(background) + " & exec " + server(foreground);
  int pid = TestSpawn({"sh", "-c", script}, log);
  ASSERT_GT(pid, 0);
  // Both echoes run before either server starts, so once the ports answer, the log can be read
  // without a further wait.
  EXPECT_TRUE(TestWaitPort(foreground, 5000));
  EXPECT_TRUE(TestWaitPort(background, 5000));
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("to-out"), std::string::npos) << text;
  EXPECT_NE(text.find("to-err"), std::string::npos) << text;

  TestKill(pid);
  TestPump(100);
  EXPECT_FALSE(TestWaitPort(foreground, 300));
  EXPECT_FALSE(TestWaitPort(background, 300)) << "the background server outlived the kill";
  EXPECT_EQ(TestSpawn({}, log), -1);
}
