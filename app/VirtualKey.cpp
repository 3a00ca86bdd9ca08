/*
 * Translates Qt's key and modifier values into Windows key codes and a small modifier sum, without
 * keeping any state. virtualKeyCode tries the cheapest rule first: ranges that can be computed,
 * then the two keypad operators with codes of their own, then a linear search of keyCodes, and 0
 * when nothing matches.
 */
#include "VirtualKey.h"

namespace quarnel {

namespace {

struct KeyCode {
    int qtKey;
    int32_t code;
};

// Several Qt keys may share a code, as Tab and Backtab share 9, but no Qt key is listed twice, so
// the order of the rows does not matter.
constexpr KeyCode keyCodes[] = {
    {Qt::Key_Backspace, 8},
    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 9},
    {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},
    {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16},
    {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},
    {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},
    {Qt::Key_Print, 44},
    {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},
    {Qt::Key_Meta, 91},
    {Qt::Key_Menu, 93},
    {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
    // The shifted digits of a US keyboard are their digit keys.
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
    // The punctuation keys (VK_OEM_*), each with its shifted symbol.
    {Qt::Key_Semicolon, 186},
    {Qt::Key_Colon, 186},
    {Qt::Key_Equal, 187},
    {Qt::Key_Plus, 187},
    {Qt::Key_Comma, 188},
    {Qt::Key_Less, 188},
    {Qt::Key_Minus, 189},
    {Qt::Key_Underscore, 189},
    {Qt::Key_Period, 190},
    {Qt::Key_Greater, 190},
    {Qt::Key_Slash, 191},
    {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192},
    {Qt::Key_AsciiTilde, 192},
    {Qt::Key_BracketLeft, 219},
    {Qt::Key_BraceLeft, 219},
    {Qt::Key_Backslash, 220},
    {Qt::Key_Bar, 220},
    {Qt::Key_BracketRight, 221},
    {Qt::Key_BraceRight, 221},
    {Qt::Key_Apostrophe, 222},
    {Qt::Key_QuoteDbl, 222},
};

} // namespace

int32_t virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers) {
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) {
        // Qt numbers these keys by their ASCII codes, which are the virtual-key codes too: Key_A
        // is 65 in both.
        return qtKey;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        // Both numberings run without gaps, so F5 gives 112 + 4 = 116 and F24 gives 135.
        return 112 + (qtKey - Qt::Key_F1);
    }
    // The keypad's own operators; its digits, minus, point and slash fall through to the main
    // keys' codes.
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        // Has to come before the table, which would take this key for Shift+8 and give '8' (56),
        // and the keypad's plus for the main one, 187.
        if (qtKey == Qt::Key_Asterisk) {
            return 106;
        }
        if (qtKey == Qt::Key_Plus) {
            return 107;
        }
    }
    for (const KeyCode& k : keyCodes) {
        if (k.qtKey == qtKey) {
            return k.code;
        }
    }
    return 0;
}

// Each modifier has its own bit, so sums stay distinct: Ctrl+Alt gives 1 + 4 = 5. Other modifiers,
// such as Meta or the keypad flag, add nothing.
int32_t modifierState(Qt::KeyboardModifiers modifiers) {
    int32_t state = 0;
    if (modifiers.testFlag(Qt::ControlModifier)) {
        state += 1;
    }
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        state += 2;
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        state += 4;
    }
    return state;
}

} // namespace quarnel
