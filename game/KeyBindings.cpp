// The key-binding table: its per-frame run and the command executor.
#include "game/KeyBindings.h"

#include "script/LuaSystem.h"

#include <memory>

CKeyBindings* gKeyBindings = nullptr;

namespace
{
std::unique_ptr<CKeyBindings> gKeyBindingTable;

constexpr uint8_t kBindingKeyDown = 0x80;
constexpr int32_t kBindingScanCodes = 256;
} // namespace

void CKeyBindings::CreateTable()
{
    if (gKeyBindingTable)
        return;
    gKeyBindingTable = std::make_unique<CKeyBindings>();
    gKeyBindings = gKeyBindingTable.get();
    gKeyBindings->Load();
}

void CKeyBindings::DeleteTable()
{
    gKeyBindings = nullptr;
    gKeyBindingTable.reset();
}

void CKeyBindings::Load()
{
    m_bindings.clear();
}

void CKeyBindings::Save() {}

void CKeyBindings::Add(int32_t key, const char* command)
{
    if (key < 0 || key >= kBindingScanCodes || command == nullptr)
        return;
    m_bindings.push_back(Binding{key, command});
}

void CKeyBindings::RunBindings(const uint8_t* keyState, const uint8_t* previousKeyState)
{
    if (keyState == nullptr || previousKeyState == nullptr)
        return;
    // A command may change the table; walk a copy so no binding is skipped or run twice.
    const std::vector<Binding> bindings = m_bindings;
    for (const Binding& binding : bindings)
    {
        if (binding.command.empty())
            continue;
        if ((keyState[binding.key] & kBindingKeyDown) != 0 &&
            (previousKeyState[binding.key] & kBindingKeyDown) == 0)
            ExecuteCommand(binding.command.c_str());
    }
}

int32_t CKeyBindings::ExecuteCommand(const char* line)
{
    if (line == nullptr || line[0] == '\0')
        return 0;
    gLua.DoString(line);
    return 0;
}
