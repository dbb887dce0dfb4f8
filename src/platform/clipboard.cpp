// The clipboard: CF_TEXT in memory blocks over Qt's clipboard, and the X
// primary selection beside it. A block set by the program belongs to the
// clipboard until replaced; a block handed out by GetClipboardData or
// GetPrimarySelectionData belongs to the layer.
#include "platform/ui_internal.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdlib>
#include <cstring>

namespace {

bool isOpen = false;
HGLOBAL ownedBlock = 0;     // set by the program
HGLOBAL readBlock = 0;      // made for GetClipboardData
HGLOBAL selectionBlock = 0; // made for GetPrimarySelectionData

void release(HGLOBAL *block) {
  if (*block != 0)
    GlobalFree(*block);
  *block = 0;
}

QByteArray blockText(HGLOBAL block) {
  auto *data = static_cast<const char *>(GlobalLock(block));
  if (data == nullptr)
    return QByteArray();
  QByteArray text(data, static_cast<qsizetype>(strnlen(data, GlobalSize(block))));
  GlobalUnlock(block);
  return text;
}

// The blocks still held when the program ends go back before the block
// table itself does.
void releaseAtExit() {
  release(&ownedBlock);
  release(&readBlock);
  release(&selectionBlock);
}

void holdBlock(HGLOBAL *slot, HGLOBAL block) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(releaseAtExit);
  }
  *slot = block;
}

// The text of the clipboard or the selection in a block of the layer's, kept
// in slot until the next read.
HGLOBAL readText(QClipboard::Mode mode, HGLOBAL *slot) {
  // Characters beyond one byte have no place in CF_TEXT.
  QByteArray text = QGuiApplication::clipboard()->text(mode).toLatin1();
  release(slot);
  holdBlock(slot, GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(text.size() + 1)));
  if (*slot == 0)
    return 0;
  auto *data = static_cast<char *>(GlobalLock(*slot));
  if (data == nullptr) {
    release(slot);
    return 0;
  }
  std::memcpy(data, text.constData(), static_cast<size_t>(text.size()));
  data[text.size()] = '\0';
  GlobalUnlock(*slot);
  return *slot;
}

bool hasText() {
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->hasText();
}

} // namespace

BOOL OpenClipboard(HWND) {
  ui::ensureApp();
  if (isOpen)
    return FALSE;
  isOpen = true;
  return TRUE;
}

BOOL CloseClipboard() {
  if (!isOpen)
    return FALSE;
  isOpen = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!isOpen)
    return FALSE;
  release(&ownedBlock);
  QGuiApplication::clipboard()->clear();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE block) {
  if (!isOpen || format != CF_TEXT || block == 0)
    return 0;
  QByteArray text = blockText(block);
  if (ownedBlock != block)
    release(&ownedBlock);
  holdBlock(&ownedBlock, block);
  QGuiApplication::clipboard()->setText(QString::fromLatin1(text));
  return block;
}

HANDLE GetClipboardData(UINT format) {
  if (!isOpen || format != CF_TEXT || !hasText())
    return 0;
  return readText(QClipboard::Clipboard, &readBlock);
}

BOOL SetPrimarySelection(const char *text) {
  ui::ensureApp();
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection() || text == nullptr)
    return FALSE;
  clipboard->setText(QString::fromLatin1(text), QClipboard::Selection);
  return TRUE;
}

HANDLE GetPrimarySelectionData() {
  ui::ensureApp();
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection())
    return 0;
  const QMimeData *data = clipboard->mimeData(QClipboard::Selection);
  if (data == nullptr || !data->hasText())
    return 0;
  return readText(QClipboard::Selection, &selectionBlock);
}

BOOL IsClipboardFormatAvailable(UINT format) {
  ui::ensureApp();
  return format == CF_TEXT && hasText() ? TRUE : FALSE;
}
