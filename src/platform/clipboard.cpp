// The clipboard: CF_TEXT in memory blocks over Qt's clipboard. A block set
// by the program belongs to the clipboard until replaced; a block handed
// out by GetClipboardData belongs to the layer.
#include "platform/ui_internal.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdlib>
#include <cstring>

namespace {

bool isOpen = false;
HGLOBAL ownedBlock = 0; // set by the program
HGLOBAL readBlock = 0;  // made for GetClipboardData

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
}

void holdBlock(HGLOBAL *slot, HGLOBAL block) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(releaseAtExit);
  }
  *slot = block;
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
  // Characters beyond one byte have no place in CF_TEXT.
  QByteArray text = QGuiApplication::clipboard()->text().toLatin1();
  release(&readBlock);
  holdBlock(&readBlock, GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(text.size() + 1)));
  if (readBlock == 0)
    return 0;
  auto *data = static_cast<char *>(GlobalLock(readBlock));
  if (data == nullptr) {
    release(&readBlock);
    return 0;
  }
  std::memcpy(data, text.constData(), static_cast<size_t>(text.size()));
  data[text.size()] = '\0';
  GlobalUnlock(readBlock);
  return readBlock;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  ui::ensureApp();
  return format == CF_TEXT && hasText() ? TRUE : FALSE;
}
