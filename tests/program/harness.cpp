/*
 * Runs the program inside the test process and watches it from there. SetUp gives a test its own
 * folder and settings file, Start or RunWinMain brings the program up, and the waiting functions
 * pump messages while they look at the screen record, a port or a child process. Start keeps the
 * handles of the screen and its window, so the text can still be read after the program's
 * connection record is gone. Server processes are noted as they start, and TearDown kills them
 * after it has ended the session and freed the screens.
 */
#include "harness.h"

#include "intern/intern.h"
#include "screen/screen.h"
#include "support/screen_lines.h"
#include "support/screen_window_fixture.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Outlives the single test, because a registered window class stays for the whole process while
// each test gets a new fixture.
bool class_registered = false;

} // namespace

bool PortListening(int port) {
  // The kernel's tables write ports as four upper-case hex digits after the address: 8080 is
  // looked for as ":1F90".
  char hexPort[8];
  std::snprintf(hexPort, sizeof hexPort, ":%04X", port);
  for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // 0A is the listening state; connections that merely use the port have another. The heading
      // line of the table has "st" in this place and so never matches.
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, hexPort) == 0)
        return true;
    }
  }
  return false;
}

namespace {

// A child that has not ended (a zombie has ended).
bool alive(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  in >> id >> name >> state;
  // For a process that is gone the file cannot be read, which counts as not alive.
  return in && state != "Z";
}

} // namespace

bool PollUntil(const std::function<bool()> &cond, int ms) {
  DWORD start = GetTickCount();
  while (!cond()) {
    // The unsigned difference stays right when the tick count wraps to 0. At the deadline the
    // condition gets one last look.
    if (GetTickCount() - start >= static_cast<DWORD>(ms))
      return cond();
    TestPump(10);
  }
  return true;
}

void ProgramTest::SetUp() {
  // The folder lives in the scratch folder of this test process when there
  // is one: some tests are registered twice (with and without X), and two
  // processes of the same test must not clear each other's files.
  static const std::string base = [] {
    // Worked out once per process, because the setenv below changes VARN_INI: read again for a
    // second test, it would put that test's folder inside the first one's.
    const char *ini = std::getenv("VARN_INI");
    return ini ? std::filesystem::path(ini).parent_path().string() + "/program"
               : std::string(VARN_BINARY_DIR) + "/testhome/program";
  }();
  const char *name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  dir_ = base + "/" + name;
  // Removes what an earlier run of the same test left behind.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  // Each test has a settings file of its own, so tests may run side by side.
  setenv("VARN_INI", Path("varn.ini").c_str(), 1);
  WriteIni("");
  TestPlatformInit();
  TestClearMessageBoxLog();
}

// The handlers go first: they may refer to locals of the test body, which no longer exist, and
// ending the session could still show a box or a dialog.
void ProgramTest::TearDown() {
  TestOnMessageBox(nullptr);
  TestOnDialog(nullptr);
  if (con)
    SendMessage(hWnd, WM_COMMAND, IDM_EXIT, 0);
  // Called for its effect: it dispatches what is waiting and takes the quit, so the next test does
  // not find it.
  Ended();
  // Screens live as long as the program: give back every one made.
  while (ScreenList)
    FreeScreen(ScreenList);
  for (int pid : servers_)
    TestKill(pid);
}

void ProgramTest::WriteFile(const std::string &name, const std::string &text, bool executable) {
  std::ofstream(Path(name), std::ios::binary) << text;
  if (executable)
    std::filesystem::permissions(Path(name), std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
}

void ProgramTest::WriteIni(const std::string &text) {
  WriteFile("varn.ini", text);
}

int ProgramTest::Start(const char *cmdLine) {
  if (!class_registered)
    class_registered = InitApplication(1) != 0;
  EXPECT_TRUE(class_registered);
  // A command line that is turned down ends the start-up before any window is made.
  if (!TakeCommandLine(cmdLine))
    return 0;
  int started = InitInstance(1, SW_SHOWNORMAL);
  // There is no connection record after a cancelled open dialog, and then the handles stay as they
  // were.
  if (con) {
    hScreen_ = con->hScreen;
    screenWnd_ = con->hScreenWnd;
  }
  return started;
}

// Does not set hScreen_ or screenWnd_, so ScreenText and Type need a Start before them.
int ProgramTest::RunWinMain(const char *cmdLine) {
  // A class registered by an earlier start-up in this process stays.
  int code = WinMain(1, class_registered ? 1 : 0, cmdLine, SW_SHOWNORMAL);
  class_registered = true;
  return code;
}

bool ProgramTest::Ended() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT)
      return true;
    DispatchMessage(&msg);
  }
  return false;
}

std::string ProgramTest::ScreenText() const {
  std::string text;
  auto *scr = hScreen_ ? static_cast<SCREEN *>(GlobalLock(hScreen_)) : nullptr;
  if (!scr)
    return text;
  for (HGLOBAL h : LineChain(scr->buffer_top)) {
    auto *line = static_cast<SCREENLINE *>(GlobalLock(h));
    // Takes the full width, not a C string, as zero cells may stand between characters; they
    // become blanks below.
    std::string row(line->text, static_cast<size_t>(scr->width));
    for (char &ch : row)
      if (ch == 0)
        ch = ' ';
    // In a blank row nothing is found, and npos + 1 is 0, so the whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    text += row + "\n";
    GlobalUnlock(h);
  }
  GlobalUnlock(hScreen_);
  return text;
}

// Newlines on both sides make it a whole-line match, the first line included: "42" does not match
// "142".
bool ProgramTest::ScreenHasLine(const std::string &line) const {
  std::string text(1, '\n');
  text += ScreenText();
  std::string wanted(1, '\n');
  wanted += line;
  wanted += '\n';
  return text.find(wanted) != std::string::npos;
}

bool ProgramTest::WaitScreen(const std::string &text, int ms) {
  return TestPumpUntil([&] { return ScreenHas(text); }, ms);
}

bool ProgramTest::WaitLine(const std::string &line, int ms) {
  return TestPumpUntil([&] { return ScreenHasLine(line); }, ms);
}

void ProgramTest::Type(const std::string &text) {
  for (char ch : text) {
    char one[2] = {ch, 0};
    // Stays 0 for punctuation, which is carried by the text alone. Letters use their upper-case
    // code as the key: 'a' and 'A' are both key 'A', the second with Shift.
    WPARAM vk = 0;
    int modifiers = std::isupper(static_cast<unsigned char>(ch)) ? TEST_SHIFT : 0;
    if (ch == '\r')
      vk = VK_RETURN;
    else if (ch == '\n') {
      vk = 'J';
      modifiers = TEST_CTRL;
    } else if (std::isalnum(static_cast<unsigned char>(ch)))
      vk = static_cast<WPARAM>(std::toupper(static_cast<unsigned char>(ch)));
    else if (ch == ' ')
      vk = ' ';
    TestKeyPress(screenWnd_, vk, one, modifiers);
  }
}

void ProgramTest::Serve(const std::vector<std::string> &argv, int port, const std::string &log) {
  int pid = TestSpawn(argv, Path(log));
  ASSERT_GT(pid, 0) << argv[0];
  // Noted before the wait, so that a server that never listens is killed too.
  servers_.push_back(pid);
  ASSERT_TRUE(PollUntil([&] { return PortListening(port); }, 10000)) << argv[0] << " does not listen";
}

int ProgramTest::ServeOnFreePort(const std::function<std::vector<std::string>(const std::string &)> &argvFor,
                                 const std::string &log) {
  for (int attempt = 0; attempt < 3; attempt++) {
    int port = TestFreePort();
    int pid = TestSpawn(argvFor(std::to_string(port)), Path(log));
    // A program that cannot be started will not start on another port either.
    if (pid <= 0)
      break;
    servers_.push_back(pid);
    // The wait ends early when the child dies. The second look at the child is needed because the
    // listener found may be the other process that took the port.
    if (PollUntil([&] { return !alive(pid) || PortListening(port); }, 10000) && alive(pid))
      return port;
  }
  ADD_FAILURE() << "the server in " << log << " does not listen";
  return 0;
}

int ProgramTest::StartBusyboxTelnetd(const std::string &address) {
  WriteFile("shell.sh", "#!/bin/sh\necho \"login program ready\"\nPS1='$ ' exec /bin/sh -i\n", true);
  return ServeOnFreePort(
      [&](const std::string &port) {
        // -F keeps telnetd in the foreground, so the process started here is the server itself and
        // can be watched and killed by its pid.
        std::vector<std::string> argv = {"busybox", "telnetd", "-F", "-l", Path("shell.sh")};
        if (address.empty())
          argv.insert(argv.end(), {"-p", port});
        else if (address.find(':') != std::string::npos)
          argv.insert(argv.end(), {"-b", "[" + address + "]:" + port});
        else
          argv.insert(argv.end(), {"-b", address + ":" + port});
        return argv;
      },
      "telnetd.log");
}

int ProgramTest::StartTelnetdSsl(const std::vector<std::string> &extra, const std::string &log) {
  WriteFile("login.sh", "#!/bin/sh\necho \"login program ready\"\nPS1='$ ' exec /bin/sh -i\n", true);
  return ServeOnFreePort(
      [&](const std::string &port) {
        std::vector<std::string> argv = {"/usr/sbin/in.telnetd", "-debug", port, "-L", Path("login.sh")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
      },
      log);
}
