// CGameDebugFeel: the "Game debug" group with its defaults.
#include "files/GameDebugFeel.h"

#include "files/SchemaRegistry.h"

#include <cstring>

// Sets the group's user-scope defaults, hands out its descriptor list, and upper-cases the event
// filter in place after each base refresh.
CGameDebugFeel::CGameDebugFeel() : CFeel(FEEL_SCOPE_USER, "Game debug")
{
    std::memset(Visible_statistics, '0', kVisibleStatisticsSize - 1);
}

const CPropertyList* CGameDebugFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CGameDebugFeel);
}

void CGameDebugFeel::UpdateProperties()
{
    CFeel::UpdateProperties();
    // Ends at the terminator or the field's end; only ASCII letters change, whatever the locale.
    for (size_t i = 0; i < kSelectedEventsSize && Selected_events[i] != 0; ++i)
    {
        const char c = Selected_events[i];
        if (c >= 'a' && c <= 'z')
        {
            Selected_events[i] = char(c - 'a' + 'A');
        }
    }
}
