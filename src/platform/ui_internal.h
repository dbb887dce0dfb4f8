// Internal records of the window-system half of the layer: windows, device
// contexts, drawing objects, menus and the message queue, shared by the
// layer's window-system files (message, window, input, gdi, fonts, menu,
// dialog, messagebox, fontdialog, savedialog, icon, clipboard, access) and
// by the test library.
#pragma once

#include "platform/platform.h"

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <functional>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QScrollBar;
class QMenuBar;
class QMenu;
class QAction;

namespace ui {

class FrameWidget;
class ClientWidget;

struct WindowClass {
  std::string name; // as registered; looked up without regard to letter case
  WNDCLASS wc{};
  std::string menuName;
};

// What a window's client area showed assistive tools when last looked at.
struct AccessibleView {
  ACCESSTEXTPROC proc = nullptr; // none: the area is no text
  bool taken = false;            // false: look again before answering
  QString text;
  int caret = -1, selStart = 0, selEnd = 0;
  int cellWidth = 0, cellHeight = 0;
};

struct Window {
  HWND hwnd = 0;
  WindowClass cls;
  WNDPROC proc = nullptr;
  DLGPROC dlgProc = nullptr; // dialogs: the program's dialog procedure
  DWORD style = 0;
  HWND parent = 0;
  int id = -1; // dialog controls: the control id
  std::vector<BYTE> extra;
  std::string title;

  QWidget *top = nullptr;         // the top-level widget (frame or dialog)
  ClientWidget *client = nullptr; // the client area showing image
  QScrollBar *vscroll = nullptr;
  QMenuBar *menuBar = nullptr;
  HMENU menu = 0;
  QWidget *control = nullptr; // dialog controls: the Qt control

  QImage image; // backing image of the client area
  QRegion invalid;
  bool eraseWanted = false;
  bool beganPaint = false;

  int scrollMin = 0, scrollMax = 0, scrollPos = 0;
  int paintCount = 0, scrollCount = 0;
  RECT lastPaint{};

  bool isDialog = false, ended = false;
  int result = 0;

  AccessibleView access;
};

// Window table (GUI thread only).
Window *find(HWND hwnd);
std::vector<HWND> windowsInOrder();
HWND addWindow(std::unique_ptr<Window> w); // gives it its handle
void forgetWindow(HWND hwnd);
HWND hwndOfWidget(const QWidget *widget);
// The window on the screen with its frame, as GetWindowRect gives it.
QRect outerRect(const Window *w);

// Creates the application object the first time.
void ensureApp();
bool onGuiThread();
// Set by main(): real message boxes and dialogs wait for a person.
extern bool interactive;
// How long a new message box ignores keys typed ahead, in milliseconds.
extern int boxKeyGuardMs;

// Queue entries made by the layer itself (input, clicks, menu choices).
void postInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// One step of a loop: process Qt events, then take the next message if
// any. With block set and nothing to take, waits once for Qt events and
// looks again; false still means nothing was taken.
bool nextMessage(MSG *msg, bool block, bool remove, HWND filter, UINT first, UINT last);
// Runs the queue until done() holds; used by every modal loop.
void modalLoop(const std::function<bool()> &done);
// One pass of the queue inside a box whose test hook has not answered yet:
// what is queued is dispatched; otherwise Qt is waited on briefly.
void boxPass();
void dropTimers(HWND hwnd);

// Backing image upkeep (gdi.cpp).
void resizeImage(Window *w, int width, int height);
QColor toColor(COLORREF c);
COLORREF fromColor(const QColor &c);
QColor brushColor(HBRUSH brush, const QColor &fallback);
QRect toQRect(const RECT &r);
QFont fontOf(HFONT font); // a default font for a handle that names none
RECT toRect(const QRect &r);

// Fonts (fonts.cpp).
QFont makeFont(const LOGFONT &lf);
void logFontOf(const QFont &font, LOGFONT *lf);
QFont stockFont(bool fixedPitch); // a stock font's face at the default size
void textMetricsOf(const QFont &font, TEXTMETRIC *tm);

// Input translation (input.cpp): both real Qt events and the test seams
// come through here.
// The keys that are not letters, digits or function keys, by Qt key and
// virtual key.
struct KeyName {
  int qt;
  WPARAM vk;
  bool navigation; // a separate key unless it comes from the keypad
};
extern const std::span<const KeyName> keyTable;
void keyPress(Window *w, int qtKey, const QString &text, Qt::KeyboardModifiers mods);
void keyRelease(Window *w, int qtKey, Qt::KeyboardModifiers mods);
void mouseEvent(Window *w, UINT message, int x, int y, Qt::KeyboardModifiers mods, Qt::MouseButtons buttons);

// Accessibility (access.cpp). accessActive is set while an assistive tool
// listens; after each message a window handled from the queue, and after a
// title change, what its client area shows is looked at again and changes
// are announced.
extern bool accessActive;
void installAccessibility(); // once the application object exists
void accessibleViewChanged(HWND hwnd);
void accessibleNameChanged(HWND hwnd);

// Boxes and dialogs (dialog.cpp): the shown window a box or dialog belongs
// to (its owner's, else the program's active window, else the newest shown
// frame; 0 when the program shows none), a window's widget, and where a
// box of this size stands: in the middle of that window, or of the screen,
// and wholly on the screen.
HWND shownWindowOf(HWND owner);
QWidget *widgetOf(HWND hwnd);
QPoint centredOn(HWND over, QSize size);

// Icons and pointers (icon.cpp).
constexpr HCURSOR CURSOR_ARROW = 1;
constexpr HCURSOR CURSOR_IBEAM = 2;
QIcon iconOf(HICON icon); // null for a handle that names no icon

// Menus (menu.cpp).
// The action that shows item id while the menu is in a window, else null.
QAction *menuItemAction(HMENU menu, UINT id);
void attachMenu(Window *w, HMENU menu);
void detachMenu(Window *w);
int menuBarHeight();

// Client area of a top-level window: shows the backing image and turns Qt
// input into window messages.
class ClientWidget : public QWidget {
public:
  ClientWidget(HWND hwnd, QWidget *parent);
  HWND hwnd;

protected:
  void paintEvent(QPaintEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void keyReleaseEvent(QKeyEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  bool focusNextPrevChild(bool next) override;
};

// Top-level frame: menu bar, client area and scroll bar; turns the close
// button into WM_CLOSE and activation into WM_ACTIVATE.
class FrameWidget : public QWidget {
public:
  explicit FrameWidget(HWND hwnd);
  HWND hwnd;

protected:
  void closeEvent(QCloseEvent *e) override;
  void changeEvent(QEvent *e) override;
};

} // namespace ui
