/*
 * Checks the ini file calls: lookup rules, number parsing, writing, damaged input and where bare
 * file names lead. Tests put raw text on disk, read it through the profile calls, and look at the
 * file directly where its remaining content or rights matter. Nearly all of this happens in a
 * folder emptied for the running test; the last test works on the file that VARN_INI names and
 * removes it afterwards.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A fresh folder under the build tree for each test.
class SysProfile : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder carries the test's name, so tests running side by side do not overwrite each
    // other's files.
    dir = fs::path(VARN_BINARY_DIR) / "testhome" / "sys_profile" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  std::string file(const char *name) const { return (dir / name).string(); }
  void put(const std::string &path, const std::string &text) const { std::ofstream(path, std::ios::binary) << text; }
  // Reads with the default "DEF", which tells a missing key from an empty one. The size passed on
  // may be smaller than buf to test cutting, but must not exceed its 512 bytes.
  std::string get(const char *section, const char *key, const std::string &path, int size = 256) const {
    char buf[512];
    int n = GetPrivateProfileString(section, key, "DEF", buf, size, path.c_str());
    // The returned count leaves out the terminating null and must match the text after any cut.
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size())) << "count of " << key;
    return buf;
  }
  fs::path dir;
};

} // namespace

TEST_F(SysProfile, MissingFileReadsAsEmpty) {
  std::string path = file("absent.ini");
  EXPECT_EQ(get("hosts", "host0", path), "DEF");
  EXPECT_EQ(GetPrivateProfileInt("font", "Height", 12, path.c_str()), 12);
  // Filled beforehand, so the empty string below proves that a null default still writes a
  // terminator.
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(GetPrivateProfileString("hosts", "host0", nullptr, buf, sizeof buf, path.c_str()), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(fs::exists(path)) << "a read must not create the file";
}

// Section and key match in any letter case. A size counts the null too: 6 leaves room for the five
// letters of "alpha", and 1 for nothing but the null.
TEST_F(SysProfile, LookupRules) {
  std::string path = file("rules.ini");
  put(path, "[Hosts]\nHost0 = alpha.example,backspace\nempty=\n[debug]\nNet_Debug=ON\n");
  struct Case {
    const char *section, *key;
    int size;
    const char *expected;
  } cases[] = {
      {"hosts", "host0", 256, "alpha.example,backspace"}, // any letter case, blanks trimmed
      {"HOSTS", "HOST0", 256, "alpha.example,backspace"},
      {"debug", "net_debug", 256, "ON"},
      {"hosts", "host0", 6, "alpha"}, // cut to size - 1
      {"hosts", "host0", 1, ""},
      {"hosts", "empty", 256, ""},     // present but empty: not the default
      {"hosts", "host1", 256, "DEF"},  // missing key
      {"nosuch", "host0", 256, "DEF"}, // missing section
      {"hosts", "host1", 3, "DE"},     // the default is cut too
  };
  for (const Case &c : cases)
    EXPECT_EQ(get(c.section, c.key, path, c.size), c.expected) << c.section << "/" << c.key << " size " << c.size;
}

// Digits are read up to the first other character, so "7px" gives 7, while "true" and an empty
// value give 0. The default 99 is for a missing key alone. 70000 is cut to 16 bits, which leaves
// 4464.
TEST_F(SysProfile, IntegersReadALeadingNumber) {
  std::string path = file("ints.ini");
  put(path, "[font]\nHeight=-13\nWidth=7px\nFlag=true\nEmpty=\nBig=70000\nPlus=+5\n");
  struct Case {
    const char *key;
    UINT expected;
  } cases[] = {{"Height", static_cast<UINT>(-13)},         {"Width", 7}, {"Flag", 0},    {"Empty", 0},
               {"Big", static_cast<UINT>(70000 & 0xFFFF)}, {"Plus", 5},  {"Missing", 99}};
  for (const Case &c : cases)
    EXPECT_EQ(GetPrivateProfileInt("FONT", c.key, 99, path.c_str()), c.expected) << c.key;
  // The result is unsigned, so a caller wanting a negative number has to narrow it to 16 bits as
  // done here.
  EXPECT_EQ(static_cast<int16_t>(GetPrivateProfileInt("font", "Height", 0, path.c_str())), -13);
}

TEST_F(SysProfile, WriteCreatesFolderFileAndSection) {
  // Two folder levels are missing, and the first write has to create both.
  std::string path = (dir / "new" / "deeper" / "w.ini").string();
  ASSERT_EQ(WritePrivateProfileString("font", "FaceName", "DejaVu Sans Mono", path.c_str()), TRUE);
  ASSERT_EQ(WritePrivateProfileString("font", "Height", "-13", path.c_str()), TRUE);
  EXPECT_EQ(get("font", "facename", path), "DejaVu Sans Mono");
  EXPECT_EQ(get("FONT", "HEIGHT", path), "-13");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Rewriting keeps other sections and keys, replaces in any letter case.
  put(path, "; kept comment\n[hosts]\nhost0=alpha\n[font]\nFaceName=Courier\nHeight=-13\n");
  ASSERT_EQ(WritePrivateProfileString("FONT", "facename", "Fixed", path.c_str()), TRUE);
  EXPECT_EQ(get("font", "FaceName", path), "Fixed");
  EXPECT_EQ(get("hosts", "host0", path), "alpha");
  EXPECT_EQ(get("font", "Height", path), "-13");
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("; kept comment"), std::string::npos);
  EXPECT_EQ(text.find("FaceName=Courier"), std::string::npos) << "the old value stays: " << text;

  // A null value removes the key.
  ASSERT_EQ(WritePrivateProfileString("font", "Height", nullptr, path.c_str()), TRUE);
  EXPECT_EQ(get("font", "Height", path), "DEF");

  // Only the file itself is left: the temporary copy was renamed over it.
  int entries = 0;
  // Counts whatever lies beside w.ini, so a temporary file left behind would show.
  for (const auto &e : fs::directory_iterator(fs::path(path).parent_path()))
    entries += e.path().filename() == "w.ini" ? 0 : 1;
  EXPECT_EQ(entries, 0);
}

// The file is changed behind the layer's back between two reads, so a value kept from the first
// read would be caught.
TEST_F(SysProfile, EveryReadSeesTheFileAsItIsNow) {
  std::string path = file("fresh.ini");
  put(path, "[debug]\ndebug=off\n");
  EXPECT_EQ(get("debug", "debug", path), "off");
  put(path, "[debug]\ndebug=on\n");
  EXPECT_EQ(get("debug", "debug", path), "on");
}

TEST_F(SysProfile, BrokenFileReadsWhatItCan) {
  std::string path = file("broken.ini");
  // Starts with a UTF-8 byte order mark and a section header that is not closed, followed by lines
  // that are no valid entry. None of them may keep the proper sections further down from being
  // found.
  std::string garbage = "\xEF\xBB\xBF[hosts\nno equals sign here\n=value without key\n[]\n\x01\x02\xFF\xFE junk\n";
  garbage += std::string(5000, 'x') + "\n";
  garbage += "[hosts]\nhost0=good\nhost1 = also good \n[unterminated\nlost=1\n";
  garbage += "[font]\nHeight=12\n";
  // The length 10 is given because the text holds a null byte, at which the string would otherwise
  // end.
  garbage += std::string("bin\0ary=1\n", 10);
  put(path, garbage);
  EXPECT_EQ(get("hosts", "host0", path), "good");
  EXPECT_EQ(get("hosts", "host1", path), "also good");
  EXPECT_EQ(GetPrivateProfileInt("font", "Height", 0, path.c_str()), 12);
  // A line without an equals sign is no key, not even one with an empty value.
  EXPECT_EQ(get("hosts", "no equals sign here", path), "DEF");

  // A write to the broken file keeps what could be read.
  ASSERT_EQ(WritePrivateProfileString("font", "Width", "8", path.c_str()), TRUE);
  EXPECT_EQ(get("font", "Width", path), "8");
  EXPECT_EQ(get("hosts", "host0", path), "good");
}

TEST_F(SysProfile, BareNamesLiveBesideTheProgramsFile) {
  const char *ini = std::getenv("VARN_INI");
  if (!ini || !*ini)
    GTEST_SKIP() << "VARN_INI is not set (ctest sets it)";
  fs::path main = ini;
  // Both files are removed first, so their presence later shows that the writes made them.
  fs::remove(main);
  fs::remove(main.parent_path() / "other.ini");
  // The bare name VARN.INI leads to the file VARN_INI names, while another bare name leads to the
  // same folder under its own name.
  ASSERT_EQ(WritePrivateProfileString("font", "Height", "-11", "VARN.INI"), TRUE);
  EXPECT_TRUE(fs::exists(main));
  EXPECT_EQ(get("font", "Height", main.string()), "-11");
  ASSERT_EQ(WritePrivateProfileString("x", "y", "z", "other.ini"), TRUE);
  EXPECT_EQ(get("x", "y", (main.parent_path() / "other.ini").string()), "z");
  fs::remove(main);
  fs::remove(main.parent_path() / "other.ini");
}
