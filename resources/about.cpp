// The About box "ABOUTBOX": name, version, rights notice and
// acknowledgements. The version line is filled in when the box opens.
#include "platform/platform.h"
#include "varn/app.h"

namespace {

constexpr DWORD CHILD = WS_CHILD | WS_VISIBLE;

const DLGITEMDATA about_items[] = {
    {"STATIC", "VARN - Varnay", -1, 10, 8, 180, 10, CHILD | SS_LEFT},
    {"STATIC", "", IDC_ABOUT_VERSION, 10, 20, 180, 10, CHILD | SS_LEFT},
    {"STATIC", "A telnet client that can run its session inside TLS.", -1, 10, 34, 180, 10, CHILD | SS_LEFT},
    {"STATIC", "Copyright (c) 2026 the Varnay developers.", -1, 10, 48, 180, 10, CHILD | SS_LEFT},
    {"STATIC", "This program uses OpenSSL and Qt.", -1, 10, 60, 180, 10, CHILD | SS_LEFT},
    {"BUTTON", "OK", IDC_ABOUT_OK, 75, 76, 50, 14, CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP},
};

const DLGRESOURCE about_dialog = {
    "ABOUTBOX",
    "About VARN",
    0,
    0,
    200,
    96,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    8,
    "MS Sans Serif",
    about_items,
    static_cast<int>(sizeof about_items / sizeof about_items[0]),
};

const bool registered = (RegisterDialogResource(&about_dialog), true);

} // namespace
