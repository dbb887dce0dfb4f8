// Whole sessions of the program in this process: start-up as WinMain does
// it, the screen record as text, typing, answered message boxes and dialogs,
// settings, certificates and the servers the tests run on loopback.
#pragma once

#include "platform/platform_test.h"
#include "support/certs.h"
#include "support/loopback.h"
#include "support/telnet_bytes.h"
#include "varn/app.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Runs the program's loop until cond() holds or ms have passed, looking at
// cond() at least every 10 ms: for conditions outside the program (a peer's
// socket, a server's start) that no message of the program signals.
bool PollUntil(const std::function<bool()> &cond, int ms);
// Whether something listens on the port, as the kernel lists its sockets,
// so that a server serving a single connection is not used up by a probe.
bool PortListening(int port);

// A folder of this test's own for settings, scripts and certificates;
// "varn.ini" in it is the program's settings file for the test.
class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the settings file.
  void WriteIni(const std::string &text);
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string &name, const std::string &text, bool executable = false);

  // Start-up with this command line, as WinMain runs it up to the message
  // loop; the result of InitInstance (0 when the start-up fails).
  int Start(const char *cmdLine);
  // The whole program, WinMain with this command line; returns its exit
  // code once its message loop has ended.
  int RunWinMain(const char *cmdLine);
  // True once the program has ended its message loop (posted its quit);
  // the quit is taken from the queue.
  bool Ended();

  // The screen record as lines of text, scroll-back first, with trailing
  // blanks cut; whole, with '\n' after each line.
  std::string ScreenText() const;
  bool ScreenHas(const std::string &text) const { return ScreenText().find(text) != std::string::npos; }
  bool ScreenHasLine(const std::string &line) const;
  bool WaitScreen(const std::string &text, int ms = 10000);
  bool WaitLine(const std::string &line, int ms = 10000);
  // Types text into the screen window as key presses; '\r' is Enter and
  // '\n' is Ctrl+J.
  void Type(const std::string &text);

  // Starts a server and waits until it listens on port; killed at the end.
  void Serve(const std::vector<std::string> &argv, int port, const std::string &log);
  // Starts the server argvFor(port) gives on a free port and waits until it
  // listens; when it ends first (another process took the port meanwhile),
  // tries another port. The port, or 0 with a test failure.
  int ServeOnFreePort(const std::function<std::vector<std::string>(const std::string &port)> &argvFor,
                      const std::string &log);
  // A busybox telnetd that runs a shell with a prompt, on every address or
  // on the one numeric address given; its port.
  int StartBusyboxTelnetd(const std::string &address = "");
  // An in.telnetd serving one connection; extra arguments follow
  // "-debug PORT -L PROGRAM"; its port.
  int StartTelnetdSsl(const std::vector<std::string> &extra, const std::string &log = "in.telnetd.log");

  const std::vector<ShownMessageBox> &Boxes() const { return TestMessageBoxLog(); }

  std::string dir_;
  HGLOBAL hScreen_ = 0;
  HWND screenWnd_ = 0;
  std::vector<int> servers_;
};
