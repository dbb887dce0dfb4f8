// Opening a connection: the open dialog, the connection and window-settings
// records, the screen, the socket, the host lookup and the SSL objects.
#include "varn/app.h"

#include "misc/misc.h"
#include "screen/screen.h"
#include "varn/tlscheck.h"
#include "wdebug/wdebug.h"

#include <openssl/err.h>

#include <cctype>
#include <cstdio>
#include <cstring>

CONFIG *tmpConfig = nullptr;
HGLOBAL hGlobalMem = 0;
int auto_port_number = 23;
HANDLE hHostLookup = 0;
HOSTADDRESSES host_addresses;

namespace {

constexpr const char *INI_FILE = "varn.ini";
constexpr int HOST_ENTRY_SIZE = 128; // host list values: at most 127 characters
constexpr int SESSION_NAME_SIZE = 256;
constexpr int PORT_TEXT_SIZE = 80;

HGLOBAL hConfigMem = 0; // the block of con->config

// What the last open was given, so that after a failed reopen the dialog
// can offer it again; and whether that open came from File > Open.
struct {
  char name[SESSION_NAME_SIZE];
  char port[PORT_TEXT_SIZE];
  int16_t ssl, sslOnly;
} typed;
bool open_was_reopen = false;
bool offer_typed = false; // the next dialog starts from typed

void free_config(HGLOBAL block, CONFIG *config) {
  if (!block)
    return;
  if (config) {
    delete[] config->title;
    delete[] config->sessionName;
  }
  GlobalUnlock(block);
  GlobalFree(block);
}

void release_tmp_config() {
  free_config(hGlobalMem, tmpConfig);
  hGlobalMem = 0;
  tmpConfig = nullptr;
}

// The length of the scheme before "://" that text starts with; 0 when it
// starts with none.
size_t scheme_length(const char *text) {
  if (!std::isalpha(static_cast<unsigned char>(text[0])))
    return 0;
  size_t n = 1;
  while (text[n] && (std::isalnum(static_cast<unsigned char>(text[n])) || std::strchr("+-.", text[n])))
    n++;
  return std::strncmp(text + n, "://", 3) == 0 ? n : 0;
}

// Hex digits, dots and at least one colon: what an IPv6 address is made of.
bool ipv6_characters(const char *begin, const char *end) {
  bool colon = false;
  for (const char *p = begin; p < end; p++) {
    if (*p == ':')
      colon = true;
    else if (!std::isxdigit(static_cast<unsigned char>(*p)) && *p != '.')
      return false;
  }
  return colon;
}

// The port text between begin and end as 1 to 65535; 0 when it is none.
int link_port(const char *begin, const char *end) {
  long value = 0;
  while (end - begin > 1 && *begin == '0')
    begin++;
  if (begin == end || end - begin > 5)
    return 0;
  for (const char *p = begin; p < end; p++) {
    if (!std::isdigit(static_cast<unsigned char>(*p)))
      return 0;
    value = value * 10 + (*p - '0');
  }
  return value <= 65535 ? static_cast<int>(value) : 0;
}

// What is wrong with the link text, whose scheme is schemeLength long; null
// when nothing is, with the host and port filled in.
const char *link_problem(const char *text, size_t schemeLength, char *host, int hostSize, int *port) {
  char scheme[8] = "";
  if (schemeLength < sizeof scheme)
    std::snprintf(scheme, sizeof scheme, "%.*s", static_cast<int>(schemeLength), text);
  if (lstrcmpi(scheme, "telnet") != 0)
    return "only telnet:// links can be opened";
  for (const char *p = text; *p; p++)
    if (static_cast<unsigned char>(*p) <= ' ' || *p == 127)
      return "a link holds no blanks or control characters";
  const char *at = text + schemeLength + 3;
  const char *authorityEnd = at + std::strcspn(at, "/?#");
  if (std::memchr(at, '@', static_cast<size_t>(authorityEnd - at)))
    return "a user name before @ is not supported";
  const char *hostBegin = at;
  const char *hostEnd;
  const char *rest;
  if (*at == '[') {
    const char *close = static_cast<const char *>(std::memchr(at, ']', static_cast<size_t>(authorityEnd - at)));
    if (!close)
      return "the IPv6 address has no closing ]";
    hostBegin = at + 1;
    hostEnd = close;
    rest = close + 1;
    if (!ipv6_characters(hostBegin, hostEnd))
      return "only an IPv6 address goes in [ ]";
  } else {
    hostEnd = at + std::strcspn(at, ":/?#");
    rest = hostEnd;
    if (*rest == ':' && std::memchr(rest + 1, ':', static_cast<size_t>(authorityEnd - rest - 1)))
      return "an IPv6 address goes in brackets, as in telnet://[::1]:23";
  }
  if (hostEnd == hostBegin)
    return "it names no host";
  *port = 0;
  if (*rest == ':') {
    const char *portEnd = rest + 1 + std::strcspn(rest + 1, "/?#");
    if (portEnd == rest + 1)
      return "no port after the colon";
    *port = link_port(rest + 1, portEnd);
    if (!*port)
      return "the port must be a number from 1 to 65535";
    rest = portEnd;
  }
  if (*rest == '/')
    rest++;
  if (*rest)
    return "only :PORT and one / may follow the host";
  if (hostEnd - hostBegin >= hostSize)
    return "the host name is too long";
  std::snprintf(host, static_cast<size_t>(hostSize), "%.*s", static_cast<int>(hostEnd - hostBegin), hostBegin);
  return nullptr;
}

// Reads "host<n>" of section "hosts", cut at its first comma; the text
// after the comma goes to word (when given) and *hasComma says whether
// there was one. Empty when the key is missing or empty.
void read_host_entry(int n, char *name, char *word = nullptr, bool *hasComma = nullptr) {
  char key[16];
  std::snprintf(key, sizeof key, "host%d", n);
  GetPrivateProfileString("hosts", key, "", name, HOST_ENTRY_SIZE, INI_FILE);
  char *comma = std::strchr(name, ',');
  if (hasComma)
    *hasComma = comma != nullptr;
  if (word)
    std::snprintf(word, HOST_ENTRY_SIZE, "%s", comma ? comma + 1 : "");
  if (comma)
    *comma = 0;
}

// The decimal value at the start of text; 0 when there is none or it is
// not a TCP port.
int16_t port_from_text(const char *text) {
  long value = 0;
  while (*text == ' ')
    text++;
  for (; *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + (*text - '0');
    if (value > 65535)
      return 0;
  }
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// The Backspace byte for a session: BACKSPACE_DEL when its host list entry
// carries a word after the comma other than "backspace", BACKSPACE_BS in
// every other case. An entry that is a link stands for its host.
int backspace_for(const char *sessionName) {
  char name[HOST_ENTRY_SIZE], word[HOST_ENTRY_SIZE], host[HOST_ENTRY_SIZE], why[160];
  bool hasComma = false;
  for (int n = 0;; n++) {
    read_host_entry(n, name, word, &hasComma);
    if (!name[0] && !hasComma)
      return BACKSPACE_BS;
    int port = 0;
    const char *entryHost = ParseTelnetLink(name, host, sizeof host, &port, why, sizeof why) == 1 ? host : name;
    if (std::strcmp(entryHost, sessionName) == 0)
      return hasComma && std::strcmp(word, "backspace") != 0 ? BACKSPACE_DEL : BACKSPACE_BS;
  }
}

} // namespace

int ParseTelnetLink(const char *text, char *host, int hostSize, int *port, char *why, int whySize) {
  size_t schemeLength = scheme_length(text);
  if (!schemeLength)
    return -1;
  const char *problem = link_problem(text, schemeLength, host, hostSize, port);
  if (!problem)
    return 1;
  std::snprintf(why, static_cast<size_t>(whySize), "Malformed link %.60s: %s", text, problem);
  return 0;
}

char *CopyText(const char *text) {
  size_t len = std::strlen(text);
  char *copy = new char[len + 1];
  std::memcpy(copy, text, len + 1);
  return copy;
}

void ReleaseConnection() {
  if (!con)
    return;
  free_config(hConfigMem, con->config);
  hConfigMem = 0;
  ssl_free_objects(con);
  NETFREEQUEUE(con);
  GlobalUnlock(ghCon);
  GlobalFree(ghCon);
  ghCon = 0;
  con = nullptr;
}

CONNECTION *GetNewConnection() {
  ghCon = GlobalAlloc(GHND, sizeof(CONNECTION));
  if (!ghCon)
    return nullptr;
  auto *c = static_cast<CONNECTION *>(GlobalLock(ghCon));
  if (!c) {
    GlobalFree(ghCon);
    ghCon = 0;
    return nullptr;
  }
  c->backspace = 1;
  c->telrcv_state = 0;
  c->ssl_enabled = 1;
  return c;
}

int DoDialog(const char *templateName, DLGPROC proc) {
  FARPROC bound = MakeProcInstance(proc, hInst);
  if (!bound) {
    MessageBox(hWnd, "Couldn't make procedure instance", nullptr, MB_OK);
    return 0;
  }
  // The main window is never shown, so the dialog stands on the screen on
  // its own rather than owned by it (a hidden owner is disabled while the
  // dialog runs, and would take the dialog's controls with it).
  int result = DialogBox(hInst, templateName, 0, bound);
  FreeProcInstance(bound);
  return result;
}

BOOL OpenTelnetDlg(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG: {
    char name[HOST_ENTRY_SIZE];
    read_host_entry(0, name);
    if (name[0])
      SetDlgItemText(hDlg, IDC_SESSION_NAME, name);
    for (int n = 1;; n++) {
      read_host_entry(n, name);
      if (!name[0])
        break;
      SendDlgItemMessage(hDlg, IDC_SESSION_NAME, CB_ADDSTRING, 0, TextParam(name));
    }
    LONG units = GetDialogBaseUnits();
    int width = 190 * LOWORD(units) / 4;
    int height = 72 * HIWORD(units) / 8;
    SetWindowPos(hDlg, 0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER);
    char port[16];
    std::snprintf(port, sizeof port, "%u", con ? static_cast<uint16_t>(con->port_number) : 0u);
    SetDlgItemText(hDlg, IDC_PORT, port);
    if (offer_typed && con) {
      SetDlgItemText(hDlg, IDC_SESSION_NAME, typed.name);
      SetDlgItemText(hDlg, IDC_PORT, typed.port);
      con->ssl_enabled = typed.ssl;
      con->ssl_only_flag = typed.sslOnly;
    }
    CheckDlgButton(hDlg, IDC_DEBUG, debug_enabled ? 1 : 0);
    CheckDlgButton(hDlg, IDC_SSL, con && con->ssl_enabled ? 1 : 0);
    CheckDlgButton(hDlg, IDC_SSL_ONLY, con && con->ssl_only_flag ? 1 : 0);
    return TRUE;
  }
  case WM_COMMAND:
    // Socket events run while the dialog is open; one of them may have
    // ended the session.
    if (!con) {
      EndDialog(hDlg, 0);
      return TRUE;
    }
    switch (wParam) {
    case IDC_OPEN_OK: {
      char name[SESSION_NAME_SIZE];
      GetDlgItemText(hDlg, IDC_SESSION_NAME, name, sizeof name);
      if (!name[0]) {
        MessageBox(hDlg, "You must enter a session name!", nullptr, MB_OK);
        return TRUE;
      }
      // A link names the host, and the port unless the Port field is to say.
      char host[SESSION_NAME_SIZE], why[160];
      int linkPort = 0;
      int link = ParseTelnetLink(name, host, sizeof host, &linkPort, why, sizeof why);
      if (link == 0) {
        MessageBox(hDlg, why, nullptr, MB_OK | MB_ICONEXCLAMATION);
        return TRUE;
      }
      const char *session = link == 1 ? host : name;
      delete[] tmpConfig->title;
      delete[] tmpConfig->sessionName;
      tmpConfig->title = CopyText(session);
      tmpConfig->sessionName = CopyText(session);
      std::snprintf(typed.name, sizeof typed.name, "%s", name);
      GetDlgItemText(hDlg, IDC_PORT, typed.port, sizeof typed.port);
      con->port_number = linkPort ? static_cast<int16_t>(static_cast<uint16_t>(linkPort)) : port_from_text(typed.port);
      dbginit(debug_enabled);
      EndDialog(hDlg, 1);
      return TRUE;
    }
    case IDC_OPEN_CANCEL:
    case IDCANCEL:
      EndDialog(hDlg, 0);
      return TRUE;
    case IDC_SSL:
      con->ssl_enabled = IsDlgButtonChecked(hDlg, IDC_SSL) ? 1 : 0;
      return TRUE;
    case IDC_DEBUG:
      debug_enabled = IsDlgButtonChecked(hDlg, IDC_DEBUG) ? 1 : 0;
      return TRUE;
    case IDC_SSL_ONLY:
      con->ssl_only_flag = IsDlgButtonChecked(hDlg, IDC_SSL_ONLY) ? 1 : 0;
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

// The records are released before the screen window goes, so nothing the
// window sends on its way out finds half a session.
static int fail_open(const char *text) {
  MessageBox(GetFocus(), text, nullptr, MB_OK | MB_ICONEXCLAMATION);
  HWND screenWnd = con->hScreenWnd;
  ReleaseConnection(); // the new CONFIG is the connection's by now
  if (screenWnd)
    DestroyWindow(screenWnd);
  return -1;
}

int OpenTelnetConnection(int reopen) {
  hGlobalMem = GlobalAlloc(GHND, sizeof(CONFIG));
  tmpConfig = hGlobalMem ? static_cast<CONFIG *>(GlobalLock(hGlobalMem)) : nullptr;
  if (!tmpConfig) {
    if (hGlobalMem)
      GlobalFree(hGlobalMem);
    hGlobalMem = 0;
    return 0;
  }
  if (!reopen || !con)
    con = GetNewConnection();
  if (!con) {
    release_tmp_config();
    return 0;
  }
  if (!reopen)
    con->port_number = static_cast<int16_t>(static_cast<uint16_t>(auto_port_number));

  if (bAutoConnection) {
    tmpConfig->title = CopyText(szAutoHostName);
    tmpConfig->sessionName = CopyText(szAutoHostName);
    bAutoConnection = 0;
    std::snprintf(typed.name, sizeof typed.name, "%s", szAutoHostName);
    std::snprintf(typed.port, sizeof typed.port, "%u", static_cast<uint16_t>(con->port_number));
  } else if (DoDialog("OPENTELNETDLG", OpenTelnetDlg) != 1 || !con) {
    release_tmp_config();
    return 0;
  }
  typed.ssl = con->ssl_enabled;
  typed.sslOnly = con->ssl_only_flag;
  open_was_reopen = reopen != 0;

  if (reopen)
    CloseConnection(con);
  tmpConfig->width = SCREEN_COLUMNS;
  tmpConfig->height = SCREEN_ROWS;
  con->backspace = static_cast<int16_t>(backspace_for(tmpConfig->sessionName));
  con->ctrl_backspace = static_cast<int16_t>(other_backspace(con->backspace));
  tmpConfig->backspace = con->backspace == BACKSPACE_DEL ? 0 : 1;
  tmpConfig->hwndTel = hWnd;

  if (!con->hScreen)
    con->hScreen = InitNewScreen(tmpConfig);
  auto *scr = con->hScreen ? static_cast<SCREEN *>(GlobalLock(con->hScreen)) : nullptr;
  if (!scr) {
    DBGWPrintLine("Failed to initialize new screen! \r\n");
    ReleaseConnection();
    release_tmp_config();
    return -1;
  }
  con->hScreenWnd = scr->hWnd;
  // A reopened screen shows this session's Backspace choice, not the last one's.
  ScreenCheckBackspace(scr->hWnd, tmpConfig->backspace != 0);
  GlobalUnlock(con->hScreen);

  free_config(hConfigMem, con->config);
  con->config = tmpConfig;
  hConfigMem = hGlobalMem;
  con->read_pending = 0;
  con->write_pending = 0;
  ShowSessionTitle(con);

  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    char first[64], text[600];
    int error = WSAGetLastError();
    std::snprintf(first, sizeof first, "Socket error on socket = %d!", error);
    NetErrorMessage(text, sizeof text, first, error, tmpConfig->sessionName, static_cast<uint16_t>(con->port_number));
    return fail_open(text);
  }
  con->socket = s;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  if (bind(s, reinterpret_cast<const sockaddr *>(&local), sizeof local) == SOCKET_ERROR) {
    closesocket(s);
    con->socket = INVALID_SOCKET;
    return fail_open("Socket error on bind!");
  }
  WSAAsyncSelect(s, hWnd, WM_NETEVENT, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
  hHostLookup = AsyncGetHostAddresses(hWnd, WM_HOSTLOOKUP, tmpConfig->title, &host_addresses);
  if (!hHostLookup) // reported through the lookup's own path
    PostMessage(hWnd, WM_HOSTLOOKUP, 0, MAKELONG(0, static_cast<WORD>(WSAGetLastError())));
  return 1;
}

// SSL objects for the session, bound to its socket and set up for the
// check of the server; without them the session runs in plain text.
static void setup_ssl() {
  DBGWPrintf("SSL setup\n");
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  con->ssl_ctx = SSL_CTX_new(TLS_client_method());
  if (!con->ssl_ctx) {
    DBGWPrintf("SSL_CTX_new failed\n");
    return;
  }
  con->ssl_con = SSL_new(con->ssl_ctx);
  if (!con->ssl_con) {
    DBGWPrintf("SSL_new failed\n");
    return;
  }
  DBGWPrintf("SSL binding to socket\n");
  if (!ssl_bind_socket(con)) {
    DBGWPrintf("SSL binding failed\n");
    SSL_free(con->ssl_con);
    con->ssl_con = nullptr;
    ERR_clear_error();
    return;
  }
  tls_prepare(con, con->config->sessionName);
  SSL_set_verify(con->ssl_con, ssl_verify_flag, tls_verify_note);
  DBGWPrintf("SSL setting verify\n");
}

int OpenNewConnection(int reopen) {
  int opened = OpenTelnetConnection(reopen);
  if (opened == 0) {
    if (con && con->hScreenWnd)
      SetFocus(con->hScreenWnd);
    return 0;
  }
  if (opened < 0) {
    // A failed reopen has taken the screen window away: nothing is left to
    // work with, so the program ends.
    if (reopen)
      ExitApplication(con);
    return 0;
  }
  if (debug_enabled && !dbglev)
    dbginit(debug_enabled);
  SetFocus(con->hScreenWnd);
  // TLS from the first byte needs the SSL objects whatever the SSL box says.
  if (con->ssl_only_flag)
    con->ssl_enabled = 1;
  DBGWPrintf("ssl_enabled: %d debug_enabled: %d port_number: %d\n", con->ssl_enabled, debug_enabled,
             static_cast<uint16_t>(con->port_number));
  if (!con->ssl_enabled)
    return 1;
  setup_ssl();
  con->ssl_connect_pending = 0;
  con->ssl_auth_pending = 0;
  con->ssl_active = 0;
  ssl_con = con->ssl_con;
  return 1;
}

void EndFailedOpen() {
  if (con && open_was_reopen) {
    // The attempt never carried a session: its socket goes without the
    // notice of a closed connection.
    if (con->socket != INVALID_SOCKET) {
      closesocket(con->socket);
      con->socket = INVALID_SOCKET;
    }
    offer_typed = true;
    int opened = OpenNewConnection(1);
    offer_typed = false;
    if (opened || !con)
      return; // a new attempt is under way, or the program is ending
  }
  ExitApplication(con);
}
