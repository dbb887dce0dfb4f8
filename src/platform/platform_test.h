// Test seams of the platform layer: stand in for the person at the screen,
// inject failures, pump the loop, read window images, and run loopback
// peers, so that tests need no Qt or POSIX header of their own. They are
// the test library (src/platform/test), which tests, benchmarks and fuzz
// targets link and the program does not.
#pragma once

#include "platform/platform.h"
#include "platform/test_hooks.h"

#include <functional>
#include <string>
#include <vector>

// Makes sure the application object exists (Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise). Every other call does this itself.
void TestPlatformInit();

// Runs the program's message loop (our queue, paints, socket and timer
// events) until cond() holds or ms milliseconds have passed; returns cond().
bool TestPumpUntil(const std::function<bool()> &cond, int ms);
// Runs the loop for ms milliseconds.
void TestPump(int ms);
// How long TestPumpUntil has spent in Qt's wait for events, in all, since
// the process started: it waits only with nothing of its own to dispatch,
// so a benchmark tells by it the time its program was idle, waiting for a
// peer. What Qt hands over at the wait's end (a socket turned readable) is
// handled within it and counted too.
double TestPumpWaitedSeconds();

// Message boxes: the handler sees each box as it opens and returns the
// button pressed (IDOK, IDYES, ...), or 0 to leave the box open while the
// box's loop dispatches the queue once more, after which it is asked again.
// Without a handler a box is answered with its first button at once. Every
// box shown is logged (ShownMessageBox, in test_hooks.h).
void TestOnMessageBox(std::function<int(const ShownMessageBox &)> handler);
const std::vector<ShownMessageBox> &TestMessageBoxLog();
void TestClearMessageBoxLog();

// With real boxes on (tests on an X server), message boxes, dialogs and the
// font dialog are shown and wait for input as in the program, unless a
// handler above answers them.
void TestUseRealBoxes(bool on);
// How long a real box ignores keys once it is active (the program's half
// second unless a test on a slow machine widens it).
void TestSetBoxKeyGuard(int ms);

// Dialogs (modal and modeless): the handler runs once the dialog is built
// and has had WM_INITDIALOG; it may read and set controls with the usual
// calls and press a button with TestClickButton. A modal dialog nobody ends
// is sent IDCANCEL (as Escape) when the handler returns; if its procedure
// does not end it then, DialogBox returns 0.
void TestOnDialog(std::function<void(HWND dlg, const char *templateName)> handler);
void TestClickButton(HWND dlg, int id); // as a click: check boxes toggle, WM_COMMAND follows

// The font dialog: the handler fills in the chosen font and returns TRUE,
// or returns FALSE for Cancel.
void TestOnChooseFont(std::function<BOOL(LOGFONT *)> handler);
// The real font dialog, answered in place of a person: the handler sees
// what it shows as it opens (face, style, size in points, whether it offers
// effects), may pick another size in *points, and returns TRUE for OK or
// FALSE for Cancel (ShownFontDialog, in test_hooks.h). TestOnChooseFont's
// handler, when set, comes first.
void TestOnFontDialog(std::function<BOOL(const ShownFontDialog &, int *points)> handler);

// The save dialog: the real dialog is shown, and the handler is asked after
// every pass of its loop. It returns 0 to leave the dialog open, 1 to save
// as *path with the filter *filter chosen (1 for the first), -1 to cancel.
// Without a handler (and without real boxes) the dialog is cancelled
// (ShownSaveDialog, in test_hooks.h).
void TestOnSaveDialog(std::function<int(const ShownSaveDialog &, std::string *path, int *filter)> handler);

// Menus: choose an item as the user would (WM_INITMENU first, then
// WM_COMMAND if the item is enabled); both are sent at once.
void TestChooseMenuItem(HWND hwnd, UINT id);
// How the window's menu bar shows item id; false when it shows none.
bool TestMenuItemLook(HWND hwnd, UINT id, bool *checked, bool *enabled);

// Input as the window system delivers it: a key press (Qt-independent
// virtual key, the text it yields, modifiers) and mouse actions.
constexpr int TEST_SHIFT = 1;
constexpr int TEST_CTRL = 2;
constexpr int TEST_ALT = 4;
constexpr int TEST_KEYPAD = 8;
void TestKeyPress(HWND hwnd, WPARAM vk, const char *text, int modifiers);
void TestMouse(HWND hwnd, UINT message, int x, int y);
// Where a point of the window's client area is on the screen, for input
// made by tools outside the program (xdotool).
POINT TestClientToScreen(HWND hwnd, int x, int y);

// Failure injection: the n-th GlobalAlloc (or GlobalLock) from now fails,
// n = 1 for the next one; 0 disarms.
void TestFailAllocation(int n);
void TestFailLock(int n);
// Number of live memory blocks, for leak checks.
int TestLiveBlocks();

// The window's backing image.
COLORREF TestGetPixel(HWND hwnd, int x, int y);
int TestImageWidth(HWND hwnd);
int TestImageHeight(HWND hwnd);
BOOL TestSaveWindowImage(HWND hwnd, const char *pngPath);
// Counts of image moves (ScrollWindow) and paints done for the window.
int TestScrollCount(HWND hwnd);
int TestPaintCount(HWND hwnd);
// The last update region's bounding box as painted (rcPaint of the last paint).
RECT TestLastPaintRect(HWND hwnd);

// Loopback TCP peers on 127.0.0.1. Every wait runs the program's message
// loop, so the client side goes on working meanwhile.
struct TestPeer;
// Listens on a free port. A receive buffer of about receiveBuffer bytes (0:
// the system's) is set before the client connects, so that the window the
// peer offers is small as well and the client's sends go partial and would
// block after a few kilobytes rather than megabytes; a send buffer of about
// sendBuffer bytes does the same for the peer's sends.
TestPeer *TestPeerListen(int receiveBuffer = 0, int sendBuffer = 0);
// Gives a socket of the program's a send buffer of about bytes, so that with
// a peer's small receive buffer its sends go partial and would block early.
void TestSetSendBuffer(SOCKET s, int bytes);
// Gives a socket of the program's a receive buffer of about bytes; set
// before it connects, the window it offers stays that small.
void TestSetReceiveBuffer(SOCKET s, int bytes);
// Listens on a numeric loopback address ("127.0.0.2", "::1") and port (0: a
// free one); null when it cannot.
TestPeer *TestPeerListenOn(const char *address, int port);
// Listens as TestPeerListenOn does, with a queue that is full: a connect
// to it is neither accepted nor refused, until TestPeerUnblock empties the
// queue; from then on the peer accepts as any other.
TestPeer *TestPeerListenSilent(const char *address, int port);
void TestPeerUnblock(TestPeer *p);
int TestPeerPort(const TestPeer *p);
bool TestPeerAccept(TestPeer *p, int ms); // accepts the one client
// For a listener that serves one client after another (never given to
// TestPeerAccept): a peer of its own for the next client, or null when none
// comes within ms. The listener keeps its port, so that a long run takes
// no new port from the system for each client.
TestPeer *TestPeerAcceptNext(TestPeer *listener, int ms);
int TestPeerFd(const TestPeer *p); // the accepted descriptor (blocking), for OpenSSL
// Sends all of buf, waiting up to ms in all while the way is full; the
// count sent.
int TestPeerSend(TestPeer *p, const void *buf, int len, int ms = 5000);
// Reads what has arrived within ms milliseconds (at most len bytes); -1 on EOF.
int TestPeerRecv(TestPeer *p, void *buf, int len, int ms);
void TestPeerShutdownWrite(TestPeer *p);
void TestPeerClose(TestPeer *p); // closes and frees
int TestFreePort();              // a port nothing listens on
// A plain reader, for benchmarks: connects to 127.0.0.1:port, sends
// greeting, then reads until the peer closes, 64 KB at a time into one
// buffer and nothing else. Returns the bytes read (-1 without a connection)
// and in *seconds the time from the first byte to the close.
long long TestLoopbackDrain(int port, const std::string &greeting, double *seconds);

// Host lookups of name answer with these numeric addresses, in this order,
// in place of the resolver's answer; an empty list makes the name unknown.
void TestHostAddresses(const std::string &name, const std::vector<std::string> &addresses);

// Child processes (servers the tests start on loopback).
int TestSpawn(const std::vector<std::string> &argv, const std::string &logPath);
void TestKill(int pid);
bool TestWaitPort(int port, int ms); // until something accepts on 127.0.0.1:port
