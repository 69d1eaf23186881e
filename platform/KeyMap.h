// Translation of SDL key events into the engine's two key numberings: DirectInput key
// codes (positions, for the key state) and virtual-key codes (for key messages).
// Private to the platform layer.
#pragma once

#include <cstdint>

namespace platform
{

struct KeyMapping
{
    uint8_t key = 0;         // DirectInput key code; 0 when the key has none
    uint32_t virtualKey = 0; // sided virtual key (VK_LSHIFT, not VK_SHIFT); 0 when none
};

// `scancode` is an SDL_Scancode, `keycode` an SDL_Keycode (letters follow the layout).
KeyMapping MapSdlKey(int scancode, int keycode);

// VK_LSHIFT and VK_RSHIFT become VK_SHIFT, and so on: key messages carry the generic code.
uint32_t GenericVirtualKey(uint32_t sidedVirtualKey);

} // namespace platform
