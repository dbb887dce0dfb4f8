// The hidden main window: every asynchronous event of a session arrives
// here, and the screen window sends it keys, pasted text and commands.
#include "varn/app.h"

#include "misc/misc.h"
#include "screen/screen.h"
#include "sesslog/sesslog.h"
#include "state/telnet.h"
#include "varn/tlscheck.h"
#include "wdebug/wdebug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int READ_SIZE = 1024;
// Each event costs a round trip through the event loop with polls of every
// descriptor. At 64 pieces an event a 20 MB flood took 308 events, some
// 1 ms of the loop's time; at 256 (256 KB) it takes about 80, and more
// pieces gain nothing measurable. One event is then under a millisecond of
// work here even for escape-heavy output, so a key pressed during a flood
// is not held up noticeably.
constexpr int READS_PER_EVENT = 256;
// During a flood of output the queue never empties, so the screen is
// brought up to date at least this often.
constexpr DWORD REPAINT_INTERVAL_MS = 30;

// A paste waiting longer than this many bytes shows its progress in the
// title: a screenful.
constexpr unsigned long long PASTE_SHOWN_FROM = SCREEN_COLUMNS * SCREEN_ROWS;

int16_t event_active = 0;
DWORD last_repaint = 0;

// The last paste, as the write queue counts its bytes: its length, where
// its queued part ends among all bytes ever queued, how much of it was
// queued, and the socket of the session it went to.
struct {
  unsigned long long length, end, queued;
  SOCKET socket = INVALID_SOCKET;
} paste;

// The share of the last paste that has gone, while more than a screenful
// of it waits; else -1.
int paste_percent() {
  // A paste ends with its session: what waited of it was dropped.
  if (!con || paste.length == 0 || con->socket == INVALID_SOCKET || con->socket != paste.socket)
    return -1;
  unsigned long long start = paste.end - paste.queued;
  unsigned long long sent = con->queue.sent > start ? con->queue.sent - start : 0;
  if (sent > paste.queued)
    sent = paste.queued;
  if (paste.queued - sent <= PASTE_SHOWN_FROM)
    return -1;
  return static_cast<int>((paste.length - paste.queued + sent) * 100 / paste.length);
}

// A connection that can carry nothing more (a fatal TLS error, the peer's
// close_notify, a failed send) ends as a host close does, with the reason
// on the screen before the notice.
void end_failed_session() {
  if (!con || !con->failure[0] || con->socket == INVALID_SOCKET)
    return;
  TTYADDSTRING("\r\n[");
  TTYADDSTRING(con->failure);
  TTYADDSTRING("]");
  CloseConnection(con);
  ShowSessionTitle(con);
}

void send_bytes(const char *bytes, int len) {
  NETWRITE(con, con->socket, bytes, len, 0);
  end_failed_session();
}

// Cursor and page keys, which the screen window forwards as SCREENCHAR_KEY.
char extended_key_letter(WPARAM vk) {
  switch (vk) {
  case VK_PRIOR:
    return 'V';
  case VK_NEXT:
    return 'U';
  case VK_LEFT:
    return 'D';
  case VK_UP:
    return 'A';
  case VK_RIGHT:
    return 'C';
  case VK_DOWN:
    return 'B';
  case VK_HOME:
    return 'H';
  case VK_END:
    return 'F';
  }
  return 0;
}

// A character typed in the screen window, or with `isKey` a cursor or page
// key's virtual-key code.
void typed_key(WPARAM key, bool isKey) {
  if (!con)
    return;
  if (key == BACKSPACE_BS)
    key = static_cast<WPARAM>(con->backspace);
  else if (key == BACKSPACE_DEL)
    key = static_cast<WPARAM>(con->ctrl_backspace);
  if (isKey) {
    if (char letter = extended_key_letter(key)) {
      const char bytes[3] = {27, '[', letter};
      send_bytes(bytes, 3);
    }
  } else {
    const char byte = static_cast<char>(LOBYTE(key));
    const char doubled[2] = {byte, byte};
    send_bytes(doubled, LOBYTE(key) == IAC ? 2 : 1);
  }
}

void pasted_text(HGLOBAL block) {
  if (!con)
    return;
  auto *text = static_cast<const char *>(GlobalLock(block));
  if (!text)
    return;
  size_t size = GlobalSize(block);
  const void *end = std::memchr(text, 0, size);
  size_t len = end ? static_cast<size_t>(static_cast<const char *>(end) - text) : size;
  std::vector<char> bytes;
  bytes.reserve(len);
  for (size_t i = 0; i < len; i++) {
    bytes.push_back(text[i]);
    if (static_cast<unsigned char>(text[i]) == IAC)
      bytes.push_back(text[i]);
  }
  GlobalUnlock(block);
  if (bytes.empty())
    return;
  // What waits may not pass the bound: a paste that would is refused
  // whole, before any of it leaves.
  if (bytes.size() > WRITE_QUEUE_LIMIT - std::min(NETQUEUED(con), WRITE_QUEUE_LIMIT)) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "The text to paste is too large: %zu bytes, while at most %zu bytes can wait to be sent "
                  "(%zu wait now).\n\nNothing of it was sent.",
                  bytes.size(), WRITE_QUEUE_LIMIT, NETQUEUED(con));
    MessageBox(GetFocus(), text, "Paste", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  size_t before = NETQUEUED(con);
  send_bytes(bytes.data(), static_cast<int>(bytes.size()));
  if (!con)
    return;
  size_t waiting = NETQUEUED(con);
  paste.length = bytes.size();
  paste.queued = waiting > before ? waiting - before : 0;
  paste.end = con->queue.queued;
  paste.socket = con->socket;
  ShowSessionTitle(con);
}

// The box text of a failed lookup or connect of the session being opened.
void connect_failure_text(char *out, size_t size, const char *firstLine, int error) {
  const char *host = con && con->config ? con->config->sessionName : nullptr;
  NetErrorMessage(out, size, firstLine, error, host, con ? static_cast<uint16_t>(con->port_number) : 0u);
}

// A connect that failed, at once or as its FD_CONNECT says: its box, then
// the end of the failed open.
void connect_failed(int error) {
  char first[64], text[600];
  std::snprintf(first, sizeof first, "Error %d on Connect", error);
  connect_failure_text(text, sizeof text, first, error);
  MessageBox(GetFocus(), text, nullptr, MB_OK | MB_ICONEXCLAMATION);
  EndFailedOpen();
}

// Connects to every address of the host in turn, in the resolver's order;
// the outcome arrives as FD_CONNECT unless the connect fails at once.
void host_found(WPARAM task, LPARAM lParam) {
  if (task != hHostLookup)
    return; // the answer to a lookup of an earlier open
  int error = HIWORD(lParam);
  if (!error && host_addresses.count < 1)
    error = WSANO_DATA;
  if (error) {
    char first[64], text[600];
    std::snprintf(first, sizeof first, "Error %d on GetHostbyName", error);
    connect_failure_text(text, sizeof text, first, error);
    MessageBox(GetFocus(), text, nullptr, MB_OK | MB_ICONEXCLAMATION);
    EndFailedOpen();
    return;
  }
  if (!con)
    return;
  uint16_t port = htons(static_cast<uint16_t>(con->port_number));
  if (ConnectToAny(con->socket, &host_addresses, port) == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK)
    connect_failed(WSAGetLastError());
}

// Resumes a pending TLS handshake; 0 when the event must end here.
int handshake_step(const char *tag, const char *failText) {
  if (!con->ssl_connect_pending)
    return 1;
  int result = con->ssl_con ? SSL_connect(con->ssl_con) : 0;
  int retry = con->ssl_con ? should_retry(con, result) : 0;
  DBGWPrintf("%s: SSL_connect %d retry=%d\n", tag, result, retry);
  if (retry)
    return 0;
  if (result <= 0) {
    NETHANDSHAKEDONE(con, 0);
    MessageBox(GetFocus(), failText, "ERROR", MB_OK);
    EndFailedOpen();
    return 0;
  }
  return ssl_connect_done(con);
}

} // namespace

void SessionTakeInput(const char *bytes, int count) {
  telrcv(con, reinterpret_cast<const unsigned char *>(bytes), count);
  TTYPROCESSINPUT();
  NETPROCESSOUTPUT();
}

// Host output, read in pieces of 1024 bytes, each handed to the telnet
// engine. A full piece means more may wait: up to READS_PER_EVENT pieces are
// read in one event, which spares the event round trip per piece during a
// flood. What the TLS layer already holds is always read at once, as no
// socket event would report it. Reading stops as soon as the engine has
// started a TLS handshake or the session has ended.
void SessionReadStep() {
  if (!handshake_step("FD_READ", "Unable to SSL_connect"))
    return;
  char buffer[READ_SIZE];
  for (int reads = 0;; reads++) {
    // While many bytes wait to be sent the host is not read, so it feels
    // the flow control instead of this side queuing answers without end;
    // the write event that drains the queue reads on.
    if (NETQUEUED(con) >= READ_STOP_QUEUED)
      break;
    int count = NETREAD(con, con->socket, buffer, READ_SIZE, 0);
    if (count <= 0)
      break;
    SessionTakeInput(buffer, count);
    if (!con || con->socket == INVALID_SOCKET || con->ssl_connect_pending || con->failure[0])
      break;
    bool tlsHolds = con->ssl_active && con->ssl_con && SSL_pending(con->ssl_con) > 0;
    if (!tlsHolds && (count < READ_SIZE || reads + 1 >= READS_PER_EVENT))
      break;
  }
  end_failed_session();
  if (con && con->hScreenWnd && GetTickCount() - last_repaint >= REPAINT_INTERVAL_MS) {
    UpdateWindow(con->hScreenWnd);
    last_repaint = GetTickCount();
  }
}

void SessionWriteStep() {
  // "RD_WRITE" and "Unabled" are the system's own texts, kept as they are.
  if (!handshake_step("RD_WRITE", "Unabled to SSL_connect"))
    return;
  NETSENDPENDING(con);
  if (con)
    SessionReadStep();
}

namespace {

void net_event(WPARAM sock, LPARAM lParam) {
  if (!con || sock != con->socket)
    return; // no session, or an event of a socket closed since
  WORD event = WSAGETSELECTEVENT(lParam);
  event_active++;
  if (net_debug)
    DBGWPrintf("NETEVENT[%d] 0x%x\n", event_active, event);
  if (event_active != 1) {
    event_active--;
    return;
  }
  switch (event) {
  case FD_CONNECT:
    if (WSAGETSELECTERROR(lParam)) {
      connect_failed(WSAGETSELECTERROR(lParam));
      break;
    }
    if (con->ssl_only_flag) {
      // No telnet start-up runs, but the option state of an earlier session
      // must not carry over: requests that it takes as settled would go
      // unanswered and the server would wait.
      forget_negotiation();
      tls_load_trust(con);
      con->ssl_connect_pending = 1;
    } else
      telinit(con);
    SessionReadStep();
    break;
  case FD_READ:
    SessionReadStep();
    break;
  case FD_WRITE:
    SessionWriteStep();
    break;
  case FD_CLOSE:
    UpdateWindow(con->hScreenWnd);
    CloseConnection(con);
    break;
  }
  ShowSessionTitle(con); // after a close, without the cipher of the session gone
  event_active--;
}

// The File menu's check mark and the title follow the session log.
void show_log_state() {
  if (!con)
    return;
  UINT check = SessionLogRunning() ? MF_CHECKED : MF_UNCHECKED;
  CheckMenuItem(GetMenu(con->hScreenWnd), IDM_LOG, MF_BYCOMMAND | check);
  ShowSessionTitle(con);
}

// Stops a running log; else asks for a file and starts one. The session
// goes on while the dialog is open.
void toggle_session_log() {
  if (!con)
    return;
  if (SessionLogRunning()) {
    SessionLogStop();
    show_log_state();
    return;
  }
  char path[1024];
  std::snprintf(path, sizeof path, "%s", SessionLogPath()[0] ? SessionLogPath() : "varn-session.log");
  OPENFILENAME ofn{};
  ofn.hwndOwner = con->hScreenWnd;
  ofn.lpstrFilter = "Text of the session\0*\0Raw bytes, escape sequences included\0*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrTitle = "Log Session";
  if (!GetSaveFileName(&ofn) || !con)
    return;
  if (!SessionLogStart(path, ofn.nFilterIndex == 2 ? SESSION_LOG_RAW : SESSION_LOG_TEXT)) {
    char text[1200];
    std::snprintf(text, sizeof text, "The session log cannot be written to %s.", path);
    MessageBox(con->hScreenWnd, text, "Log Session", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  show_log_state();
}

void session_log_failed() {
  show_log_state();
  char text[1200];
  std::snprintf(text, sizeof text, "Writing the session log to %s failed; the log has stopped. The session goes on.",
                SessionLogPath());
  MessageBox(con ? con->hScreenWnd : GetFocus(), text, "Log Session", MB_OK | MB_ICONEXCLAMATION);
}

void command(HWND hwnd, WPARAM id) {
  switch (id) {
  case IDM_ABOUT:
    DoDialog("ABOUTBOX", AboutDlg);
    break;
  case IDM_USING:
    DoDialog("HELPBOX", HelpDlg);
    break;
  case IDM_EXIT:
    if (con) {
      CloseConnection(con);
      ReleaseConnection();
    }
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    break;
  case IDM_OPEN:
    // Another session: a log goes on only when its file is chosen again.
    if (OpenNewConnection(1) && SessionLogRunning())
      SessionLogStop();
    paste.length = 0; // no paste of the new session's yet
    show_log_state();
    break;
  case IDM_LOG:
    toggle_session_log();
    break;
  case IDM_DETAILS:
    if (con)
      MessageBox(GetFocus(), connect_details(con), "SSL Details", MB_OK);
    break;
  }
}

} // namespace

BOOL AboutDlg(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG: {
    char line[32];
    std::snprintf(line, sizeof line, "Version %s", varn_version);
    SetDlgItemText(hDlg, IDC_ABOUT_VERSION, line);
    return TRUE;
  }
  case WM_COMMAND:
    if (wParam == IDOK || wParam == IDCANCEL) {
      EndDialog(hDlg, 1);
      return TRUE;
    }
    break;
  }
  return FALSE;
}

// The help text is the box's resource; it is shown in a fixed-pitch font so
// that its columns line up.
BOOL HelpDlg(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG:
    SendDlgItemMessage(hDlg, IDC_HELP_TEXT, WM_SETFONT, GetStockObject(SYSTEM_FIXED_FONT), 0);
    SetFocus(GetDlgItem(hDlg, IDC_HELP_OK));
    return FALSE;
  case WM_COMMAND:
    if (wParam == IDOK || wParam == IDCANCEL) {
      EndDialog(hDlg, 1);
      return TRUE;
    }
    break;
  }
  return FALSE;
}

int ShowSessionTitle(CONNECTION *c) {
  if (!c || !c->config || !c->config->sessionName)
    return 0;
  char title[300];
  if (c->ssl_active && c->ssl_con)
    std::snprintf(title, sizeof title, "%s - %s", c->config->sessionName, SSL_get_cipher(c->ssl_con));
  else
    std::snprintf(title, sizeof title, "%s", c->config->sessionName);
  if (!c->config->title || std::strcmp(c->config->title, title) != 0) {
    delete[] c->config->title;
    c->config->title = CopyText(title);
  }
  if (SessionLogRunning()) {
    size_t len = std::strlen(title);
    std::snprintf(title + len, sizeof title - len, " (logging)");
  }
  int percent = c == con ? paste_percent() : -1;
  if (percent >= 0) {
    size_t len = std::strlen(title);
    std::snprintf(title + len, sizeof title - len, " - pasting %d%%", percent);
  }
  // Called after every socket event: the window is told only of a change.
  static char shown[sizeof title];
  static HWND shownIn = 0;
  if (shownIn == c->hScreenWnd && std::strcmp(shown, title) == 0)
    return 1;
  auto *scr = c->hScreen ? static_cast<SCREEN *>(GlobalLock(c->hScreen)) : nullptr;
  if (!scr)
    return 0;
  ScreenSetTitle(scr, title);
  GlobalUnlock(c->hScreen);
  std::memcpy(shown, title, sizeof shown);
  shownIn = c->hScreenWnd;
  return 1;
}

int ExitApplication(CONNECTION *c) {
  CloseConnection(c);
  SessionLogStop();
  ReleaseConnection();
  WSACleanup();
  if (dbglev)
    DBGWStop(1);
  dbglev = 0;
  PostQuitMessage(0);
  return 0;
}

LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_DESTROY:
    ExitApplication(con);
    return 0;
  case WM_CLOSE:
    return 0;
  case WM_QUERYOPEN:
    return 0;
  case WM_COMMAND:
    command(hwnd, wParam);
    return 0;
  case WM_SCREENCHAR:
    typed_key(wParam, HIWORD(lParam) == SCREENCHAR_KEY);
    return 0;
  case WM_SCREENPASTE:
    pasted_text(wParam);
    return 0;
  case WM_SCREENCONTROL:
    if (con && LOBYTE(wParam) == 'x')
      PostMessage(con->hScreenWnd, WM_CLOSE, 0, 0);
    return 0;
  case WM_SCREENCLOSE:
    SendMessage(hwnd, WM_COMMAND, IDM_EXIT, 0);
    return 0;
  case WM_SETBACKSPACE:
    if (con) {
      con->backspace = static_cast<int16_t>(wParam);
      con->ctrl_backspace = static_cast<int16_t>(other_backspace(con->backspace));
    }
    return 0;
  case WM_NETEVENT:
    net_event(wParam, lParam);
    return 0;
  case WM_HOSTLOOKUP:
    host_found(wParam, lParam);
    return 0;
  case WM_SESSIONLOGFAILED:
    session_log_failed();
    return 0;
  case WM_REOPEN:
    SendMessage(hwnd, WM_COMMAND, IDM_OPEN, 0);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}
