// Window classes, windows and their words, the frame widget with its menu
// bar, client area and scroll bar, window placement and system metrics.
// The client area's input is input.cpp's.
#include "platform/ui_internal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace ui {

namespace {

// Keeps the window classes and the table of windows behind every HWND, and builds each window out
// of Qt widgets around a backing image. CreateWindow copies a registered class into a new record,
// lays out the widgets, sizes the image and sends WM_CREATE; DestroyWindow sends WM_DESTROY and
// takes the record and widgets down again. What the user does to the frame or the scroll bar is
// queued with postInternal, while creation, destruction and size-limit questions go straight to
// the procedure with SendMessage. A procedure may destroy its own window during such a call, so a
// Window pointer from before it has to be looked up again by handle.
std::vector<WindowClass> classes;
// Owns the records. A pointer from find stays good while other windows are added, and dies when
// forgetWindow erases its entry.
std::map<HWND, std::unique_ptr<Window>> windows;
std::vector<HWND> order; // creation order, for paint order
HWND nextHandle = 0x10;
// What GetFocus falls back on when Qt's focus widget belongs to no window in the table.
HWND lastFocus = 0;
// WM_GETMINMAXINFO's record, by the 1-based depth of the sending.
std::vector<MINMAXINFO *> minMaxSlots;

constexpr int DEFAULT_WIDTH = 640;
constexpr int MAX_WINDOW_EXTRA = 1024; // extra bytes a class may ask for per window
constexpr int DEFAULT_HEIGHT = 480;

// Counts upward and skips handles still in use, so a freed handle is not given out again until the
// counter comes round. Handles start at 0x10, which leaves 0 free to mean that none was found.
HWND allocHandle() {
  for (int tries = 0; tries < 0x10000; tries++) {
    HWND h = nextHandle++;
    if (nextHandle < 0x10)
      nextHandle = 0x10;
    if (windows.find(h) == windows.end())
      return h;
  }
  return 0;
}

// The result points into the classes vector, so it holds only until the next class is registered;
// CreateWindow copies the class before it runs any of the program's code.
const WindowClass *findClass(const char *name) {
  if (name == nullptr)
    return nullptr;
  for (const WindowClass &c : classes)
    if (strcasecmp(c.name.c_str(), name) == 0)
      return &c;
  return nullptr;
}

// A child window's top is its client widget itself, and a record without a client has nothing to
// frame. For both, the non-client sizes below come out as 0.
bool hasFrame(const Window *w) {
  return w->client != nullptr && w->top != w->client;
}

// The frame, caption and menu bar around the client area, as the program
// sizes windows with GetSystemMetrics: the frame widget is the window less
// the caption and the sizing frame, which the window manager draws.
int nonClientWidth(const Window *w) {
  return hasFrame(w) ? 2 * GetSystemMetrics(SM_CXFRAME) : 0;
}
// One caption, but the sizing frame twice, above and below: a caption of 24 and a frame of 4 make
// 32.
int nonClientHeight(const Window *w) {
  return hasFrame(w) ? GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME) : 0;
}
int barsWidth(const Window *w) {
  // Asks isHidden, not isVisible: in a frame that has not been shown yet the bar is not visible,
  // but it will take its room all the same.
  return w->vscroll != nullptr && !w->vscroll->isHidden() ? GetSystemMetrics(SM_CXVSCROLL) : 0;
}
int barsHeight(const Window *w) {
  return w->menuBar != nullptr ? GetSystemMetrics(SM_CYMENU) : 0;
}

// Asks the procedure for the size limits and applies them to the frame.
void applyMinMax(Window *w) {
  if (!hasFrame(w))
    return;
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  MINMAXINFO mmi{};
  mmi.ptMaxSize = {static_cast<int16_t>(screen.width()), static_cast<int16_t>(screen.height())};
  mmi.ptMaxTrackSize = mmi.ptMaxSize;
  mmi.ptMinTrackSize = {0, 0};
  minMaxSlots.push_back(&mmi);
  // lParam carries the depth in minMaxSlots, from which GetMinMaxInfoParam finds the record. If
  // the procedure resizes another window while answering 1, that inner question is sent as 2 and
  // this record stays in its slot.
  SendMessage(w->hwnd, WM_GETMINMAXINFO, 0, static_cast<LPARAM>(minMaxSlots.size()));
  minMaxSlots.pop_back();
  w = find(w->hwnd);
  if (w == nullptr)
    return;
  // The smaller of the two limits counts, less what the window manager draws. An answer of 600 for
  // ptMaxTrackSize.x on a wider screen, with a frame of 4, gives the widget at most 600 - 8 = 592.
  int maxW = std::min<int>(mmi.ptMaxSize.x, mmi.ptMaxTrackSize.x) - nonClientWidth(w);
  int maxH = std::min<int>(mmi.ptMaxSize.y, mmi.ptMaxTrackSize.y) - nonClientHeight(w);
  w->top->setMaximumSize(std::max(maxW, 1), std::max(maxH, 1));
}

// Takes the outer size, as GetWindowRect reports it, and works inward to the widget and then to
// the image. A window without a frame gets the size as it is, and its image is resized only if it
// has a client area.
void resizeFrame(Window *w, int outerW, int outerH) {
  if (!hasFrame(w)) {
    w->top->resize(std::max(outerW, 0), std::max(outerH, 0));
    if (w->client != nullptr)
      resizeImage(w, std::max(outerW, 0), std::max(outerH, 0));
    return;
  }
  applyMinMax(w);
  w = find(w->hwnd);
  if (w == nullptr)
    return;
  QSize max = w->top->maximumSize();
  // With a frame of 4, an outer width of 640 gives 632, unless the procedure's limit is lower. A
  // visible scroll bar of 16 then leaves 616 for the image.
  int innerW = std::clamp(outerW - nonClientWidth(w), 0, max.width());
  int innerH = std::clamp(outerH - nonClientHeight(w), 0, max.height());
  w->top->resize(innerW, innerH);
  // The layout places the client when the frame is next laid out; the
  // image takes the client size now, so drawing right after works.
  resizeImage(w, std::max(innerW - barsWidth(w), 0), std::max(innerH - barsHeight(w), 0));
}

WPARAM vscrollCode(int action) {
  switch (action) {
  case QAbstractSlider::SliderSingleStepSub:
    return SB_LINEUP;
  case QAbstractSlider::SliderSingleStepAdd:
    return SB_LINEDOWN;
  case QAbstractSlider::SliderPageStepSub:
    return SB_PAGEUP;
  case QAbstractSlider::SliderPageStepAdd:
    return SB_PAGEDOWN;
  case QAbstractSlider::SliderMove:
    return SB_THUMBTRACK;
  default:
    // Marks the slider actions that have no scroll code here, such as a jump to either end; the
    // handler in makeScrollBar drops them.
    return 0xFFFF;
  }
}

void makeScrollBar(Window *w, QBoxLayout *row) {
  auto *bar = new QScrollBar(Qt::Vertical, w->top);
  bar->setFixedWidth(GetSystemMetrics(SM_CXVSCROLL));
  bar->setRange(0, 100); // the classic default range
  // A click on the bar must not take the keyboard focus away from the client area.
  bar->setFocusPolicy(Qt::NoFocus);
  w->scrollMin = 0;
  w->scrollMax = 100;
  // The handlers keep the handle and look the record up when they need it, rather than hold a
  // pointer that could outlive the window.
  HWND hwnd = w->hwnd;
  // The program moves the thumb itself with SetScrollPos; Qt only reports
  // what the user asked for.
  QObject::connect(bar, &QAbstractSlider::actionTriggered, [hwnd, bar](int action) {
    Window *win = find(hwnd);
    if (win == nullptr)
      return;
    WPARAM code = vscrollCode(action);
    if (code == 0xFFFF)
      return;
    if (code == SB_THUMBTRACK) {
      // The position travels in the low word of lParam, so only its lower 16 bits reach the
      // program.
      postInternal(hwnd, WM_VSCROLL, SB_THUMBTRACK, MAKELONG(static_cast<WORD>(bar->sliderPosition()), 0));
      return;
    }
    // Qt has already moved the slider position but not yet taken it as the value. Putting it back
    // cancels the step: a line down from 10 to 11 returns to 10, and the thumb moves only once the
    // program answers with SetScrollPos.
    bar->setSliderPosition(win->scrollPos);
    postInternal(hwnd, WM_VSCROLL, code, 0);
  });
  QObject::connect(bar, &QAbstractSlider::sliderReleased, [hwnd, bar]() {
    // The final position goes first, so the program has it before SB_ENDSCROLL tells it the
    // scrolling is over.
    postInternal(hwnd, WM_VSCROLL, SB_THUMBPOSITION, MAKELONG(static_cast<WORD>(bar->sliderPosition()), 0));
    postInternal(hwnd, WM_VSCROLL, SB_ENDSCROLL, 0);
  });
  row->addWidget(bar);
  w->vscroll = bar;
}

// Reads the live text from the Qt control, as the user may have edited it since it was set.
// Multi-line text goes out with CR LF line ends, which setControlText turns back; a control of
// another kind answers with the stored title.
std::string controlText(const Window *w) {
  QString text;
  if (auto *edit = qobject_cast<QLineEdit *>(w->control))
    text = edit->text();
  else if (auto *box = qobject_cast<QPlainTextEdit *>(w->control))
    text = box->toPlainText().replace('\n', QStringLiteral("\r\n"));
  else if (auto *combo = qobject_cast<QComboBox *>(w->control))
    text = combo->currentText();
  else if (auto *button = qobject_cast<QAbstractButton *>(w->control))
    text = button->text();
  else if (auto *label = qobject_cast<QLabel *>(w->control))
    text = label->text();
  else
    return w->title;
  return text.toLatin1().toStdString();
}

void setControlText(Window *w, const char *text) {
  QString t = QString::fromLatin1(text);
  if (auto *edit = qobject_cast<QLineEdit *>(w->control))
    edit->setText(t);
  else if (auto *box = qobject_cast<QPlainTextEdit *>(w->control))
    box->setPlainText(t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  else if (auto *combo = qobject_cast<QComboBox *>(w->control))
    combo->setEditText(t);
  else if (auto *button = qobject_cast<QAbstractButton *>(w->control))
    button->setText(t);
  else if (auto *label = qobject_cast<QLabel *>(w->control))
    label->setText(t);
}

} // namespace

Window *find(HWND hwnd) {
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

// Returns a copy, so a caller can go through it while windows are created or destroyed.
std::vector<HWND> windowsInOrder() {
  return order;
}

// Takes ownership. When no handle is free the record is discarded and 0 returned.
HWND addWindow(std::unique_ptr<Window> w) {
  HWND h = allocHandle();
  if (h == 0)
    return 0;
  w->hwnd = h;
  windows[h] = std::move(w);
  order.push_back(h);
  return h;
}

// Removes the record and what refers to it, but deletes no widget; that is left to DestroyWindow.
// Any Window pointer for this handle is dead afterwards.
void forgetWindow(HWND hwnd) {
  dropTimers(hwnd);
  order.erase(std::remove(order.begin(), order.end(), hwnd), order.end());
  if (lastFocus == hwnd)
    lastFocus = 0;
  windows.erase(hwnd);
}

// The widget must not be null: an ordinary window's control is null and would match. Only a
// record's own widgets are compared, so a widget nested inside a control is not found.
HWND hwndOfWidget(const QWidget *widget) {
  for (const auto &[h, w] : windows)
    if (w->client == widget || w->control == widget || w->top == widget)
      return h;
  return 0;
}

QRect outerRect(const Window *w) {
  // A child's pos() is relative to its parent, so its corner has to be mapped to the screen.
  QPoint at = w->top->isWindow() ? w->top->pos() : w->top->mapToGlobal(QPoint(0, 0));
  return QRect(at, QSize(w->top->width() + nonClientWidth(w), w->top->height() + nonClientHeight(w)));
}

std::string windowText(const Window *w) {
  return w->control != nullptr ? controlText(w) : w->title;
}

void setWindowTextOf(Window *w, const char *text) {
  // The title is kept for controls too, since controlText falls back on it. Null text counts as
  // empty.
  w->title = text != nullptr ? text : "";
  if (w->control != nullptr)
    setControlText(w, w->title.c_str());
  else if (w->top != nullptr && w->top->isWindow())
    w->top->setWindowTitle(QString::fromLatin1(w->title.c_str()));
  if (accessActive)
    accessibleNameChanged(w->hwnd);
}

void scrollBarRangeChanged(Window *w) {
  // A bar whose range is empty is hidden, and the client area grows.
  bool show = w->scrollMax > w->scrollMin;
  // Nothing to do when the bar already stands as the range asks.
  if (show == !w->vscroll->isHidden())
    return;
  int oldBars = barsWidth(w);
  w->vscroll->setHidden(!show);
  int clientW = std::max(w->top->width() - barsWidth(w), 0);
  // Hiding a bar of 16 in a widget 632 wide takes the image from 616 to 632 at once, without
  // waiting for the layout.
  if (oldBars != barsWidth(w))
    resizeImage(w, clientW, w->image.height());
}

// ------------------------------------------------------------ widgets

ClientWidget::ClientWidget(HWND h, QWidget *parent) : QWidget(parent), hwnd(h) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt reports mouse moves only while a button is held.
  setMouseTracking(true);
  // Tells Qt not to clear the background first, so paintEvent has to cover the whole exposed
  // region itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled, false);
}

// Only copies the backing image to the screen. The program's procedure is not called, so exposing
// the window again costs it no WM_PAINT.
void ClientWidget::paintEvent(QPaintEvent *e) {
  Window *w = ui::find(hwnd);
  if (w == nullptr)
    return;
  QPainter p(this);
  // The image is opaque: white shows only where it does not reach.
  for (const QRect &r : e->region() - QRegion(w->image.rect()))
    p.fillRect(r, Qt::white);
  p.drawImage(0, 0, w->image);
}

void ClientWidget::resizeEvent(QResizeEvent *) {
  Window *w = ui::find(hwnd);
  if (w == nullptr)
    return;
  // After resizeFrame the image already has the new size and nothing is posted here. A size that
  // comes from the user or the layout differs, and the program is told with WM_SIZE.
  if (w->image.size() != size()) {
    resizeImage(w, width(), height());
    postInternal(hwnd, WM_SIZE, 0, MAKELONG(static_cast<WORD>(width()), static_cast<WORD>(height())));
  }
}

bool ClientWidget::focusNextPrevChild(bool) {
  // Refusing to move the focus lets Tab arrive as an ordinary key press.
  return false;
}

FrameWidget::FrameWidget(HWND h) : QWidget(nullptr), hwnd(h) {}

void FrameWidget::closeEvent(QCloseEvent *e) {
  // The procedure decides: DefWindowProc's WM_CLOSE destroys the window.
  e->ignore();
  postInternal(hwnd, WM_CLOSE, 0, 0);
}

void FrameWidget::changeEvent(QEvent *e) {
  if (e->type() == QEvent::ActivationChange) {
    bool active = isActiveWindow();
    postInternal(hwnd, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
    // The keyboard focus goes to the client area whenever the frame becomes active, since that is
    // where keys are turned into messages.
    if (Window *w = ui::find(hwnd); active && w != nullptr && w->client != nullptr)
      w->client->setFocus(Qt::ActiveWindowFocusReason);
  }
  QWidget::changeEvent(e);
}

} // namespace ui

using namespace ui;

// ------------------------------------------------------------ classes and windows

BOOL RegisterClass(const WNDCLASS *wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr)
    return FALSE;
  if (wc->cbWndExtra < 0 || wc->cbWndExtra > MAX_WINDOW_EXTRA)
    return FALSE;
  // Names that differ only in letter case count as the same class, so the second registration
  // fails.
  if (findClass(wc->lpszClassName) != nullptr)
    return FALSE;
  WindowClass c;
  c.name = wc->lpszClassName;
  c.wc = *wc;
  c.wc.lpszClassName = nullptr; // the caller's text may not live on
  c.menuName = wc->lpszMenuName != nullptr ? wc->lpszMenuName : "";
  c.wc.lpszMenuName = nullptr;
  classes.push_back(c);
  return TRUE;
}

HWND CreateWindow(const char *className, const char *title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE, void *) {
  ensureApp();
  const WindowClass *cls = findClass(className);
  if (cls == nullptr)
    return 0;
  auto rec = std::make_unique<Window>();
  rec->cls = *cls;
  rec->proc = cls->wc.lpfnWndProc;
  rec->style = style;
  rec->parent = parent;
  rec->extra.assign(static_cast<size_t>(cls->wc.cbWndExtra), 0);
  rec->title = title != nullptr ? title : "";
  // The record needs its handle before any widget is made, because the widgets carry the handle
  // and find the record through it.
  HWND h = addWindow(std::move(rec));
  if (h == 0)
    return 0;
  Window *w = find(h);

  Window *parentWin = find(parent);
  // A child is placed inside its parent's client area. WS_CHILD without a known parent that has a
  // client area still gets a frame of its own.
  if ((style & WS_CHILD) && parentWin != nullptr && parentWin->client != nullptr) {
    w->client = new ClientWidget(h, parentWin->client);
    w->top = w->client;
  } else {
    auto *frame = new FrameWidget(h);
    w->top = frame;
    frame->setWindowTitle(QString::fromLatin1(w->title.c_str()));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);
    w->client = new ClientWidget(h, frame);
    row->addWidget(w->client, 1);
    QIcon icon = iconOf(w->cls.wc.hIcon);
    if (!icon.isNull())
      frame->setWindowIcon(icon);
    if (style & WS_VSCROLL)
      makeScrollBar(w, row);
    HMENU m = menu;
    // A menu passed by the caller takes precedence; the class's menu is loaded only when none is
    // given.
    if (m == 0 && !w->cls.menuName.empty())
      m = LoadMenu(0, w->cls.menuName.c_str());
    if (m != 0)
      attachMenu(w, m);
  }
  if (w->cls.wc.hCursor == CURSOR_IBEAM)
    w->client->setCursor(Qt::IBeamCursor);
  if (width == CW_USEDEFAULT || width < 0)
    width = DEFAULT_WIDTH;
  if (height == CW_USEDEFAULT || height < 0)
    height = DEFAULT_HEIGHT;
  // Both coordinates have to be given; if either is CW_USEDEFAULT, the window is not moved at all.
  if (x != CW_USEDEFAULT && y != CW_USEDEFAULT)
    w->top->move(x, y);
  // The size limits are not asked for here: WM_GETMINMAXINFO first goes out when the window is
  // shown or resized, and ShowWindow below comes after WM_CREATE.
  if (hasFrame(w)) {
    w->top->resize(std::max(width - nonClientWidth(w), 0), std::max(height - nonClientHeight(w), 0));
    resizeImage(w, std::max(w->top->width() - barsWidth(w), 0), std::max(w->top->height() - barsHeight(w), 0));
  } else {
    w->top->resize(std::max(width, 0), std::max(height, 0));
    resizeImage(w, w->top->width(), w->top->height());
  }
  // The whole client area starts out invalid, so the first UpdateWindow has something to paint.
  w->invalid = QRegion(0, 0, w->image.width(), w->image.height());

  // The procedure can refuse the window by answering -1; it then still gets WM_DESTROY through
  // DestroyWindow.
  if (SendMessage(h, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if ((w = find(h)) == nullptr)
    return 0;
  if (style & WS_VISIBLE)
    ShowWindow(h, SW_SHOW);
  return h;
}

BOOL DestroyWindow(HWND hwnd) {
  Window *w = ui::find(hwnd);
  if (w == nullptr)
    return FALSE;
  // Sent while the record, the children and the widgets all still exist, so the procedure can read
  // from them one last time.
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  // Children (dialog controls and child windows) go with their parent.
  std::vector<HWND> children;
  // The handles are gathered first, because forgetWindow erases from the map this loop walks. A
  // window that merely names this one as parent, without WS_CHILD, is kept.
  for (const auto &[h, c] : windows)
    if (c->parent == hwnd && (c->control != nullptr || (c->style & WS_CHILD)))
      children.push_back(h);
  for (HWND c : children)
    forgetWindow(c);
  // The procedure may have destroyed the window while handling WM_DESTROY; then the work is
  // already done.
  w = find(hwnd);
  if (w == nullptr)
    return TRUE;
  detachMenu(w);
  QWidget *top = w->top;
  bool ownsWidget = w->control == nullptr;
  // The record goes before the widget, so events that Qt raises during the deletion find no window
  // and are ignored.
  forgetWindow(hwnd);
  if (ownsWidget)
    delete top;
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  return find(hwnd) != nullptr ? TRUE : FALSE;
}

WORD GetWindowWord(HWND hwnd, int index) {
  Window *w = ui::find(hwnd);
  // Both bytes of the word must lie inside the extra bytes: with 4 of them, index 2 is the last
  // that works and 3 gives 0.
  if (w == nullptr || index < 0 || static_cast<size_t>(index) + 2 > w->extra.size())
    return 0;
  return static_cast<WORD>(w->extra[index] | (w->extra[index + 1] << 8));
}

WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  Window *w = ui::find(hwnd);
  if (w == nullptr || index < 0 || static_cast<size_t>(index) + 2 > w->extra.size())
    return 0;
  // Stored low byte first, as GetWindowWord reads it. The old word is returned, so a 0 may be
  // either the old value or a failure.
  WORD old = static_cast<WORD>(w->extra[index] | (w->extra[index + 1] << 8));
  w->extra[index] = LOBYTE(value);
  w->extra[index + 1] = static_cast<BYTE>(value >> 8);
  return old;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
  case WM_CLOSE:
    DestroyWindow(hwnd);
    return 0;
  case WM_PAINT: {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return 0;
  }
  case WM_SYSCHAR: {
    // Alt with a letter opens the menu whose title has that mnemonic.
    Window *w = ui::find(hwnd);
    if (w != nullptr && w->menuBar != nullptr) {
      QChar want = QChar(static_cast<char16_t>(wParam)).toLower();
      for (QAction *a : w->menuBar->actions()) {
        QString t = a->text();
        int amp = t.indexOf('&');
        // For a menu titled "&File", Alt with F finds the mark at 0 and compares the character
        // after it, both in lower case. The first match wins, and a mark at the end of the title
        // is passed over.
        if (amp >= 0 && amp + 1 < t.size() && t[amp + 1].toLower() == want) {
          w->menuBar->setActiveAction(a);
          break;
        }
      }
    }
    return 0;
  }
  case WM_QUERYOPEN:
    // Agrees to the window being opened from its icon; the 0 that other messages get would refuse.
    return 1;
  default:
    return 0;
  }
}

// ------------------------------------------------------------ showing and placing

BOOL ShowWindow(HWND hwnd, int cmd) {
  Window *w = ui::find(hwnd);
  if (w == nullptr)
    return FALSE;
  // The result tells whether the window was visible before the call, not whether the call
  // succeeded.
  BOOL wasVisible = w->top->isVisible() ? TRUE : FALSE;
  switch (cmd) {
  case SW_HIDE:
    w->top->hide();
    break;
  case SW_SHOWMINIMIZED:
  case SW_MINIMIZE:
  case SW_SHOWMINNOACTIVE:
    applyMinMax(w);
    w->top->showMinimized();
    break;
  default:
    applyMinMax(w);
    // Asking for the limits ran the procedure, which may have destroyed the window.
    if ((w = find(hwnd)) == nullptr)
      return wasVisible;
    if (w->top->isMinimized())
      w->top->showNormal();
    else
      w->top->show();
    if (w->top->isWindow()) {
      if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->top->raise();
      w->top->activateWindow();
    }
    break;
  }
  return wasVisible;
}

BOOL IsIconic(HWND hwnd) {
  Window *w = ui::find(hwnd);
  return w != nullptr && w->top->isMinimized() ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  Window *w = ui::find(hwnd);
  if (w == nullptr)
    return FALSE;
  // Dispatches WM_PAINT directly, ahead of whatever is queued, and does nothing when no part is
  // invalid.
  if (!w->invalid.isEmpty()) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = WM_PAINT;
    DispatchMessage(&m);
  }
  return TRUE;
}

void SetWindowText(HWND hwnd, const char *text) {
  if (Window *w = ui::find(hwnd))
    setWindowTextOf(w, text);
}

int GetWindowText(HWND hwnd, char *buf, int size) {
  Window *w = ui::find(hwnd);
  if (buf == nullptr || size <= 0)
    return 0;
  buf[0] = '\0';
  if (w == nullptr)
    return 0;
  std::string t = windowText(w);
  // The size includes the closing zero: "Hello" into a buffer of 5 gives "Hell" and returns 4.
  int n = std::min(static_cast<int>(t.size()), size - 1);
  std::memcpy(buf, t.data(), static_cast<size_t>(n));
  buf[n] = '\0';
  return n;
}

HWND SetFocus(HWND hwnd) {
  HWND previous = GetFocus();
  Window *w = ui::find(hwnd);
  if (w == nullptr)
    return previous;
  QWidget *target = w->control != nullptr ? w->control : w->client != nullptr ? w->client : w->top;
  if (target != nullptr) {
    target->window()->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
  }
  // Remembered even if Qt has not moved the focus, so GetFocus can still answer while no widget of
  // the layer holds it.
  lastFocus = hwnd;
  return previous;
}

HWND GetFocus() {
  ensureApp();
  if (QWidget *f = QApplication::focusWidget())
    if (HWND h = hwndOfWidget(f))
      return h;
  return find(lastFocus) != nullptr ? lastFocus : 0;
}

HWND GetActiveWindow() {
  ensureApp();
  QWidget *a = QApplication::activeWindow();
  // Gives 0 when no window of the program is active, or when the active one is not in the table.
  return a != nullptr ? hwndOfWidget(a) : 0;
}

BOOL FlashWindow(HWND hwnd, BOOL invert) {
  Window *w = ui::find(hwnd);
  if (w == nullptr)
    return FALSE;
  BOOL wasActive = w->top->isActiveWindow() ? TRUE : FALSE;
  if (invert)
    QApplication::alert(w->top, 500);
  return wasActive;
}

void MessageBeep(UINT) {
  ensureApp();
  QApplication::beep();
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Window *w = ui::find(hwnd);
  if (w == nullptr)
    return FALSE;
  if (!(flags & SWP_NOMOVE))
    w->top->move(x, y);
  if (!(flags & SWP_NOSIZE))
    resizeFrame(w, cx, cy);
  // resizeFrame asked the procedure for its limits, and the window may be gone since.
  if ((w = find(hwnd)) == nullptr)
    return FALSE;
  if (!(flags & SWP_NOZORDER) && after == HWND_BOTTOM)
    w->top->lower();
  if (flags & SWP_SHOWWINDOW)
    ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWMINNOACTIVE : SW_SHOW);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL) {
  return SetWindowPos(hwnd, 0, x, y, cx, cy, SWP_NOZORDER);
}

void GetWindowRect(HWND hwnd, RECT *rc) {
  *rc = RECT{0, 0, 0, 0};
  if (Window *w = ui::find(hwnd))
    *rc = toRect(outerRect(w));
}

void GetClientRect(HWND hwnd, RECT *rc) {
  *rc = RECT{0, 0, 0, 0};
  // Measured from the image rather than the widget, so right after a resize it already gives the
  // new size, before Qt has laid the frame out.
  if (Window *w = ui::find(hwnd))
    *rc = RECT{0, 0, static_cast<int16_t>(w->image.width()), static_cast<int16_t>(w->image.height())};
}

MINMAXINFO *GetMinMaxInfoParam(LPARAM lParam) {
  // The record can be reached only while its WM_GETMINMAXINFO is being answered; any other lParam
  // gives null.
  if (lParam < 1 || static_cast<size_t>(lParam) > minMaxSlots.size())
    return nullptr;
  return minMaxSlots[static_cast<size_t>(lParam) - 1];
}

int GetSystemMetrics(int index) {
  ensureApp();
  QStyle *style = QApplication::style();
  switch (index) {
  case SM_CXSCREEN:
    return QGuiApplication::primaryScreen()->geometry().width();
  case SM_CYSCREEN:
    return QGuiApplication::primaryScreen()->geometry().height();
  case SM_CXVSCROLL:
    return style->pixelMetric(QStyle::PM_ScrollBarExtent);
  case SM_CYCAPTION:
    // The caption and frame sizes returned here are also what nonClientWidth and nonClientHeight
    // use, so a program that works out an outer size from them gets the client area it wanted.
    return style->pixelMetric(QStyle::PM_TitleBarHeight);
  case SM_CXFRAME:
  case SM_CYFRAME:
    return style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  case SM_CYMENU:
    return menuBarHeight();
  default:
    return 0;
  }
}

BOOL SystemParametersInfo(UINT action, UINT, void *pv, UINT) {
  ensureApp();
  if (action != SPI_GETWORKAREA || pv == nullptr)
    return FALSE;
  *static_cast<RECT *>(pv) = toRect(QGuiApplication::primaryScreen()->availableGeometry());
  return TRUE;
}

// ------------------------------------------------------------ scroll bar

void SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL) {
  Window *w = ui::find(hwnd);
  if (w == nullptr || bar != SB_VERT || w->vscroll == nullptr)
    return;
  w->scrollMin = minPos;
  // A maximum below the minimum gives an empty range, for which the bar is hidden.
  w->scrollMax = std::max(minPos, maxPos);
  // The position has to fit the new range before the bar gets it: 50 becomes 20 when the range
  // shrinks to 0 to 20.
  w->scrollPos = std::clamp(w->scrollPos, w->scrollMin, w->scrollMax);
  QSignalBlocker quiet(w->vscroll);
  w->vscroll->setRange(w->scrollMin, w->scrollMax);
  w->vscroll->setPageStep(1);
  w->vscroll->setValue(w->scrollPos);
  scrollBarRangeChanged(w);
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
  Window *w = ui::find(hwnd);
  if (w == nullptr || bar != SB_VERT || w->vscroll == nullptr)
    return 0;
  int old = w->scrollPos;
  // Kept within the range; the return value is the position before the call, or 0 when the window
  // has no such bar.
  w->scrollPos = std::clamp(pos, w->scrollMin, w->scrollMax);
  QSignalBlocker quiet(w->vscroll);
  w->vscroll->setValue(w->scrollPos);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  Window *w = ui::find(hwnd);
  if (w == nullptr || bar != SB_VERT || w->vscroll == nullptr)
    return 0;
  // The position the program last set, not where the user is holding the thumb; that comes with
  // SB_THUMBTRACK.
  return w->scrollPos;
}

void GetScrollRange(HWND hwnd, int bar, int *minPos, int *maxPos) {
  *minPos = *maxPos = 0;
  Window *w = ui::find(hwnd);
  if (w == nullptr || bar != SB_VERT || w->vscroll == nullptr)
    return;
  *minPos = w->scrollMin;
  *maxPos = w->scrollMax;
}
