// CFeel: base of every settings group. A group is an item whose variables are described
// by its class's descriptor list and saved as variables text; its name is the key its
// block carries in a settings file, and its scope decides which file it is saved to.
#pragma once

#include "files/Item.h"

#include <cstddef>
#include <cstdint>

class CFeelManager;

// Scopes of a settings group.
constexpr int32_t FEEL_SCOPE_GLOBAL = 0;
constexpr int32_t FEEL_SCOPE_USER = 1;
constexpr int32_t FEEL_SCOPE_SCENE = 2;

class CFeel : public CItem
{
public:
    // Room of the name field: 59 characters and the terminator.
    static constexpr size_t kNameSize = 60;

    // A named group joins the registry in force (gEngineGlobals.FeelManager), when there is
    // one; a longer name is cut to 59 characters. A null name leaves the name empty and the
    // group unregistered.
    CFeel(int32_t scope, const char* name);
    // Leaves its registry first, so a group deleted on its own leaves no dangling link.
    ~CFeel() override;

    const char* GetClassName() const override { return "CFeel"; }
    const CPropertyList* GetPropertyList() const override;
    // Runs every descriptor's refresh hook over the group's variables.
    void UpdateProperties() override;

    const char* GetName() const { return Name; }
    int32_t GetScope() const { return m_scope; }
    bool IsMarked() const { return m_marked; }
    CFeel* GetPrevFeel() const { return m_prev; }
    CFeel* GetNextFeel() const { return m_next; }
    // The registry holding the group; null while it holds none.
    CFeelManager* GetManager() const { return m_manager; }

    // The variable "Name".
    char Name[kNameSize];

private:
    friend class CFeelManager;

    int32_t m_scope;
    bool m_marked = false;
    CFeel* m_prev = nullptr;
    CFeel* m_next = nullptr;
    CFeelManager* m_manager = nullptr;
};
