// Dialogs built from dialog resources, their controls and control
// messages, and where a box or dialog stands.
#include "platform/test_hooks.h"
#include "platform/ui_internal.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace hooks {
// Called by runHandler once a dialog is built, with its handle and template name. While it is set,
// DialogBox doesn't wait for the user: the handler gets one call and the dialog is then brought to
// an end.
std::function<void(HWND, const char *)> dialog;
} // namespace hooks

namespace ui {

namespace {

constexpr int SLOT_COUNT = 16;
// The high word marks an lParam made by newSlot and the low word holds the slot index, so slot 3
// travels as 0x7A5C0003.
constexpr LPARAM SLOT_MARK = 0x7A5C0000;
constexpr int TAB_COLUMNS = 8;
// What an lParam stands for: either text to read or a buffer to fill. A size of -1 means the
// buffer's length is unknown and copyOut doesn't limit the copy.
struct Slot {
  const char *text = nullptr;
  char *buffer = nullptr;
  int size = -1;
};
// The slots are reused in rotation and hold bare pointers. An lParam must be used before sixteen
// newer ones are made, because the seventeenth call takes the first slot again.
Slot paramSlots[SLOT_COUNT];
int nextSlot = 0;

// Filled by the resource files' static initialisers, so made on first use.
std::vector<const DLGRESOURCE *> &dialogResources() {
  static std::vector<const DLGRESOURCE *> list;
  return list;
}
const Slot *slotOf(LPARAM lParam) {
  // An lParam without the mark didn't come from TextParam or BufferParam, so it yields no slot and
  // is never treated as a pointer.
  if ((lParam & static_cast<LPARAM>(0xFFFF0000)) != SLOT_MARK)
    return nullptr;
  int index = lParam & 0xFFFF;
  return index < SLOT_COUNT ? &paramSlots[index] : nullptr;
}

LPARAM newSlot(const Slot &s) {
  int index = nextSlot;
  nextSlot = (nextSlot + 1) % SLOT_COUNT;
  paramSlots[index] = s;
  return SLOT_MARK | index;
}

// Copies text into a slot's buffer, cut to its size; the length copied.
LRESULT copyOut(const QString &text, LPARAM lParam) {
  const Slot *slot = slotOf(lParam);
  if (slot == nullptr || slot->buffer == nullptr)
    return LB_ERR;
  // Latin-1 gives one byte per character, so the length reported by the LENGTH messages matches
  // the bytes copied here.
  QByteArray bytes = text.toLatin1();
  int n = static_cast<int>(bytes.size());
  // One byte is kept for the terminator: "Hello" into a buffer of 4 gives n = min(5, 3) = 3,
  // stores "Hel" and returns 3. A size of 0 makes n negative, and nothing is written.
  if (slot->size >= 0)
    n = std::min(n, slot->size - 1);
  if (n < 0)
    return LB_ERR;
  std::memcpy(slot->buffer, bytes.constData(), static_cast<size_t>(n));
  slot->buffer[n] = '\0';
  return n;
}

QString textOf(LPARAM lParam) {
  const Slot *slot = slotOf(lParam);
  return slot != nullptr && slot->text != nullptr ? QString::fromLatin1(slot->text) : QString();
}

QString expandTabs(const QString &text) {
  QString out;
  for (QChar c : text) {
    // A tab adds at least one space and stops at the next multiple of eight: "ab" and a tab pad to
    // column 8, while a tab already at column 8 runs on to 16. The column is counted in
    // characters.
    if (c == '\t') {
      do
        out += ' ';
      while (out.size() % TAB_COLUMNS != 0);
    } else {
      out += c;
    }
  }
  return out;
}

// Windows compare list entries without regard to letter case.
int sortedIndex(const QStringList &items, const QString &text) {
  int i = 0;
  // Stepping past equal entries puts a duplicate after those already there: "BEE" added to "Ant",
  // "bee" gets index 2. The scan stops at the first greater entry, so it relies on the list being
  // in order already.
  while (i < items.size() && QString::compare(items[i], text, Qt::CaseInsensitive) <= 0)
    i++;
  return i;
}

// The widget never closes itself. Both ways a user can dismiss it become messages for the dialog
// procedure, which decides whether to call EndDialog.
class DialogWidget : public QDialog {
public:
  explicit DialogWidget(HWND h, QWidget *parent) : QDialog(parent), hwnd(h) {}
  HWND hwnd;

protected:
  void closeEvent(QCloseEvent *e) override {
    // Without this Qt would hide the dialog before the program has had its say.
    e->ignore();
    postInternal(hwnd, WM_CLOSE, 0, 0);
  }
  // Escape: the dialog is asked to cancel, as IDCANCEL.
  void reject() override { postInternal(hwnd, WM_COMMAND, IDCANCEL, 0); }
};

// List box settings that later messages need: the style decides sorting and tab expansion, and the
// extent is remembered so that rows added afterwards get the same width.
struct ListState {
  DWORD style = 0;
  int extent = 0;
};
std::map<HWND, ListState> lists;

// The horizontal extent widens the rows, so the list scrolls that far.
void applyExtent(QListWidget *list, QListWidgetItem *item, int extent) {
  // The extent is only a minimum. A row whose text is wider keeps its own width plus a small
  // margin.
  int width = std::max(extent, list->fontMetrics().horizontalAdvance(item->text()) + 4);
  item->setSizeHint(QSize(width, list->fontMetrics().height() + 2));
}

LRESULT listMessage(Window *w, QListWidget *list, UINT msg, WPARAM wParam, LPARAM lParam) {
  ListState &state = lists[w->hwnd];
  switch (msg) {
  case LB_ADDSTRING: {
    if (list->count() >= LB_MAXITEMS)
      return LB_ERRSPACE;
    QString text = textOf(lParam);
    // Tabs are expanded before the text is stored, so sorting works on the expanded text and
    // LB_GETTEXT returns spaces in place of the tabs.
    if (state.style & LBS_USETABSTOPS)
      text = expandTabs(text);
    int at = list->count();
    if (state.style & LBS_SORT) {
      QStringList items;
      for (int i = 0; i < list->count(); i++)
        items << list->item(i)->text();
      at = sortedIndex(items, text);
    }
    auto *item = new QListWidgetItem(text);
    if (state.extent > 0)
      applyExtent(list, item, state.extent);
    list->insertItem(at, item);
    // The caller gets the index where the entry really went, which in a sorted list need not be
    // the last.
    return at;
  }
  case LB_RESETCONTENT:
    list->clear();
    return 0;
  case LB_SETCURSEL: {
    // The index is read as a signed 16-bit number, so 0xFFFF arrives as -1. That clears the
    // selection and also returns LB_ERR, as an index past the end does, though the latter leaves
    // the selection alone.
    int index = static_cast<int16_t>(wParam);
    if (index < 0) {
      list->setCurrentRow(-1);
      list->clearSelection();
      return LB_ERR;
    }
    if (index >= list->count())
      return LB_ERR;
    list->setCurrentRow(index);
    list->scrollToItem(list->item(index));
    return index;
  }
  case LB_GETCURSEL:
    return list->currentRow() >= 0 ? list->currentRow() : LB_ERR;
  case LB_GETCOUNT:
    return list->count();
  case LB_GETTEXT:
  case LB_GETTEXTLEN: {
    int index = static_cast<int16_t>(wParam);
    if (index < 0 || index >= list->count())
      return LB_ERR;
    QString text = list->item(index)->text();
    // Both messages measure the Latin-1 form. The length excludes the terminator, so a caller
    // sizing a buffer from it must add one.
    return msg == LB_GETTEXTLEN ? static_cast<LRESULT>(text.toLatin1().size()) : copyOut(text, lParam);
  }
  case LB_SETHORIZONTALEXTENT:
    // Stored for rows still to come, then applied to the rows already present. An extent of 0
    // brings each row back to the width of its text.
    state.extent = wParam;
    for (int i = 0; i < list->count(); i++)
      applyExtent(list, list->item(i), state.extent);
    return 0;
  default:
    return 0;
  }
}

LRESULT comboMessage(QComboBox *combo, UINT msg, WPARAM wParam, LPARAM lParam, DWORD style) {
  switch (msg) {
  case CB_ADDSTRING: {
    if (combo->count() >= LB_MAXITEMS)
      return LB_ERRSPACE;
    QString text = textOf(lParam);
    int at = combo->count();
    if (style & CBS_SORT) {
      QStringList items;
      for (int i = 0; i < combo->count(); i++)
        items << combo->itemText(i);
      at = sortedIndex(items, text);
    }
    // Adding to the list leaves the edit field as it was.
    QString edit = combo->currentText();
    combo->insertItem(at, text);
    // Qt selects the first item put into an empty combo box and copies it to the edit field, so
    // the saved text is put back. A drop-down list has no edit field to restore.
    if (combo->isEditable())
      combo->setEditText(edit);
    return at;
  }
  case CB_RESETCONTENT: {
    QString edit = combo->currentText();
    combo->clear();
    // Clearing a QComboBox also empties its edit field, while this message should drop only the
    // list entries.
    if (combo->isEditable())
      combo->setEditText(edit);
    return 0;
  }
  case CB_GETCOUNT:
    return combo->count();
  case CB_GETLBTEXT:
  case CB_GETLBTEXTLEN: {
    int index = static_cast<int16_t>(wParam);
    if (index < 0 || index >= combo->count())
      return CB_ERR;
    QString text = combo->itemText(index);
    return msg == CB_GETLBTEXTLEN ? static_cast<LRESULT>(text.toLatin1().size()) : copyOut(text, lParam);
  }
  default:
    return 0;
  }
}

// The procedure of every control window.
LRESULT controlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The record is looked up by handle for each message, and its control is still null between
  // addWindow and makeControl, so messages in that gap are answered with 0.
  Window *w = find(hwnd);
  if (w == nullptr || w->control == nullptr)
    return 0;
  // Handled before the split by widget type, so it works for every kind of control.
  if (msg == WM_SETFONT) {
    w->control->setFont(fontOf(static_cast<HFONT>(wParam)));
    return 0;
  }
  if (auto *list = qobject_cast<QListWidget *>(w->control))
    return listMessage(w, list, msg, wParam, lParam);
  if (auto *combo = qobject_cast<QComboBox *>(w->control))
    return comboMessage(combo, msg, wParam, lParam, w->style);
  return 0;
}

// The procedure of every dialog: the program's dialog procedure first, then
// the default handling of a dialog.
LRESULT dialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window *w = find(hwnd);
  if (w == nullptr)
    return 0;
  BOOL handled = w->dlgProc != nullptr ? w->dlgProc(hwnd, msg, wParam, lParam) : FALSE;
  // The answer to WM_INITDIALOG goes back unchanged because buildDialog uses it to decide about
  // the focus.
  if (msg == WM_INITDIALOG)
    return handled;
  if (handled)
    return TRUE;
  // A close request the program didn't handle becomes a press of Cancel, so closing the window and
  // pressing Escape end in the same command.
  if (msg == WM_CLOSE)
    postInternal(hwnd, WM_COMMAND, IDCANCEL, 0);
  return 0;
}

QSize baseUnitsOf(const QFont &font) {
  QFontMetrics fm(font);
  int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The width is the average of the 52 letters, rounded to the nearest pixel: a total of 364 gives
  // (14 + 1) / 2 = 7, and 390 gives (15 + 1) / 2 = 8.
  return QSize((width / 26 + 1) / 2, fm.height());
}

QRect toPixels(const QSize &units, int x, int y, int cx, int cy) {
  // Horizontal dialog units are quarters of the base width, vertical ones eighths of the base
  // height. With base units of 7 by 16, a 50 by 14 button becomes 87 by 28 pixels. The
  // multiplication comes first so that only the final division loses a fraction.
  return QRect(x * units.width() / 4, y * units.height() / 8, cx * units.width() / 4, cy * units.height() / 8);
}

QWidget *makeControl(const DLGITEMDATA &item, HWND hwnd, QWidget *dialog, const QSize &units) {
  QString text = QString::fromLatin1(item.text != nullptr ? item.text : "");
  QRect at = toPixels(units, item.x, item.y, item.cx, item.cy);
  QWidget *control = nullptr;
  const char *cls = item.className != nullptr ? item.className : "";
  // The low four bits of the style hold the kind of button or static control; the bits above are
  // separate flags.
  DWORD kind = item.style & 0x0F;
  if (strcasecmp(cls, "BUTTON") == 0) {
    if (kind == BS_AUTOCHECKBOX || kind == 0x02) {
      auto *box = new QCheckBox(text, dialog);
      if (item.style & BS_LEFTTEXT)
        box->setLayoutDirection(Qt::RightToLeft);
      // Qt has already toggled the box when clicked arrives. The handler captures the handle, not
      // the record, and looks it up at each click, so a record that has gone is simply not found.
      // setChecked emits no clicked signal, so undoing the toggle doesn't start the handler again.
      QObject::connect(box, &QCheckBox::clicked, [hwnd, box, kind](bool checked) {
        if (kind != BS_AUTOCHECKBOX)
          box->setChecked(!checked); // a plain check box is checked by the program
        Window *w = find(hwnd);
        if (w != nullptr)
          postInternal(w->parent, WM_COMMAND, static_cast<WPARAM>(w->id), MAKELONG(hwnd, 0));
      });
      control = box;
    } else {
      auto *button = new QPushButton(text, dialog);
      button->setDefault(kind == BS_DEFPUSHBUTTON);
      // As with check boxes, the dialog gets WM_COMMAND with the control's id in wParam and its
      // handle in the low word of lParam; the high word, the notification code, is 0.
      QObject::connect(button, &QPushButton::clicked, [hwnd]() {
        Window *w = find(hwnd);
        if (w != nullptr)
          postInternal(w->parent, WM_COMMAND, static_cast<WPARAM>(w->id), MAKELONG(hwnd, 0));
      });
      control = button;
    }
  } else if (strcasecmp(cls, "EDIT") == 0 && (item.style & ES_MULTILINE)) {
    // Lines end in CR LF in the program's texts, in plain LF in the widget.
    auto *box = new QPlainTextEdit(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")), dialog);
    box->setReadOnly(item.style & ES_READONLY);
    box->setLineWrapMode((item.style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    box->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (!(item.style & WS_BORDER))
      box->setFrameShape(QFrame::NoFrame);
    control = box;
  } else if (strcasecmp(cls, "EDIT") == 0) {
    auto *edit = new QLineEdit(text, dialog);
    edit->setFrame(item.style & WS_BORDER);
    control = edit;
  } else if (strcasecmp(cls, "COMBOBOX") == 0) {
    auto *combo = new QComboBox(dialog);
    combo->setEditable((item.style & 0x03) != 0x03); // all but the drop-down list
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The template's height includes the dropped-down list.
    at.setHeight(combo->sizeHint().height());
    control = combo;
  } else if (strcasecmp(cls, "LISTBOX") == 0) {
    auto *list = new QListWidget(dialog);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if ((item.style & WS_VSCROLL) && (item.style & LBS_DISABLENOSCROLL))
      list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (!(item.style & WS_BORDER))
      list->setFrameShape(QFrame::NoFrame);
    control = list;
  } else {
    // Any class not matched above ends up as a label, so an unknown class name shows its text and
    // doesn't fail.
    auto *label = new QLabel(dialog);
    if (kind == SS_ICON) {
      QIcon icon = iconOf(LoadIcon(0, item.text));
      if (!icon.isNull())
        label->setPixmap(icon.pixmap(at.size()));
    } else {
      label->setText(text);
    }
    control = label;
  }
  control->setGeometry(at);
  if (item.style & WS_DISABLED)
    control->setEnabled(false);
  // Visibility set here is the control's own state; a visible child still appears only once its
  // dialog is shown.
  control->setVisible(item.style & WS_VISIBLE);
  return control;
}

const DLGRESOURCE *findDialog(const char *name) {
  if (name == nullptr)
    return nullptr;
  // The first resource registered under a name wins, and letter case is ignored.
  for (const DLGRESOURCE *res : dialogResources())
    if (res->name != nullptr && strcasecmp(res->name, name) == 0)
      return res;
  return nullptr;
}

// Builds the dialog and its controls and sends WM_INITDIALOG.
HWND buildDialog(const char *templateName, HWND owner, DLGPROC proc, bool modal) {
  ensureApp();
  const DLGRESOURCE *res = findDialog(templateName);
  if (res == nullptr)
    return 0;
  auto rec = std::make_unique<Window>();
  rec->isDialog = true;
  rec->proc = dialogProc;
  rec->dlgProc = proc;
  rec->style = res->style;
  rec->parent = owner;
  rec->title = res->caption != nullptr ? res->caption : "";
  rec->cls.name = "#32770";
  // The record goes in before the widget is made because DialogWidget needs the handle. Ownership
  // moves to the window table, so the record must be found again by handle afterwards.
  HWND h = addWindow(std::move(rec));
  if (h == 0)
    return 0;
  Window *w = find(h);
  Window *ownerWin = find(owner);
  auto *dialog = new DialogWidget(h, ownerWin != nullptr ? ownerWin->top->window() : nullptr);
  w->top = dialog;
  dialog->setWindowTitle(QString::fromLatin1(w->title.c_str()));
  QFont font = QApplication::font();
  if ((res->style & DS_SETFONT) && res->faceName != nullptr) {
    font = QFont(QString::fromLatin1(res->faceName));
    // QFont accepts only point sizes above zero.
    font.setPointSize(std::max(res->pointSize, 1));
    dialog->setFont(font);
  }
  // The units come from the font the dialog really uses. The frame and the controls must share
  // them, or the controls would no longer fit the frame.
  QSize units = baseUnitsOf(font);
  QRect frame = toPixels(units, res->x, res->y, res->cx, res->cy);
  dialog->setFixedSize(frame.size());
  dialog->move(centredOn(shownWindowOf(owner), frame.size()));
  if (modal)
    dialog->setWindowModality(Qt::ApplicationModal);

  HWND firstTab = 0;
  for (int i = 0; i < res->count; i++) {
    const DLGITEMDATA &item = res->items[i];
    auto ctl = std::make_unique<Window>();
    ctl->proc = controlProc;
    ctl->parent = h;
    ctl->id = item.id;
    ctl->style = item.style;
    ctl->title = item.text != nullptr ? item.text : "";
    ctl->cls.name = item.className != nullptr ? item.className : "";
    HWND c = addWindow(std::move(ctl));
    if (c == 0)
      break;
    Window *cw = find(c);
    cw->control = makeControl(item, c, dialog, units);
    cw->top = cw->control;
    // listMessage sees only this entry, not the window record's style; without it a list would
    // neither sort nor expand tabs.
    if (qobject_cast<QListWidget *>(cw->control) != nullptr)
      lists[c].style = item.style;
    if (firstTab == 0 && (item.style & WS_TABSTOP))
      firstTab = c;
  }
  // Sent only after all controls have been made, so the procedure can fill them. TRUE asks for the
  // focus to go to the first tab stop; FALSE means the program has placed it itself.
  if (SendMessage(h, WM_INITDIALOG, firstTab, 0) && firstTab != 0)
    SetFocus(firstTab);
  return h;
}

void runHandler(HWND dlg, const char *templateName) {
  // The procedure may have destroyed the dialog while handling WM_INITDIALOG, so the handle is
  // checked before the handler gets it.
  if (hooks::dialog && IsWindow(dlg))
    hooks::dialog(dlg, templateName);
}

} // namespace

// The shown window a box or dialog belongs to: its owner's window, else
// the program's active window, else the newest shown frame; 0 when the
// program shows none.
HWND shownWindowOf(HWND owner) {
  auto shown = [](const QWidget *top) { return top->isVisible() && !top->isMinimized(); };
  // The owner may be a control, so its top-level window is what gets tested. A hidden or minimised
  // owner doesn't count, and the search goes on.
  if (Window *w = find(owner); w != nullptr && shown(w->top->window()))
    return hwndOfWidget(w->top->window());
  // The active widget must be the very widget its record holds as top; a Qt window with no record
  // of its own is passed over.
  if (QWidget *active = QApplication::activeWindow())
    if (HWND h = hwndOfWidget(active); h != 0 && find(h)->top == active && shown(active))
      return h;
  std::vector<HWND> all = windowsInOrder();
  // Walked backwards to meet the newest first. Dialogs and child windows are skipped.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    Window *w = find(*it);
    if (w != nullptr && !w->isDialog && w->top->isWindow() && shown(w->top))
      return *it;
  }
  return 0;
}

QWidget *widgetOf(HWND hwnd) {
  Window *w = find(hwnd);
  return w != nullptr ? w->top : nullptr;
}

// Where a dialog of this size stands: in the middle of the window it
// belongs to, or of the screen, and wholly on the screen.
QPoint centredOn(HWND over, QSize size) {
  Window *w = find(over);
  QRect area = (w != nullptr ? w->top->screen() : QGuiApplication::primaryScreen())->availableGeometry();
  QRect r(QPoint(0, 0), size);
  r.moveCenter(w != nullptr ? outerRect(w).center() : area.center());
  // QRect's right edge is left + width - 1, hence the + 1. A dialog 2000 wide on an area of 1920
  // starting at 0 gives an upper limit of -80; max raises it to 0, which keeps the clamp limits in
  // order and the dialog's left edge in view.
  int x = std::clamp(r.left(), area.left(), std::max(area.left(), area.right() + 1 - r.width()));
  int y = std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() + 1 - r.height()));
  return QPoint(x, y);
}

} // namespace ui

using namespace ui;

// The text isn't copied, so it must stay valid until the message carrying this lParam has been
// handled.
LPARAM TextParam(const char *text) {
  return newSlot(Slot{text, nullptr, -1});
}
// A negative size lifts the limit, as for messages whose caller has already sized the buffer from
// the text length.
LPARAM BufferParam(char *buffer, int size) {
  return newSlot(Slot{nullptr, buffer, size});
}

void RegisterDialogResource(const DLGRESOURCE *dialog) {
  // Only the pointer is kept, so the resource must live as long as dialogs may be built from it.
  if (dialog != nullptr && dialog->name != nullptr)
    dialogResources().push_back(dialog);
}

// The procedure is its own instance thunk here, so FreeProcInstance has nothing to release.
FARPROC MakeProcInstance(DLGPROC proc, HINSTANCE) {
  return proc;
}
void FreeProcInstance(FARPROC) {}

// Returns -1 when the dialog could not be built, otherwise the value given to EndDialog, or 0 if
// the window has gone by the time its result is read.
int DialogBox(HINSTANCE, const char *templateName, HWND owner, DLGPROC proc) {
  HWND dlg = buildDialog(templateName, owner, proc, true);
  if (dlg == 0)
    return -1;
  Window *w = find(dlg);
  // A procedure may call EndDialog during WM_INITDIALOG; such a dialog is never shown.
  if (!w->ended)
    w->top->show();
  // Qt's application modality keeps input away from the other windows.
  if (!interactive || hooks::dialog) {
    runHandler(dlg, templateName);
    // Looked up again after each call into the program, since the handler or the procedure may
    // have destroyed the window.
    if ((w = find(dlg)) != nullptr && !w->ended) {
      // Nobody ended it: Escape, and if the procedure ignores that, 0.
      SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
      if ((w = find(dlg)) != nullptr && !w->ended)
        EndDialog(dlg, 0);
    }
  } else {
    modalLoop([dlg] {
      Window *d = find(dlg);
      return d == nullptr || d->ended;
    });
  }
  w = find(dlg);
  // The result lives in the record, so it must be read before DestroyWindow.
  int result = w != nullptr ? w->result : 0;
  if (w != nullptr)
    DestroyWindow(dlg);
  return result;
}

HWND CreateDialog(HINSTANCE, const char *templateName, HWND owner, DLGPROC proc) {
  HWND dlg = buildDialog(templateName, owner, proc, false);
  if (dlg == 0)
    return 0;
  Window *w = find(dlg);
  // Without WS_VISIBLE the dialog stays hidden until the program shows it.
  if (w->style & WS_VISIBLE)
    w->top->show();
  runHandler(dlg, templateName);
  return dlg;
}

BOOL EndDialog(HWND dlg, int result) {
  Window *w = find(dlg);
  if (w == nullptr || !w->isDialog)
    return FALSE;
  // Ending only marks, records and hides. The window must outlive this call because DialogBox
  // still reads ended and result from it and destroys it afterwards.
  w->ended = true;
  w->result = result;
  w->top->hide();
  return TRUE;
}

HWND GetDlgItem(HWND dlg, int id) {
  for (HWND h : windowsInOrder()) {
    Window *w = find(h);
    // Only direct children with a widget match. If two controls share an id, the first in window
    // order is found.
    if (w != nullptr && w->parent == dlg && w->control != nullptr && w->id == id)
      return h;
  }
  return 0;
}

void SetDlgItemText(HWND dlg, int id, const char *text) {
  SetWindowText(GetDlgItem(dlg, id), text);
}

int GetDlgItemText(HWND dlg, int id, char *buf, int size) {
  return GetWindowText(GetDlgItem(dlg, id), buf, size);
}

void CheckDlgButton(HWND dlg, int id, UINT check) {
  Window *w = find(GetDlgItem(dlg, id));
  if (w == nullptr)
    return;
  // A control that isn't a check box is left alone, and every non-zero value counts as checked.
  if (auto *box = qobject_cast<QCheckBox *>(w->control))
    box->setChecked(check != 0);
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
  Window *w = find(GetDlgItem(dlg, id));
  if (w == nullptr)
    return 0;
  auto *box = qobject_cast<QCheckBox *>(w->control);
  return box != nullptr && box->isChecked() ? 1 : 0;
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dlg, id);
  // A missing control gives 0, which a caller can't tell from a genuine 0 such as the first index.
  return item != 0 ? SendMessage(item, msg, wParam, lParam) : 0;
}

LONG GetDialogBaseUnits() {
  ensureApp();
  // Measured with the application font, so the result can differ from the units of a dialog that
  // sets its own font. The width goes in the low word, the height in the high word.
  QSize units = baseUnitsOf(QApplication::font());
  return MAKELONG(static_cast<WORD>(units.width()), static_cast<WORD>(units.height()));
}
