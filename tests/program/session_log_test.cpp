// The session log: File > "&Log Session..." asks for a file in the save
// dialog and from then on appends the host's output, as text or as the
// terminal received it; its check mark and the title follow it; a write
// error stops it, never the session.
#include "harness.h"

#include "screen/screen.h"
#include "sesslog/sesslog.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class SessionLog : public ProgramTest {
protected:
  void TearDown() override {
    TestOnSaveDialog(nullptr);
    ProgramTest::TearDown();
    if (peer_)
      TestPeerClose(peer_);
  }
  // A plain session with a loopback peer that plays the host.
  void Connect() {
    peer_ = TestPeerListen();
    WriteIni("");
    std::string cmd = "127.0.0.1 " + std::to_string(TestPeerPort(peer_));
    ASSERT_EQ(Start(cmd.c_str()), 1);
    ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(peer_, 0); }, 10000));
  }
  void Host(const std::string &bytes) {
    ASSERT_EQ(TestPeerSend(peer_, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  }
  // Chooses File > Log Session and answers the save dialog with path and
  // the form chosen (1 text, 2 raw bytes).
  void ChooseLog(const std::string &path, int filter) {
    TestOnSaveDialog([this, path, filter](const ShownSaveDialog &shown, std::string *chosen, int *chosenFilter) {
      seen_ = shown;
      *chosen = path;
      *chosenFilter = filter;
      return 1;
    });
    TestChooseMenuItem(screenWnd_, IDM_LOG);
  }
  bool LogChecked() {
    bool checked = false, enabled = false;
    EXPECT_TRUE(TestMenuItemLook(screenWnd_, IDM_LOG, &checked, &enabled));
    return checked;
  }
  std::string Title() const {
    char title[256];
    GetWindowText(screenWnd_, title, sizeof title);
    return title;
  }
  TestPeer *peer_ = nullptr;
  ShownSaveDialog seen_;
};

// Host output with text, colours and cursor moves, telnet commands amid the
// text, an escape sequence split across two reads, and control characters;
// each piece is read before the next is sent, and its mark shows it was.
struct Piece {
  std::string bytes, mark;
};
std::vector<Piece> mixed_host(const std::string &tag) {
  return {
      {"\xff\xfb\x01\xff\xfb\x03Welcome " + tag + "\r\n", "Welcome " + tag},
      {"\x1b[1;31mred\x1b[0m and \x1b[32mgreen\x1b[m " + tag + "\r\n", "red and green " + tag},
      {"\x1b[2J\x1b[H\x1b(Bline\xff\xf1three\r\ntab\there\r\nbell\x0e!" + tag + "\r\n\x1b[", "bell!" + tag},
      {"5Cafter " + tag + "\r\n", "     after " + tag},
  };
}
std::string mixed_text(const std::string &tag) {
  return "Welcome " + tag + "\nred and green " + tag + "\nlinethree\ntab\there\nbell!" + tag + "\nafter " + tag + "\n";
}
std::string mixed_raw(const std::string &tag) {
  return "Welcome " + tag + "\r\n\x1b[1;31mred\x1b[0m and \x1b[32mgreen\x1b[m " + tag +
         "\r\n\x1b[2J\x1b[H\x1b(Blinethree\r\ntab\there\r\nbell\x0e!" + tag + "\r\n\x1b[5Cafter " + tag + "\r\n";
}

TEST_F(SessionLog, KeepsTheHostsTextOrItsTerminalBytes) {
  struct Case {
    const char *tag;
    int filter;
    std::string expected;
  } cases[] = {{"one", 1, mixed_text("one")}, {"two", 2, mixed_raw("two")}};
  Connect();
  const std::string plainTitle = Title();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tag);
    std::string path = Path(std::string("session-") + c.tag + ".log");
    ChooseLog(path, c.filter);
    EXPECT_EQ(seen_.title, "Log Session");
    ASSERT_EQ(seen_.filters.size(), 2u);
    EXPECT_TRUE(LogChecked());
    EXPECT_EQ(Title(), plainTitle + " (logging)");
    for (const Piece &piece : mixed_host(c.tag)) {
      Host(piece.bytes);
      ASSERT_TRUE(WaitLine(piece.mark)) << ScreenText();
    }
    TestChooseMenuItem(screenWnd_, IDM_LOG); // stops the log
    EXPECT_FALSE(LogChecked());
    EXPECT_EQ(Title(), plainTitle);
    Host(std::string("not logged ") + c.tag + "\r\n");
    ASSERT_TRUE(WaitLine(std::string("not logged ") + c.tag)) << ScreenText();
    EXPECT_EQ(file_text(path), c.expected);
  }
}

// Another session stops the log; choosing its file again appends to it.
TEST_F(SessionLog, AReopenStopsTheLogAndTheSameFileGoesOn) {
  Connect();
  const std::string path = Path("kept.log");
  ChooseLog(path, 1);
  Host("first session\r\n");
  ASSERT_TRUE(WaitLine("first session")) << ScreenText();

  TestPeer *second = TestPeerListen();
  TestOnDialog([&](HWND dlg, const char *) {
    SetDlgItemText(dlg, IDC_SESSION_NAME, "127.0.0.1");
    SetDlgItemText(dlg, IDC_PORT, std::to_string(TestPeerPort(second)).c_str());
    if (IsDlgButtonChecked(dlg, IDC_SSL))
      TestClickButton(dlg, IDC_SSL);
    TestClickButton(dlg, IDC_OPEN_OK);
  });
  SendMessage(hWnd, WM_REOPEN, 0, 0);
  ASSERT_TRUE(PollUntil([&] { return TestPeerAccept(second, 0); }, 10000));
  EXPECT_FALSE(LogChecked());
  EXPECT_EQ(Title().find("(logging)"), std::string::npos) << Title();
  TestPeerSend(second, "unlogged\r\n", 10);
  ASSERT_TRUE(WaitLine("unlogged")) << ScreenText();

  ChooseLog(path, 1);
  EXPECT_TRUE(LogChecked());
  TestPeerSend(second, "second session\r\n", 16);
  ASSERT_TRUE(WaitLine("second session")) << ScreenText();
  SendMessage(hWnd, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_FALSE(SessionLogRunning());
  // The program's own notices, "[Connection closed]" among them, are not
  // the host's output.
  EXPECT_EQ(file_text(path), "first session\nsecond session\n");
  TestPeerClose(second);
}

TEST_F(SessionLog, AFileThatCannotBeOpenedIsSaidAndNothingRuns) {
  Connect();
  ChooseLog(dir_, 1); // a folder
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "The session log cannot be written to " + dir_ + ".");
  EXPECT_EQ(Boxes()[0].caption, "Log Session");
  EXPECT_FALSE(LogChecked());
  EXPECT_FALSE(SessionLogRunning());
  // Cancel leaves everything as it was.
  TestOnSaveDialog([](const ShownSaveDialog &, std::string *, int *) { return -1; });
  TestChooseMenuItem(screenWnd_, IDM_LOG);
  EXPECT_FALSE(LogChecked());
  EXPECT_EQ(Boxes().size(), 1u);
}

// Run with VARN_TEST_SMALL_DISK naming a small file system of its own (the
// test command mounts one); the log fills it.
TEST_F(SessionLog, AFullDiskStopsTheLogWithABoxAndTheSessionGoesOn) {
  const char *disk = std::getenv("VARN_TEST_SMALL_DISK");
  if (!disk)
    GTEST_SKIP() << "needs VARN_TEST_SMALL_DISK, a small file system to fill";
  Connect();
  const std::string path = std::string(disk) + "/full.log";
  ChooseLog(path, 1);
  ASSERT_TRUE(LogChecked());
  bool logRanInBox = true;
  TestOnMessageBox([&](const ShownMessageBox &) {
    logRanInBox = SessionLogRunning();
    return IDOK;
  });
  const std::string line(79, 'x');
  std::string flood;
  while (flood.size() < 256 * 1024)
    flood += line + "\r\n";
  Host(flood + "after the flood\r\n");
  ASSERT_TRUE(WaitLine("after the flood", 20000)) << ScreenText();
  ASSERT_TRUE(TestPumpUntil([&] { return !Boxes().empty(); }, 5000));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            "Writing the session log to " + path + " failed; the log has stopped. The session goes on.");
  EXPECT_FALSE(logRanInBox);
  EXPECT_FALSE(LogChecked());
  EXPECT_EQ(Title().find("(logging)"), std::string::npos) << Title();
  // What fitted was kept.
  std::string kept = file_text(path);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_EQ(kept.compare(0, line.size() + 1, line + "\n"), 0);
  // The session goes on both ways.
  Host("still there\r\n");
  EXPECT_TRUE(WaitLine("still there")) << ScreenText();
  Type("k");
  std::string sent;
  EXPECT_TRUE(PollUntil(
      [&] {
        char got[256];
        int n = TestPeerRecv(peer_, got, sizeof got, 10);
        if (n > 0)
          sent.append(got, static_cast<size_t>(n));
        return sent.find('k') != std::string::npos;
      },
      5000));
}

bool on_x_server() {
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  return platform != nullptr && std::strcmp(platform, "xcb") == 0;
}

// Runs a shell command in folder and waits until it has finished; what it
// printed.
std::string run_shell(const std::string &folder, const std::string &command) {
  const std::string done = folder + "/.done";
  std::filesystem::remove(done);
  int pid =
      TestSpawn({"sh", "-c", "cd \"$0\" && " + command + " > .out 2>&1; mv .out .done", folder}, folder + "/.log");
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(PollUntil([&] { return std::filesystem::exists(done); }, 10000)) << command;
  return file_text(done);
}

// The real save dialog on an X server, listing a folder with a file whose
// kind its name does not tell: a dialog that read the files it lists to
// find their kinds would hang on one such as /proc/kmsg, and the session
// with it. Whether the file was read shows in its access time.
TEST_F(SessionLog, TheSessionRunsWhileTheSaveDialogListsAFolder) {
  if (!on_x_server())
    GTEST_SKIP() << "needs QT_QPA_PLATFORM=xcb on an X server";
  namespace fs = std::filesystem;
  const std::string folder = Path("browse");
  fs::create_directories(folder);
  WriteFile("browse/notes", "a file with no name extension\n");
  const std::string longAgo = "946684800\n"; // 2000-01-01, before the file was written
  ASSERT_EQ(run_shell(folder, "touch -a -d @946684800 notes && stat -c %X notes"), longAgo);
  Connect();
  const fs::path before = fs::current_path();
  fs::current_path(folder); // the dialog proposes a file of the current folder

  std::string shownFolder;
  DWORD opened = 0;
  bool outputWhileOpen = false;
  TestOnSaveDialog([&](const ShownSaveDialog &shown, std::string *chosen, int *filter) {
    if (!opened) {
      opened = GetTickCount();
      shownFolder = shown.folder;
      Host("while the dialog is open\r\n");
    }
    outputWhileOpen = outputWhileOpen || ScreenHasLine("while the dialog is open");
    // Passes of the dialog's loop for a while, so it has listed the folder.
    if (GetTickCount() - opened < 2000)
      return 0;
    *chosen = folder + "/session.log";
    *filter = 1;
    return 1;
  });
  TestChooseMenuItem(screenWnd_, IDM_LOG);
  fs::current_path(before);
  EXPECT_EQ(fs::path(shownFolder), fs::path(folder));
  EXPECT_TRUE(outputWhileOpen) << ScreenText();
  EXPECT_EQ(run_shell(folder, "stat -c %X notes"), longAgo) << "the dialog read a file it listed";
  EXPECT_NE(file_text(folder + "/notes"), "");
  EXPECT_NE(run_shell(folder, "stat -c %X notes"), longAgo) << "this file system keeps no access times";

  EXPECT_TRUE(LogChecked());
  Host("logged\r\n");
  ASSERT_TRUE(WaitLine("logged")) << ScreenText();
  EXPECT_EQ(file_text(folder + "/session.log"), "logged\n");
}

} // namespace
