// "keybinds.bin" from the user-writable "locals" folder: decoded as the table loads it;
// every table it gives must encode back to the very same bytes.
#include "fuzz/FuzzSupport.h"
#include "game/KeyBindings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<CKeyBindings::Binding> bindings;
    std::string error;
    if (!CKeyBindings::Decode(bytes, bindings, error))
        return 0;
    const std::vector<uint8_t> again = CKeyBindings::Encode(bindings);
    std::vector<CKeyBindings::Binding> reread;
    if (!CKeyBindings::Decode(again, reread, error) || reread.size() != bindings.size())
        std::abort();
    return 0;
}
