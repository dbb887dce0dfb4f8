// Key state for the screen window's Shift+Insert and Ctrl+Insert.
#include "platform/platform.h"

#include <QGuiApplication>

int16_t GetKeyState(int vk) {
  Qt::KeyboardModifier modifier;
  switch (vk) {
  case VK_SHIFT:
    modifier = Qt::ShiftModifier;
    break;
  case VK_CONTROL:
    modifier = Qt::ControlModifier;
    break;
  case VK_MENU:
    modifier = Qt::AltModifier;
    break;
  default:
    return 0;
  }
  return (QGuiApplication::keyboardModifiers() & modifier) ? static_cast<int16_t>(0x8000) : 0;
}
