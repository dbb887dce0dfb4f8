// Menus from menu resources: a menu bar of popups with check marks and
// greyed items, WM_INITMENU when a popup opens and WM_COMMAND when an item
// is chosen.
#include "platform/ui_internal.h"

#include <QAction>
#include <QBoxLayout>
#include <QMenu>
#include <QMenuBar>

#include <strings.h>

namespace ui {

namespace {

// A node of the menu tree. The flags and text here are the menu's real state, kept even while no
// window shows it; the Qt action only mirrors them.
struct MenuItem {
  UINT id = 0;
  UINT flags = 0; // MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_POPUP, MF_SEPARATOR, MF_RIGHTJUSTIFY
  std::string text;
  std::vector<MenuItem> children;
  QAction *action = nullptr; // while the menu is shown in a window
};

// A menu is shown in one window at a time: a non-null qbar marks it as taken, and attachMenu then
// refuses it.
struct Menu {
  std::vector<MenuItem> bar;
  HWND owner = 0;
  QMenuBar *qbar = nullptr;
};

// Filled by the resource files' static initialisers, so made on first use.
std::vector<const MENURESOURCE *> &resources() {
  static std::vector<const MENURESOURCE *> list;
  return list;
}
std::map<HMENU, Menu> menus;
HMENU nextMenu = 1;

// One level of items; a popup's items follow it up to the one marked MF_END.
void parseLevel(const MENURESOURCE *res, int *at, std::vector<MenuItem> *out) {
  // The position is shared with the nested calls, so after a popup's items have been read this
  // level carries on behind them. For File (popup), Open, Exit (MF_END), Help, the inner call
  // takes Open and Exit and Help is read next at the outer level.
  while (*at < res->count) {
    const MENUITEMDATA &d = res->items[(*at)++];
    MenuItem item;
    item.id = d.id;
    // MF_END only shapes the list, so it is not kept in the item; the test at the end of the loop
    // reads the resource's flags instead.
    item.flags = d.flags & ~MF_END;
    item.text = d.text != nullptr ? d.text : "";
    // A leading backspace in the text asks for right alignment; it is turned into the flag and
    // must not be shown.
    if (!item.text.empty() && item.text[0] == '\b') {
      item.text.erase(0, 1);
      item.flags |= MF_RIGHTJUSTIFY;
    }
    if (d.flags & MF_POPUP)
      parseLevel(res, at, &item.children);
    out->push_back(std::move(item));
    // Tested after the children are read, so a popup that is itself the last of its level still
    // gets its items.
    if (d.flags & MF_END)
      return;
  }
}

// Searches depth first and returns the first match. Popups and separators are passed over, so
// their ids never answer for a command.
MenuItem *findItem(std::vector<MenuItem> &items, UINT id) {
  for (MenuItem &item : items) {
    if (!(item.flags & (MF_POPUP | MF_SEPARATOR)) && item.id == id)
      return &item;
    if (MenuItem *inner = findItem(item.children, id))
      return inner;
  }
  return nullptr;
}

MenuItem *findItem(HMENU menu, UINT id) {
  auto it = menus.find(menu);
  return it == menus.end() ? nullptr : findItem(it->second.bar, id);
}

void showState(MenuItem *item) {
  if (item->action == nullptr)
    return;
  bool checked = item->flags & MF_CHECKED;
  // An item is checkable only while it is checked. An unmarked item is thus a plain action that Qt
  // does not toggle on a click.
  item->action->setCheckable(checked);
  item->action->setChecked(checked);
  item->action->setEnabled(!(item->flags & (MF_GRAYED | MF_DISABLED)));
}

void buildItems(HMENU hmenu, HWND owner, std::vector<MenuItem> &items, QMenu *into) {
  for (MenuItem &item : items) {
    if (item.flags & MF_SEPARATOR) {
      item.action = into->addSeparator();
      continue;
    }
    QString text = QString::fromLatin1(item.text.c_str());
    if (item.flags & MF_POPUP) {
      QMenu *sub = into->addMenu(text);
      item.action = sub->menuAction();
      buildItems(hmenu, owner, item.children, sub);
      continue;
    }
    item.action = into->addAction(text);
    UINT id = item.id;
    // Captures the handle and id rather than the item's address, and looks the item up again at
    // each click. Restoring the mark comes before the command is posted, so the program finds the
    // state it last set.
    QObject::connect(item.action, &QAction::triggered, [hmenu, owner, id]() {
      // Qt toggles a checkable action itself; the program owns the mark.
      if (MenuItem *i = findItem(hmenu, id))
        showState(i);
      postInternal(owner, WM_COMMAND, static_cast<WPARAM>(id), 0);
    });
    showState(&item);
  }
}

// Must run when the bar goes away, or showState would reach actions that Qt has deleted.
void clearActions(std::vector<MenuItem> &items) {
  for (MenuItem &item : items) {
    item.action = nullptr;
    clearActions(item.children);
  }
}

} // namespace

QAction *menuItemAction(HMENU menu, UINT id) {
  MenuItem *item = findItem(menu, id);
  return item != nullptr ? item->action : nullptr;
}

// Measured once from a throwaway bar with one popup, then cached; 0 means not measured yet. The
// probe is a widget, so the application object has to exist first.
int menuBarHeight() {
  static int height = 0;
  if (height == 0) {
    QMenuBar probe;
    probe.addMenu("&File");
    height = probe.sizeHint().height();
  }
  return height;
}

void attachMenu(Window *w, HMENU hmenu) {
  auto it = menus.find(hmenu);
  // An unknown handle, or a menu that already has a bar, leaves the window unchanged.
  if (it == menus.end() || it->second.qbar != nullptr)
    return;
  Menu &menu = it->second;
  HWND owner = w->hwnd;
  auto *bar = new QMenuBar(w->top);
  bar->setFixedHeight(menuBarHeight());
  // Keeps the bar inside the window on platforms that would otherwise move it to a system-wide
  // one.
  bar->setNativeMenuBar(false);
  QMenuBar *right = nullptr;
  for (MenuItem &item : menu.bar) {
    QMenuBar *target = bar;
    if (item.flags & MF_RIGHTJUSTIFY) {
      // Qt right-aligns a second bar placed in the corner.
      if (right == nullptr) {
        right = new QMenuBar(bar);
        right->setNativeMenuBar(false);
        bar->setCornerWidget(right, Qt::TopRightCorner);
      }
      target = right;
    }
    QString text = QString::fromLatin1(item.text.c_str());
    if (item.flags & MF_POPUP) {
      QMenu *popup = target->addMenu(text);
      item.action = popup->menuAction();
      // Sent, not posted: the window procedure runs before the popup appears, so its changes to
      // marks and greying already show. Only popups directly on the bar do this, not nested ones.
      QObject::connect(popup, &QMenu::aboutToShow, [owner, hmenu]() { SendMessage(owner, WM_INITMENU, hmenu, 0); });
      buildItems(hmenu, owner, item.children, popup);
    } else {
      item.action = target->addAction(text);
      UINT id = item.id;
      QObject::connect(item.action, &QAction::triggered,
                       [owner, id]() { postInternal(owner, WM_COMMAND, static_cast<WPARAM>(id), 0); });
      showState(&item);
    }
  }
  // As the layout's menu bar it gets its own strip above the laid-out content.
  if (auto *column = qobject_cast<QBoxLayout *>(w->top->layout()))
    column->setMenuBar(bar);
  menu.owner = owner;
  menu.qbar = bar;
  w->menuBar = bar;
  w->menu = hmenu;
}

// Only the link to the window is cut. The menu stays in the table with its marks and greying, and
// can be attached again.
void detachMenu(Window *w) {
  auto it = menus.find(w->menu);
  if (it != menus.end()) {
    clearActions(it->second.bar);
    it->second.owner = 0;
    it->second.qbar = nullptr;
  }
  w->menuBar = nullptr; // the frame widget deletes it
  w->menu = 0;
}

} // namespace ui

using namespace ui;

// Keeps the pointer, not a copy, so the resource must outlive its use by LoadMenu.
void RegisterMenuResource(const MENURESOURCE *menu) {
  if (menu != nullptr && menu->name != nullptr)
    resources().push_back(menu);
}

HMENU LoadMenu(HINSTANCE, const char *name) {
  if (name == nullptr)
    return 0;
  for (const MENURESOURCE *res : resources()) {
    if (strcasecmp(res->name, name) != 0)
      continue;
    // Handle 0 means "no menu", so it is skipped if the counter wraps, as are handles still in
    // use.
    while (nextMenu == 0 || menus.count(nextMenu) != 0)
      nextMenu++;
    HMENU h = nextMenu++;
    Menu &menu = menus[h];
    int at = 0;
    // parseLevel returns at an MF_END, so the loop goes on until the whole resource is read;
    // top-level items after such a mark still join the bar.
    while (at < res->count)
      parseLevel(res, &at, &menu.bar);
    return h;
  }
  return 0;
}

HMENU GetMenu(HWND hwnd) {
  Window *w = find(hwnd);
  return w != nullptr ? w->menu : 0;
}

// Returns the previous mark, or 0xFFFF when the menu has no such command. Only the MF_CHECKED bit
// of the flags counts: without it the mark is removed.
UINT CheckMenuItem(HMENU menu, UINT id, UINT flags) {
  MenuItem *item = findItem(menu, id);
  if (item == nullptr)
    return 0xFFFF;
  UINT old = item->flags & MF_CHECKED;
  item->flags = (item->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  showState(item);
  return old;
}

UINT EnableMenuItem(HMENU menu, UINT id, UINT flags) {
  MenuItem *item = findItem(menu, id);
  if (item == nullptr)
    return 0xFFFF;
  UINT old = item->flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together, so flags with neither of them enable the item again.
  item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  showState(item);
  return old;
}

// The last parameter is ignored: the lookup is by command id, not by position.
UINT GetMenuState(HMENU menu, UINT id, UINT) {
  MenuItem *item = findItem(menu, id);
  if (item == nullptr)
    return 0xFFFF;
  return item->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED);
}
