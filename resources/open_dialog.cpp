// The open dialog "OPENTELNETDLG": session name, port and the SSL, Debug
// and SSL Only switches. Positions and sizes are in dialog units.
#include "platform/platform.h"
#include "varn/app.h"

namespace {

// Lays out the open dialog as constant tables and registers it from a static initialiser, before
// main runs. The resource stores the item table's address and length, so the table is defined
// first.
constexpr DWORD CHILD = WS_CHILD | WS_VISIBLE;

// In a Windows dialog the Tab key follows the order of these rows, not their positions. The combo
// box's height of 60 includes its dropped-down list. Labels have id -1 because they need no
// lookup.
const DLGITEMDATA open_items[] = {
    {"STATIC", "Session Name:", -1, 3, 9, 51, 10, CHILD | SS_LEFT},
    {"COMBOBOX", "", IDC_SESSION_NAME, 60, 8, 129, 60, CHILD | CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {"STATIC", "Port:", -1, 109, 30, 20, 10, CHILD | SS_LEFT},
    {"EDIT", "", IDC_PORT, 129, 28, 47, 12, CHILD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {"BUTTON", "SSL", IDC_SSL, 4, 31, 43, 11, CHILD | BS_AUTOCHECKBOX | BS_LEFTTEXT | WS_TABSTOP},
    {"BUTTON", "SSL Only", IDC_SSL_ONLY, 57, 30, 43, 11, CHILD | BS_AUTOCHECKBOX | BS_LEFTTEXT | WS_TABSTOP},
    {"BUTTON", "Debug", IDC_DEBUG, 4, 43, 43, 14, CHILD | BS_AUTOCHECKBOX | BS_LEFTTEXT | WS_TABSTOP},
    {"BUTTON", "OK", IDC_OPEN_OK, 28, 60, 51, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"BUTTON", "Cancel", IDC_OPEN_CANCEL, 112, 60, 51, 14, CHILD | BS_PUSHBUTTON | WS_TABSTOP},
};

const DLGRESOURCE open_dialog = {
    "OPENTELNETDLG",
    "Open New Telnet Connection",
    0,
    0,
    193,
    78,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    8,
    "MS Sans Serif",
    open_items,
    static_cast<int>(sizeof open_items / sizeof open_items[0]),
};

// The comma discards the call's result and leaves true as the initial value.
const bool registered = (RegisterDialogResource(&open_dialog), true);

} // namespace
