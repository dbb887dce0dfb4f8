// The whole program inside a fuzz target's process: started as WinMain
// starts it, connected to a loopback peer of the target's, opened again on
// a fresh peer when an input needs a fresh session (as the program opens
// again when asked to), and brought back after it has ended itself, with
// the one screen it made at the start. Socket events reach the program
// through the socket layer and the message loop, as they do when it runs.
#pragma once

#include "fuzz/screen_check.h"
#include "platform/platform_test.h"
#include "screen/screen.h"
#include "support/telnet_bytes.h"
#include "varn/app.h"
#include "wdebug/wdebug.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

struct ProgramSession {
  TestPeer *listener = nullptr; // one port for every session of the run
  TestPeer *peer = nullptr;     // the current session's end
  HGLOBAL screen = 0;           // the program's screen, kept across sessions
  HWND screenWnd = 0;
  SCREEN made{}; // its record as the first open left it
};

inline ProgramSession &Program() {
  static ProgramSession program;
  return program;
}

// The screen's last rows, for a report.
inline void PrintScreenEnd() {
  HGLOBAL h = Program().screen;
  auto *scr = h ? static_cast<SCREEN *>(GlobalLock(h)) : nullptr;
  if (!scr)
    return;
  for (int y = 16; y < SCREEN_ROWS; y++) {
    HGLOBAL row = GetScreenLineFromY(scr, y);
    auto *line = row ? static_cast<SCREENLINE *>(GlobalLock(row)) : nullptr;
    if (!line)
      continue;
    std::fprintf(stderr, "| ");
    for (int x = 0; x < SCREEN_COLUMNS; x++)
      std::fputc(line->text[x] >= 32 && line->text[x] < 127 ? line->text[x] : ' ', stderr);
    std::fprintf(stderr, "\n");
    GlobalUnlock(row);
  }
  GlobalUnlock(h);
}

[[noreturn]] inline void SetUpFailed(const char *what) {
  std::fprintf(stderr, "fuzz target set-up: %s\n", what);
  PrintScreenEnd();
  std::abort();
}

// Takes what the program wrote, so that its socket never fills.
inline void DrainPeer() {
  char buf[65536];
  while (TestPeerRecv(Program().peer, buf, sizeof buf, 0) > 0) {
  }
}

// Runs the queue (socket events, the host lookup's answer and paints
// included) until nothing waits; a quit the program posted is taken.
inline void Settle() {
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); i++)
    if (msg.message != WM_QUIT)
      DispatchMessage(&msg);
}

// Runs the loop until the program has taken what the peer sent: the
// socket layer reports it (FD_READ, again while bytes remain, FD_CLOSE
// after the last), as it would to the running program. Paints wait, as
// they do behind a flood (the read step brings the screen up to date now
// and then itself).
inline void Arrive() {
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessage(&msg, 0, WM_USER, 0xFFFF, PM_REMOVE); i++)
    DispatchMessage(&msg);
}

// A write event the socket layer did not report: the program must take it
// in its stride.
inline void ExtraWriteEvent() {
  if (con && con->socket != INVALID_SOCKET)
    SendMessage(hWnd, WM_NETEVENT, con->socket, MAKELONG(static_cast<WORD>(FD_WRITE), 0));
}

struct SessionKind {
  bool armed = false;   // the SSL box checked: the SSL authenticator is offered
  bool sslOnly = false; // TLS from the first byte
};

// The first bytes of the program's session on the peer's connection: the
// telnet start, or the first of its TLS bytes; empty when the connection
// ended or did not start so.
inline std::string FirstBytes(TestPeer *peer, bool sslOnly) {
  std::string first(sslOnly ? 1 : kTelnetOpening.size(), '\0');
  size_t got = 0;
  while (got < first.size()) {
    int n = TestPeerRecv(peer, first.data() + got, static_cast<int>(first.size() - got), 5000);
    if (n <= 0)
      return {};
    got += static_cast<size_t>(n);
  }
  bool expected = sslOnly ? first[0] == '\x16' : first == kTelnetOpening;
  return expected ? first : std::string();
}

// The program opens a session to the listener, with the session named as
// on the command line; returns the first bytes it sent (see FirstBytes).
// The earlier session's peer is closed, or handed to *previous, still open.
// Another program on the machine that takes the listener's port for a
// server of its own may reach it instead: such a connection is not the
// program's, and the program is asked to open again.
inline std::string Reopen(SessionKind kind, TestPeer **previous = nullptr) {
  ProgramSession &p = Program();
  if (previous)
    *previous = p.peer;
  else if (p.peer)
    TestPeerClose(p.peer);
  p.peer = nullptr;
  for (int attempt = 0; attempt < 3; attempt++) {
    if (p.peer)
      TestPeerClose(p.peer);
    con->ssl_enabled = kind.armed || kind.sslOnly ? 1 : 0;
    con->ssl_only_flag = kind.sslOnly ? 1 : 0;
    con->port_number = static_cast<int16_t>(TestPeerPort(p.listener));
    std::snprintf(szAutoHostName, sizeof szAutoHostName, "127.0.0.1");
    bAutoConnection = 1;
    SendMessage(hWnd, WM_REOPEN, 0, 0);
    p.peer = con ? TestPeerAcceptNext(p.listener, 5000) : nullptr;
    if (!p.peer)
      SetUpFailed("the program does not connect");
    std::string first = FirstBytes(p.peer, kind.sslOnly);
    if (!first.empty())
      return first;
    if (!con)
      SetUpFailed("the program ended at its new connection");
  }
  SetUpFailed("the program's new connection does not start");
}

// After the program has ended itself (ExitApplication), a new connection
// record that keeps the program's screen, as the first open makes one.
inline void Revive() {
  Settle();
  static WSADATA wsa;
  if (WSAStartup(0x0101, &wsa) != 0)
    SetUpFailed("WSAStartup");
  con = GetNewConnection();
  if (!con)
    SetUpFailed("connection record");
  con->socket = INVALID_SOCKET;
  con->hScreen = Program().screen;
  con->hScreenWnd = Program().screenWnd;
}

// Start-up as WinMain does it, with settings and logs of this process's own
// (settings: iniText) and the trace going nowhere, then a first session.
// The listener's receive buffer is receiveBuffer bytes (0: the system's).
inline std::string StartProgram(const char *iniText, SessionKind kind, int receiveBuffer = 0) {
  char name[64];
  std::snprintf(name, sizeof name, "varn-fuzz-%08x", std::random_device{}());
  std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "varn.ini") << iniText;
  setenv("VARN_INI", (dir / "varn.ini").c_str(), 1);
  setenv("XDG_STATE_HOME", dir.c_str(), 1);
  TestPlatformInit();
  DBGWSetFilename("/dev/null");
  // One start-up more than the program's, so that the program's end does
  // not close the target's sockets.
  static WSADATA wsa;
  if (WSAStartup(0x0101, &wsa) != 0)
    SetUpFailed("WSAStartup");
  ProgramSession &p = Program();
  p.listener = TestPeerListen(receiveBuffer);
  if (!p.listener || !InitApplication(1))
    SetUpFailed("listener or window class");
  std::string line = "127.0.0.1 " + std::to_string(TestPeerPort(p.listener));
  if (!TakeCommandLine(line.c_str()) || !InitInstance(1, SW_SHOWNORMAL) || !con)
    SetUpFailed("start-up");
  p.peer = TestPeerAcceptNext(p.listener, 5000);
  p.screen = con->hScreen;
  p.screenWnd = con->hScreenWnd;
  p.made = *static_cast<SCREEN *>(GlobalLock(p.screen));
  GlobalUnlock(p.screen);
  return Reopen(kind);
}
