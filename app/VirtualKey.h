#pragma once

#include <Qt>
#include <cstdint>

namespace quarnel {

// Key events as the handlers see them: the Windows virtual-key code of the key and the
// modifier sum, whatever the desktop's own key codes are.

// The virtual-key code of a Qt key with Ctrl, Shift and Alt left out; both Enter keys give
// 13, keypad digits the main digits, the keypad's minus, point and slash 189, 190 and 191;
// shifted symbols give their key as on a US keyboard. 0 for a key with no code.
int32_t virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);

// 1 for Ctrl, plus 2 for Shift, plus 4 for Alt.
int32_t modifierState(Qt::KeyboardModifiers modifiers);

} // namespace quarnel
