// The application: start-up, the hidden main window that receives every
// asynchronous event, and the opening of connections.
#pragma once

#include "varn/connection.h"

// Start-up and the main window.
extern HINSTANCE hInst;
extern HWND hWnd;
extern int16_t bAutoConnection;
constexpr int AUTO_HOST_NAME_SIZE = 64;
extern char szAutoHostName[AUTO_HOST_NAME_SIZE];
extern const char varn_version[];

BOOL InitApplication(HINSTANCE hInstance);
BOOL InitInstance(HINSTANCE hInstance, int nCmdShow);
// Takes the command line "HOST", "HOST PORT" or a telnet:// link as the
// session of the first open; 0 (after a message box) when it cannot be used.
int TakeCommandLine(const char *cmdLine);
LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// What the main window does with the session's socket events, one step
// each (the session tests drive these too). The read step (FD_READ, and
// after FD_CONNECT) resumes a pending TLS handshake, then reads the host's
// output and hands it to SessionTakeInput until nothing more waits; the
// write step (FD_WRITE) resumes the handshake, sends what waits, then
// reads. A handshake that fails shows its box and ends the open.
void SessionReadStep();
void SessionWriteStep();
// One read of host output through the telnet engine, then the terminal's
// bytes to the screen and the engine's answers to the host.
void SessionTakeInput(const char *bytes, int count);
int ExitApplication(CONNECTION *c);
// Sets the screen window's title, the one place that composes it: the
// session name, the cipher while TLS carries the session (both kept as
// c->config->title too), "(logging)" while the session log runs, and how much of a long paste has gone while it
// waits. 0 when there is no window to show it.
int ShowSessionTitle(CONNECTION *c);

// Opening a connection.
extern CONFIG *tmpConfig;
extern HGLOBAL hGlobalMem;
// The port the first open uses; the command line may name another.
extern int auto_port_number;

// The lookup whose answer is awaited; answers of earlier ones are ignored.
extern HANDLE hHostLookup;
// The addresses that lookup found.
extern HOSTADDRESSES host_addresses;
// Reads text as a link "telnet://HOST[:PORT][/]", whose HOST may be an IPv6
// address in brackets: 1 with the host (brackets taken off) and the port
// (0 when the link names none); 0 with a message saying what is wrong when
// text is a malformed link; -1 when text is no link at all.
int ParseTelnetLink(const char *text, char *host, int hostSize, int *port, char *why, int whySize);

int OpenNewConnection(int reopen);
// After the message box of an open that failed (host lookup, connect, TLS
// handshake): when that open came from File > Open, the open dialog again
// with what was typed, as no session is left; the program ends when that is
// cancelled, and at once when the first open failed.
void EndFailedOpen();
int OpenTelnetConnection(int reopen);
CONNECTION *GetNewConnection();
// A copy of text in memory of its own, released with delete[].
char *CopyText(const char *text);
// Releases the connection record with its settings and SSL objects; clears con.
void ReleaseConnection();
int DoDialog(const char *templateName, DLGPROC proc);
BOOL OpenTelnetDlg(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
BOOL AboutDlg(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
BOOL HelpDlg(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// Controls of the open dialog "OPENTELNETDLG".
constexpr int IDC_SESSION_NAME = 201;
constexpr int IDC_OPEN_OK = 204;
constexpr int IDC_OPEN_CANCEL = 206;
constexpr int IDC_PORT = 1000;
constexpr int IDC_SSL = 1003;
constexpr int IDC_DEBUG = 1005;
constexpr int IDC_SSL_ONLY = 1006;

// Controls of the About box "ABOUTBOX".
constexpr int IDC_ABOUT_VERSION = 101;
constexpr int IDC_ABOUT_OK = IDOK;

// Controls of the help box "HELPBOX".
constexpr int IDC_HELP_TEXT = 101;
constexpr int IDC_HELP_OK = IDOK;
