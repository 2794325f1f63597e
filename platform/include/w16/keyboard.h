// KEYBOARD: the layout lookup and the virtual-key codes.
#pragma once

#include "w16/types.h"

constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_F1 = 0x70;
// The right Alt key, which is AltGr on layouts that have one.
constexpr UINT VK_RMENU = 0xA5;

// Shift, Ctrl and Alt, either side, and AltGr: keys that only change what
// the others type.
constexpr bool IsModifierVk(UINT vk) { return (vk >= VK_SHIFT && vk <= VK_MENU) || (vk >= 0xA0 && vk <= VK_RMENU); }

// Low byte: the virtual-key code of the key that types cChar (its low byte,
// Windows-1252) on the current layout; high byte: 0 plain, 1 Shift, 6 AltGr
// (reported as Ctrl+Alt), 7 Shift and AltGr.
// 0xFFFF when the layout has no key for it.
W16API UINT VkKeyScan(UINT cChar);

// What the high byte of a VkKeyScan result has held around the key: Shift
// (1, and 7 with AltGr), AltGr (6, and 7).  A serial device never means
// Ctrl or Alt, so the other states (2 to 5) give the plain key.
constexpr bool ShiftStateHasShift(BYTE bState) { return bState == 1 || bState == 7; }
constexpr bool ShiftStateHasAltGr(BYTE bState) { return bState == 6 || bState == 7; }

// The name of the keyboard layout VkKeyScan follows, as the system names it
// to the user ("German", "English (US)"), in Windows-1252, cut to cbBuf - 1
// characters; returns its length.  For messages only.
W16API int KeyboardLayoutText(LPSTR lpBuf, int cbBuf);
