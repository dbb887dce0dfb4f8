// The help box "HELPBOX" of Help > Using: how to connect, the keys, the
// mouse, the menus and where the program's files live, in a read-only text
// box that scrolls when the window is too small for it.
#include "platform/platform.h"
#include "varn/app.h"

namespace {

// Builds the help box entirely from constant data and registers it while static objects are
// initialised, before main runs. Each definition points at the one before it: the item table holds
// the address of the text, and the dialog resource holds the address and length of the item table.
// All of them have static storage, so the pointers stay good for the whole run.
constexpr DWORD CHILD = WS_CHILD | WS_VISIBLE;

// One string made of adjacent literals. Each line but the last ends in CR LF, because a Windows
// multi-line edit control breaks lines at that pair and not at a bare LF. The columns are lined up
// with spaces, and keys, paths and limits are typed in by hand, so a change to any of them has to
// be repeated here.
const char help_text[] = "CONNECTING\r\n"
                         "  varn HOST [PORT]          opens HOST (port 23) at once, with TLS\r\n"
                         "                            when the server agrees to it\r\n"
                         "  varn telnet://HOST:PORT/  the same as a link; [::1] for IPv6\r\n"
                         "  File > Open               the Open dialog: the session name (its\r\n"
                         "                            list is [hosts] of varn.ini), the port,\r\n"
                         "                            SSL: TLS when the server agrees to it,\r\n"
                         "                            SSL Only: TLS from the first byte\r\n"
                         "  A certificate that cannot be verified asks first: No (the\r\n"
                         "  default) closes, Yes connects this time, Always trusts it for\r\n"
                         "  this host and port from now on.\r\n"
                         "\r\n"
                         "KEYS (sent to the host at once; the host echoes)\r\n"
                         "  Enter CR        Backspace BS, or DEL after Configure > Delete\r\n"
                         "  Up Down Right Left    ESC [ A, B, C, D\r\n"
                         "  Page Up ESC [ V   Page Down ESC [ U   Home ESC [ H   End ESC [ F\r\n"
                         "  Ctrl+Backspace  DEL, or BS after Configure > Delete\r\n"
                         "  Ctrl+letter     the control character\r\n"
                         "  Ctrl+Insert     copy the selection\r\n"
                         "  Shift+Insert    paste the clipboard to the host\r\n"
                         "\r\n"
                         "MOUSE\r\n"
                         "  Left button: select; double click a word, triple click a line\r\n"
                         "  Right button: send the selection to the host\r\n"
                         "  Middle button: paste the primary selection to the host\r\n"
                         "  Scroll bar: the last 149 lines that scrolled away\r\n"
                         "\r\n"
                         "MENUS\r\n"
                         "  File: Open another session, Details of the TLS certificate and\r\n"
                         "  cipher, Log Session (the host's text to a file; choose it again\r\n"
                         "  to stop), Refresh the window, Exit\r\n"
                         "  Edit: Copy, Paste       Configure: Backspace or Delete, Font\r\n"
                         "\r\n"
                         "FILES\r\n"
                         "  Settings  $VARN_INI, else ~/.config/varn/varn.ini\r\n"
                         "  Pins      ~/.config/varn/known_certs (certificates trusted with\r\n"
                         "            Always: HOST PORT SHA-256, one a line)\r\n"
                         "  Log       the file chosen in File > Log Session...\r\n"
                         "  Trace     ~/.local/state/varn/ (debug=on in [varn] of varn.ini,\r\n"
                         "            or the Debug box of the Open dialog)\r\n"
                         "  ~/.config and ~/.local/state stand for $XDG_CONFIG_HOME and\r\n"
                         "  $XDG_STATE_HOME when those are set. See also man varn.";

// Positions and sizes are x, y, width, height. The text box ends at 4 + 322 = 326 across and 4 +
// 290 = 294 down, which leaves a margin of 4 at the right and 4 above the button at 298.
// ES_AUTOHSCROLL keeps long lines from wrapping, which would spoil the columns.
const DLGITEMDATA help_items[] = {
    {"EDIT", help_text, IDC_HELP_TEXT, 4, 4, 322, 290,
     CHILD | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL},
    {"BUTTON", "OK", IDC_HELP_OK, 140, 298, 50, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP},
};

// The height of 316 is the button's lower edge, 298 + 14 = 312, plus a margin of 4. The item count
// is computed from the array, so a new row needs no second edit.
const DLGRESOURCE help_dialog = {
    "HELPBOX",
    "HELP",
    0,
    0,
    330,
    316,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    8,
    "MS Sans Serif",
    help_items,
    static_cast<int>(sizeof help_items / sizeof help_items[0]),
};

// The comma expression makes the call and then yields true, which gives the call a variable to
// initialise and so a way to run at start-up.
const bool registered = (RegisterDialogResource(&help_dialog), true);

} // namespace
