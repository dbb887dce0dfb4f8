// The debug window: a list of trace lines and four buttons.
#include "platform/platform.h"
#include "wdebug/wdebug.h"

namespace {

// Describes the debug window as constant tables and registers it during static initialisation,
// before main runs.
constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr DWORD button = child | WS_TABSTOP | BS_PUSHBUTTON;

// LBS_USETABSTOPS expands tabs in the lines; LBS_DISABLENOSCROLL greys the scroll bar instead of
// hiding it when everything fits.
const DLGITEMDATA items[] = {
    {"LISTBOX", "", WDEBUG_LIST, 2, 2, 390, 97,
     child | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_USETABSTOPS | LBS_DISABLENOSCROLL},
    {"BUTTON", "Cancel", IDCANCEL, 2, 101, 40, 12, button},
    {"BUTTON", "Clear", WDEBUG_CLEAR, 50, 101, 40, 12, button},
    {"BUTTON", "Flush", WDEBUG_FLUSH, 100, 101, 40, 12, button},
    {"BUTTON", "Hide", WDEBUG_HIDE, 150, 101, 40, 12, button},
};

// Without DS_SETFONT no font is named, hence size 0 and a null face. The width is the list's 390
// plus 2 on each side.
const DLGRESOURCE box = {WDEBUG_DIALOG,
                         "Debug Messages",
                         25,
                         25,
                         394,
                         114,
                         WS_POPUP | WS_CAPTION | WS_SYSMENU,
                         0,
                         nullptr,
                         items,
                         sizeof items / sizeof items[0]};

const bool registered = (RegisterDialogResource(&box), true);

} // namespace
