/*
 * Checks the platform layer's file, path and clock calls against what the standard library sees.
 * Names under c:/tmp must land in the folder varn below XDG_STATE_HOME, with rights for the owner
 * alone, and links, nested names and stale handles must be turned away. The SysFile tests share
 * that one folder and some delete it, so a test has to build the state it needs and cannot count
 * on what another left behind.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Asks about the path itself, so a link is not followed, and the mask drops the set-id and sticky
// bits, leaving the nine rwx bits to compare.
fs::perms modeOf(const fs::path &p) {
  return fs::symlink_status(p).permissions() & fs::perms::all;
}

constexpr fs::perms kOwnerRw = fs::perms::owner_read | fs::perms::owner_write;

// The private state folder as the tests' environment names it.
class SysFile : public ::testing::Test {
protected:
  void SetUp() override {
    const char *state = std::getenv("XDG_STATE_HOME");
    // A relative path counts as unset. The skip ends SetUp before folder is assigned and keeps the
    // test body from running with an empty path.
    if (!state || state[0] != '/')
      GTEST_SKIP() << "XDG_STATE_HOME is not set (ctest sets it)";
    folder = fs::path(state) / "varn";
  }
  fs::path folder;
};

} // namespace

TEST_F(SysFile, DosTmpPathsLandInThePrivateFolder) {
  // With the folder gone, _lcreat has to make it, so the modes checked below are the ones it
  // chose.
  fs::remove_all(folder);
  HFILE f = _lcreat("c:/tmp/plain.out", 0);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(_lwrite(f, "START\r\n", 7), 7);
  EXPECT_EQ(_lclose(f), 0);
  EXPECT_EQ(slurp(folder / "plain.out"), "START\r\n");
  EXPECT_EQ(modeOf(folder), fs::perms::owner_all);
  EXPECT_EQ(modeOf(folder / "plain.out"), kOwnerRw);

  // Every spelling of the DOS folder names the same file; _lopen appends
  // after a seek to the end.
  LONG size = 7;
  // Starting from 7 bytes, the first pass seeks to 7 and the second to 8, each adding one "+", so
  // the file ends at 9 bytes.
  for (const char *spelling : {"C:\\TMP\\plain.out", "c:/Tmp\\plain.out"}) {
    HFILE g = _lopen(spelling, OF_READWRITE | OF_SHARE_DENY_NONE);
    ASSERT_NE(g, HFILE_ERROR) << spelling;
    // Origin 2 is the end of the file, and the returned position is therefore its size.
    EXPECT_EQ(_llseek(g, 0, 2), size);
    EXPECT_EQ(_lwrite(g, "+", 1), 1);
    size++;
    EXPECT_EQ(_llseek(g, 0, 0), 0);
    EXPECT_EQ(_lclose(g), 0);
  }
  EXPECT_EQ(slurp(folder / "plain.out"), "START\r\n++");
}

// The folder goes from 0755 to 0700 and the file from 0644 to 0600, although both existed before
// the call.
TEST_F(SysFile, WiderRightsAreNarrowed) {
  fs::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // rights are changed.
  std::ofstream(folder / "wide.out") << "old";
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(folder / "wide.out", kOwnerRw | fs::perms::group_read | fs::perms::others_read);
  HFILE f = _lcreat("c:/tmp/wide.out", 0);
  ASSERT_NE(f, HFILE_ERROR);
  _lclose(f);
  EXPECT_EQ(modeOf(folder), fs::perms::owner_all);
  EXPECT_EQ(modeOf(folder / "wide.out"), kOwnerRw);
  EXPECT_EQ(slurp(folder / "wide.out"), "") << "_lcreat empties the file";
}

// One link sits in the private folder and one outside it, reached by its full path. Both point at
// a file with known text, which an opened link would let _lcreat empty.
TEST_F(SysFile, SymbolicLinksAreRefusedNeverFollowed) {
  fs::create_directories(folder);
  fs::path target = folder.parent_path() / "precious.txt";
  std::ofstream(target) << "keep me";
  // Creating a link over an existing name throws, so leftovers go first.
  fs::remove(folder / "debug.out");
  fs::create_symlink(target, folder / "debug.out");
  fs::path outside = folder.parent_path() / "link-outside";
  fs::remove(outside);
  fs::create_symlink(target, outside);

  EXPECT_EQ(_lcreat("c:/tmp/debug.out", 0), HFILE_ERROR);
  EXPECT_EQ(_lopen("c:/tmp/debug.out", OF_READWRITE), HFILE_ERROR);
  EXPECT_EQ(_lcreat(outside.c_str(), 0), HFILE_ERROR);
  EXPECT_EQ(_lopen(outside.c_str(), OF_WRITE), HFILE_ERROR);
  EXPECT_EQ(slurp(target), "keep me");
  // The refused link stays as it was and is not replaced by a new file.
  EXPECT_TRUE(fs::is_symlink(folder / "debug.out"));
  fs::remove(folder / "debug.out");
  fs::remove(outside);
}

TEST_F(SysFile, OnlyPlainNamesAndExistingFiles) {
  fs::remove_all(folder);
  EXPECT_EQ(_lopen("c:/tmp/debug.out", OF_READWRITE), HFILE_ERROR);
  EXPECT_FALSE(fs::exists(folder)) << "opening an existing log creates nothing";
  // The folder exists again here, so the refusals below come from the names and not from a missing
  // folder.
  fs::create_directories(folder);
  for (const char *bad :
       {"c:/tmp/", "c:/tmp/..", "c:/tmp/.", "c:/tmp/../escape.out", "c:/tmp/sub/x.out", "c:\\tmp\\..\\escape.out"})
    EXPECT_EQ(_lcreat(bad, 0), HFILE_ERROR) << bad;
  EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.out"));

  fs::remove(folder / "never.out");
  EXPECT_EQ(_lopen("c:/tmp/never.out", OF_READWRITE), HFILE_ERROR);
  EXPECT_FALSE(fs::exists(folder / "never.out")) << "_lopen must not create";

  fs::create_directories(folder / "adir");
  EXPECT_EQ(_lopen("c:/tmp/adir", OF_READ), HFILE_ERROR) << "a folder is not a log file";
}

TEST_F(SysFile, FullPathNamesTheFileOnDisk) {
  struct Case {
    const char *name;
    std::string path;
  } const cases[] = {
      {"c:/tmp/varn.out", (folder / "varn.out").string()},
      {"C:\\TMP\\screen.out", (folder / "screen.out").string()},
      {"/var/log/x.out", "/var/log/x.out"},
      {"x.out", (fs::current_path() / "x.out").string()},
  };
  for (const Case &c : cases) {
    char buf[512];
    // On success the result is the length without the terminating null.
    EXPECT_EQ(GetFullPathName(c.name, sizeof buf, buf), c.path.size()) << c.name;
    EXPECT_EQ(std::string(buf), c.path) << c.name;
  }
  // Too small a buffer is left alone and told the size needed.
  char small[8] = "kept";
  // When the buffer is too small the result is the room needed, one more than the length because
  // it counts the null.
  EXPECT_EQ(GetFullPathName("c:/tmp/varn.out", sizeof small, small), cases[0].path.size() + 1);
  EXPECT_STREQ(small, "kept");
  EXPECT_EQ(GetFullPathName("", sizeof small, small), 0u);
}

TEST(SysFileHandles, OnlyHandlesOfOpenFilesAreUsed) {
  fs::path dir = fs::path(VARN_BINARY_DIR) / "testhome" / "sys_file";
  fs::create_directories(dir);
  fs::path path = dir / "h.txt";
  HFILE f = _lcreat(path.c_str(), 0);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(modeOf(path), kOwnerRw);
  EXPECT_EQ(_lclose(f), 0);
  // Closed or never opened handles (standard input among them) are refused.
  for (HFILE h : {f, 0, 2, -1}) {
    char c = 'x';
    EXPECT_EQ(_lwrite(h, &c, 1), static_cast<UINT>(HFILE_ERROR)) << h;
    EXPECT_EQ(_llseek(h, 0, 0), -1) << h;
    EXPECT_EQ(_lclose(h), HFILE_ERROR) << h;
  }
  HFILE g = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(g, HFILE_ERROR);
  EXPECT_EQ(_llseek(g, 0, 7), -1) << "unknown origin";
  EXPECT_EQ(_lclose(g), 0);
}

TEST(SysClock, DateAndTimeAreLocalAndTicksAdvance) {
  // A try is compared only when both reads show the same second; otherwise the loop reads the
  // clock again, up to three times.
  for (int attempt = 0; attempt < 3; attempt++) {
    std::time_t now = std::time(nullptr);
    std::tm expect = *std::localtime(&now);
    dostime_t t{};
    dosdate_t d{};
    _dos_gettime(&t);
    _dos_getdate(&d);
    if (t.second != expect.tm_sec)
      continue; // a second boundary passed between the two reads
    // The C library counts years from 1900 and months from 0, the DOS calls from 0 and 1.
    EXPECT_EQ(d.year, static_cast<unsigned>(expect.tm_year + 1900));
    EXPECT_EQ(d.month, expect.tm_mon + 1);
    EXPECT_EQ(d.day, expect.tm_mday);
    EXPECT_EQ(d.dayofweek, expect.tm_wday);
    EXPECT_EQ(t.hour, expect.tm_hour);
    EXPECT_EQ(t.minute, expect.tm_min);
    EXPECT_LT(t.hsecond, 100);
    break;
  }
  DWORD before = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 gives 32.
  DWORD elapsed = GetTickCount() - before;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 5000u);
  EXPECT_NE(GetCurrentTask(), 0);
  EXPECT_EQ(GetCurrentTask(), GetCurrentTask());
}
