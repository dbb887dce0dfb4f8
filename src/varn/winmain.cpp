// Start-up: the main window class, the command line, the hidden main
// window, the debug switches, the socket layer, the first open and the
// message loop.
#include "varn/app.h"

#include "misc/misc.h"
#include "screen/screen.h"
#include "wdebug/wdebug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

HINSTANCE hInst = 0;
HWND hWnd = 0;
int16_t bAutoConnection = 0;
char szAutoHostName[AUTO_HOST_NAME_SIZE] = "";
const char varn_version[] = "v0.2";

namespace {

// Empty text counts as no number, and so does a sign or a letter. With "myhost -5" the second word
// is therefore not read as a port and the whole text stays a session name.
bool all_digits(const char *text) {
  if (!*text)
    return false;
  for (; *text; text++)
    if (*text < '0' || *text > '9')
      return false;
  return true;
}

void warn(const char *text) {
  MessageBox(GetFocus(), text, nullptr, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

// Returns 0, after telling the user why, when start-up must end, and 1 when it may go on. A blank
// command line also gives 1, but leaves bAutoConnection at 0 and the port at 23.
int TakeCommandLine(const char *cmdLine) {
  char line[512];
  while (*cmdLine == ' ')
    cmdLine++;
  std::snprintf(line, sizeof line, "%s", cmdLine);
  size_t len = std::strlen(line);
  while (len && line[len - 1] == ' ')
    line[--len] = 0;
  bAutoConnection = 0;
  auto_port_number = 23;
  if (!len)
    return 1;
  char host[AUTO_HOST_NAME_SIZE], why[160];
  int port = 0;
  // Result 0 means a link that cannot be used, with the reason in why; 1 means host and port were
  // filled in, a port of 0 standing for 23. For other results the text is read below as a plain
  // name.
  switch (ParseTelnetLink(line, host, sizeof host, &port, why, sizeof why)) {
  case 0:
    warn(why);
    return 0;
  case 1:
    std::snprintf(szAutoHostName, sizeof szAutoHostName, "%s", host);
    auto_port_number = port ? port : 23;
    bAutoConnection = 1;
    return 1;
  }
  // "HOST PORT": a second word that is a number names the port.
  char *blank = std::strchr(line, ' ');
  if (blank && !std::strchr(blank + 1, ' ') && all_digits(blank + 1)) {
    // The length test keeps atol within range: "123456" becomes 0 without being converted, and
    // "99999" is converted but fails the upper bound.
    long port = std::strlen(blank + 1) <= 5 ? std::atol(blank + 1) : 0;
    if (port < 1 || port > 65535) {
      char text[80];
      std::snprintf(text, sizeof text, "Invalid port number: %.20s", blank + 1);
      warn(text);
      return 0;
    }
    *blank = 0;
    auto_port_number = static_cast<int>(port);
  }
  // Cutting a longer name would connect to some other host.
  if (std::strlen(line) >= AUTO_HOST_NAME_SIZE || std::strlen(cmdLine) >= sizeof line) {
    char text[160];
    std::snprintf(text, sizeof text, "Session name too long (at most %d characters): %.40s...", AUTO_HOST_NAME_SIZE - 1,
                  line);
    warn(text);
    return 0;
  }
  std::snprintf(szAutoHostName, sizeof szAutoHostName, "%s", line);
  bAutoConnection = 1;
  return 1;
}

BOOL InitApplication(HINSTANCE hInstance) {
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = hInstance;
  wc.lpszClassName = "VARNAY";
  return RegisterClass(&wc);
}

// The window has no size and no WS_VISIBLE style, so it exists only to receive messages. The
// result is that of OpenNewConnection, and 0 makes WinMain leave before its message loop.
BOOL InitInstance(HINSTANCE hInstance, int) {
  hInst = hInstance;
  ScreenLibInit(hInstance);
  hWnd = CreateWindow("VARNAY", "VARN - Varnay", WS_SYSMENU, 0, 0, 0, 0, 0, 0, hInstance, nullptr);
  if (!hWnd)
    return 0;
  dbginit(0);
  WSADATA data{};
  if (WSAStartup(0x0101, &data) != 0) {
    warn("Couldn't initialize Winsock!");
    return 0;
  }
  DBGWPrintf("Winsock: Version: 0x%x [%d] (%d)\n", data.wVersion, data.wVersion, data.wHighVersion);
  DBGWPrintf("         Description: %s\n", data.szDescription);
  DBGWPrintf("         Status: %s\n", data.szSystemStatus);
  DBGWPrintf("         MaxTCP %d MaxUDP %d\n", data.iMaxSockets, data.iMaxUdpDg);
  return OpenNewConnection(0);
}

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char *lpCmdLine, int nCmdShow) {
  if (!hPrevInstance && !InitApplication(hInstance))
    return 0;
  // Parsing comes before InitInstance, so a refused command line ends the program before a window
  // or a socket exists.
  if (!TakeCommandLine(lpCmdLine ? lpCmdLine : ""))
    return 0;
  if (!InitInstance(hInstance, nCmdShow))
    return 0;
  MSG msg{};
  while (GetMessage(&msg, 0, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (dbglev)
    DBGWStop(1);
  return msg.wParam;
}
