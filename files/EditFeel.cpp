// CEditFeel: the "Editor" group with its defaults and the selection mode it derives.
#include "files/EditFeel.h"

#include "files/SchemaRegistry.h"

CEditFeel* gEditFeel = nullptr;

// The 0 repeats the default of Default_selection_behaviour; change both together.
CEditFeel::CEditFeel() : CFeel(FEEL_SCOPE_USER, "Editor"), m_selectionMode(SelectionModeFor(0)) {}

const CPropertyList* CEditFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CEditFeel);
}

void CEditFeel::UpdateProperties()
{
    CFeel::UpdateProperties();
    // Derived last, because the refresh hooks run by the base may still touch the variables.
    m_selectionMode = SelectionModeFor(Default_selection_behaviour);
}

int32_t CEditFeel::SelectionModeFor(int32_t behaviour)
{
    static const int32_t kModes[] = {4, 1, 2, 17};
    // The bounds match the four entries of kModes and must follow its length.
    if (behaviour < 0 || behaviour > 3)
    {
        return -1;
    }
    return kModes[behaviour];
}
