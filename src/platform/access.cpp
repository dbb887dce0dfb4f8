// A window's client area as a terminal's text for assistive tools: the
// accessible object behind every client widget, the view of the area that
// the program's procedure describes, and the announcements of what changed
// between two looks, made only while a tool listens.
#include "platform/ui_internal.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>
#include <vector>

namespace ui {

bool accessActive = false;

namespace {

// The offset at which row `row` (from 0) of a text begins; the length of the
// text when it has fewer rows.
qsizetype startOfRow(const QString &text, int row) {
  qsizetype at = 0;
  for (int r = 0; r < row; r++) {
    const qsizetype end = text.indexOf(u'\n', at);
    if (end < 0)
      return text.size();
    at = end + 1;
  }
  return at;
}

// The row and column of an offset into a text.
void cellOfOffset(const QString &text, qsizetype offset, int *row, int *col) {
  *row = 0;
  qsizetype rowStart = 0;
  for (qsizetype i = 0; i < offset && i < text.size(); i++) {
    if (text[i] == u'\n') {
      ++*row;
      rowStart = i + 1;
    }
  }
  *col = static_cast<int>(offset - rowStart);
}

// The lengths of the longest common start and, in what is left, end of a and b.
void commonEnds(const QString &a, const QString &b, qsizetype *prefix, qsizetype *suffix) {
  const qsizetype most = std::min(a.size(), b.size());
  qsizetype p = 0;
  while (p < most && a[p] == b[p])
    p++;
  qsizetype s = 0;
  while (s < most - p && a[a.size() - 1 - s] == b[b.size() - 1 - s])
    s++;
  *prefix = p;
  *suffix = s;
}

// One edit of the text, at an offset of the text as the earlier edits left it.
struct TextChange {
  qsizetype at;
  QString removed, inserted;
};

// The edits that turn the text before into the text after, as few characters
// as possible: when the rows moved (new output scrolled the screen up, or an
// older view brought rows in at the top), the rows that left or came in at
// the top are one edit, and what else changed is a second.
std::vector<TextChange> changesBetween(const QString &before, const QString &after) {
  const int rowsBefore = static_cast<int>(before.count(u'\n')) + 1;
  const int rowsAfter = static_cast<int>(after.count(u'\n')) + 1;
  std::vector<TextChange> best;
  qsizetype bestCost = -1;
  // Shifts in the order preferred on a tie: none, then up, then down.
  for (int step = 0; step < 2 * std::max(rowsBefore, rowsAfter); step++) {
    const int shift = step % 2 ? (step + 1) / 2 : -(step / 2);
    if (shift >= rowsBefore || -shift >= rowsAfter)
      continue;
    std::vector<TextChange> changes;
    QString rest = before;
    qsizetype cost = 0;
    if (shift > 0) {
      const qsizetype cut = startOfRow(before, shift);
      changes.push_back({0, before.left(cut), {}});
      rest = before.mid(cut);
      cost = cut;
    } else if (shift < 0) {
      const qsizetype cut = startOfRow(after, -shift);
      changes.push_back({0, {}, after.left(cut)});
      rest = after.left(cut) + before;
      cost = cut;
    }
    if (bestCost >= 0 && cost >= bestCost)
      continue;
    qsizetype prefix, suffix;
    commonEnds(rest, after, &prefix, &suffix);
    TextChange last{prefix, rest.mid(prefix, rest.size() - prefix - suffix),
                    after.mid(prefix, after.size() - prefix - suffix)};
    cost += last.removed.size() + last.inserted.size();
    if (!last.removed.isEmpty() || !last.inserted.isEmpty())
      changes.push_back(last);
    if (bestCost < 0 || cost < bestCost) {
      best = std::move(changes);
      bestCost = cost;
    }
  }
  return best;
}

// Asks the program what the area shows now.
void takeView(Window *w) {
  ACCESSTEXT info{};
  info.caret = -1;
  const HWND hwnd = w->hwnd;
  w->access.proc(hwnd, &info);
  if ((w = find(hwnd)) == nullptr || w->access.proc == nullptr)
    return;
  info.text[ACCESSTEXT_SIZE - 1] = '\0';
  AccessibleView &v = w->access;
  v.text = QString::fromLatin1(info.text);
  const int length = static_cast<int>(v.text.size());
  v.caret = info.caret >= 0 ? std::min(info.caret, length) : -1;
  v.selStart = std::clamp(info.selStart, 0, length);
  v.selEnd = std::clamp(info.selEnd, v.selStart, length);
  v.cellWidth = std::max(info.cellWidth, 0);
  v.cellHeight = std::max(info.cellHeight, 0);
  v.taken = true;
}

void send(QAccessibleEvent *e) {
  QAccessible::updateAccessibility(e);
}

void announce(QObject *client, const AccessibleView &before, const AccessibleView &after) {
  if (before.text != after.text) {
    for (const TextChange &c : changesBetween(before.text, after.text)) {
      const int at = static_cast<int>(c.at);
      if (c.removed.isEmpty()) {
        QAccessibleTextInsertEvent e(client, at, c.inserted);
        send(&e);
      } else if (c.inserted.isEmpty()) {
        QAccessibleTextRemoveEvent e(client, at, c.removed);
        send(&e);
      } else {
        QAccessibleTextUpdateEvent e(client, at, c.removed, c.inserted);
        send(&e);
      }
    }
  }
  if (before.caret != after.caret) {
    QAccessibleTextCursorEvent e(client, after.caret);
    send(&e);
  }
  if (before.selStart != after.selStart || before.selEnd != after.selEnd) {
    QAccessibleTextSelectionEvent e(client, after.selStart, after.selEnd);
    send(&e);
  }
}

// The accessible object of a client area: a plain widget, or the terminal's
// text while the program describes the area.
class ClientAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
  explicit ClientAccessible(ClientWidget *client) : QAccessibleWidget(client, QAccessible::Client) {}

  QAccessible::Role role() const override { return view() ? QAccessible::Terminal : QAccessibleWidget::role(); }

  QString text(QAccessible::Text t) const override {
    Window *w = find(static_cast<ClientWidget *>(widget())->hwnd);
    if (t == QAccessible::Name && w != nullptr && w->access.proc != nullptr)
      return QString::fromLatin1(w->title.c_str());
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (view()) {
      s.readOnly = true;
      s.multiLine = true;
      s.selectableText = true;
    }
    return s;
  }

  void *interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface && view())
      return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  void selection(int index, int *start, int *end) const override {
    *start = *end = 0;
    const AccessibleView *v = view();
    if (index == 0 && v != nullptr && v->selEnd > v->selStart) {
      *start = v->selStart;
      *end = v->selEnd;
    }
  }
  int selectionCount() const override {
    const AccessibleView *v = view();
    return v != nullptr && v->selEnd > v->selStart ? 1 : 0;
  }
  // The selection and the caret belong to the mouse and the host; tools
  // only read them.
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override {
    const AccessibleView *v = view();
    return v != nullptr ? v->caret : -1;
  }
  void setCursorPosition(int) override {}

  QString text(int start, int end) const override {
    const AccessibleView *v = view();
    if (v == nullptr)
      return {};
    const int length = static_cast<int>(v->text.size());
    if (end < 0 || end > length)
      end = length;
    start = std::clamp(start, 0, end);
    return v->text.mid(start, end - start);
  }
  int characterCount() const override {
    const AccessibleView *v = view();
    return v != nullptr ? static_cast<int>(v->text.size()) : 0;
  }

  QRect characterRect(int offset) const override {
    const AccessibleView *v = view();
    if (v == nullptr || offset < 0 || offset > v->text.size())
      return {};
    int row, col;
    cellOfOffset(v->text, offset, &row, &col);
    const QPoint topLeft = widget()->mapToGlobal(QPoint(col * v->cellWidth, row * v->cellHeight));
    return {topLeft, QSize(v->cellWidth, v->cellHeight)};
  }
  int offsetAtPoint(const QPoint &point) const override {
    const AccessibleView *v = view();
    const QPoint local = widget()->mapFromGlobal(point);
    if (v == nullptr || v->cellWidth <= 0 || v->cellHeight <= 0 || !widget()->rect().contains(local))
      return -1;
    const int row = local.y() / v->cellHeight;
    if (row > v->text.count(u'\n'))
      return -1; // below the last row
    const qsizetype start = startOfRow(v->text, row);
    qsizetype end = v->text.indexOf(u'\n', start);
    if (end < 0)
      end = v->text.size();
    return static_cast<int>(std::min(start + local.x() / v->cellWidth, end));
  }

  void scrollToSubstring(int, int) override {}
  QString attributes(int, int *start, int *end) const override {
    // One run without attributes over the whole text.
    *start = 0;
    *end = characterCount();
    return {};
  }

private:
  // The view as last taken, or null when the area is no text.
  AccessibleView *view() const {
    const HWND hwnd = static_cast<ClientWidget *>(widget())->hwnd;
    Window *w = find(hwnd);
    if (w != nullptr && w->access.proc != nullptr && !w->access.taken) {
      takeView(w);
      w = find(hwnd);
    }
    return w != nullptr && w->access.proc != nullptr ? &w->access : nullptr;
  }
};

QAccessibleInterface *accessibleOf(const QString &, QObject *object) {
  auto *client = dynamic_cast<ClientWidget *>(object);
  return client != nullptr ? new ClientAccessible(client) : nullptr;
}

class ActivationObserver : public QAccessible::ActivationObserver {
public:
  void accessibilityActiveChanged(bool active) override {
    accessActive = active;
    // What was taken before may be stale by now.
    for (HWND h : windowsInOrder())
      if (Window *w = find(h))
        w->access.taken = false;
  }
};

} // namespace

void installAccessibility() {
  QAccessible::installFactory(accessibleOf);
  static ActivationObserver observer;
  QAccessible::installActivationObserver(&observer);
  accessActive = QAccessible::isActive();
}

void accessibleViewChanged(HWND hwnd) {
  Window *w = find(hwnd);
  if (w == nullptr || w->client == nullptr || w->access.proc == nullptr)
    return;
  const AccessibleView before = w->access;
  takeView(w);
  if ((w = find(hwnd)) != nullptr && before.taken)
    announce(w->client, before, w->access);
}

void accessibleNameChanged(HWND hwnd) {
  Window *w = find(hwnd);
  if (w == nullptr || w->client == nullptr || w->access.proc == nullptr)
    return;
  QAccessibleEvent e(w->client, QAccessible::NameChanged);
  send(&e);
}

} // namespace ui

using namespace ui;

void SetWindowAccessibleText(HWND hwnd, ACCESSTEXTPROC proc) {
  if (Window *w = find(hwnd)) {
    w->access = AccessibleView{};
    w->access.proc = proc;
  }
}
