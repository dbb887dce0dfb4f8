// Hooks through which the test library (platform_test.h) stands in for the
// person at the screen: the layer asks each one only when it is set, and
// the program sets none. Standard types only, so that the test header
// shares the records of what was shown.
#pragma once

#include "platform/platform.h"

#include <functional>
#include <string>
#include <vector>

struct ShownMessageBox {
  std::string text;
  std::string caption;
  UINT type;
  HWND over;          // the window it stands in the middle of; 0 for the screen
  std::string button; // the program's own button, if any
};

struct ShownFontDialog {
  std::string face, style;
  int points;
  bool effects;
  HWND over; // the window it stands in the middle of; 0 for the screen
};

struct ShownSaveDialog {
  std::string title, folder;
  std::vector<std::string> filters;
};

namespace hooks {

// Told of every message box as it opens. A plain pointer, so that the test
// library can set it while the program's statics are being made.
extern void (*boxShown)(const ShownMessageBox &box);
// Answers a message box: the button pressed, or 0 to leave it open for one
// more pass of the queue, after which it is asked again.
extern std::function<int(const ShownMessageBox &)> messageBox;
// Runs once a dialog is built and has had WM_INITDIALOG.
extern std::function<void(HWND dlg, const char *templateName)> dialog;
// Stands in for the whole font dialog: fills in the font, TRUE for OK.
extern std::function<BOOL(LOGFONT *)> chooseFont;
// Answers the real font dialog; may pick another size in *points.
extern std::function<BOOL(const ShownFontDialog &, int *points)> fontDialog;
// Asked after every pass of the save dialog's loop: 0 to leave it open, 1
// to save as *path with filter *filter, -1 to cancel.
extern std::function<int(const ShownSaveDialog &, std::string *path, int *filter)> saveDialog;

} // namespace hooks
