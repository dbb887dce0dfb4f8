// The screen window's menu "ScreenMenu". The Help title is right-aligned by
// its leading backspace character.
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

const MENUITEMDATA screen_menu_items[] = {
    {MF_POPUP, 0, "&File"},
    {MF_ENABLED, IDM_OPEN, "&Open"},
    {MF_ENABLED, IDM_DETAILS, "&Details"},
    {MF_ENABLED, IDM_LOG, "&Log Session..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_ENABLED, IDM_REFRESH, "&Refresh"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, IDM_EXIT, "E&xit"},
    {MF_POPUP, 0, "&Edit"},
    // "Cltr+Ins" is the menu's own text, kept as it is.
    {MF_ENABLED, IDM_COPY, "&Copy     Cltr+Ins"},
    {MF_END, IDM_PASTE, "&Paste    Shift+Ins"},
    {MF_POPUP, 0, "&Configure"},
    {MF_CHECKED, IDM_BACKSPACE, "&Backspace"},
    {MF_ENABLED, IDM_DELETE, "&Delete"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, IDM_FONT, "&Font..."},
    {MF_POPUP | MF_END, 0, "\b&Help"},
    {MF_ENABLED, IDM_USING, "&Using"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, IDM_ABOUT, "&About"},
};

const MENURESOURCE screen_menu = {
    "ScreenMenu",
    screen_menu_items,
    static_cast<int>(sizeof screen_menu_items / sizeof screen_menu_items[0]),
};

const bool registered = (RegisterMenuResource(&screen_menu), true);

} // namespace
