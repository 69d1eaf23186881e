// CUserInterfaceFeel: the "User interface" group with its defaults.
#include "files/UserInterfaceFeel.h"

#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"

// Sets up the group under its fixed name in global scope, releases its three heap texts on
// destruction, and answers property queries with the list published for its class id.
CUserInterfaceFeel::CUserInterfaceFeel() : CFeel(FEEL_SCOPE_GLOBAL, "User interface") {}

CUserInterfaceFeel::~CUserInterfaceFeel()
{
    CTextProperty::FreeText(Commercial_screen_params);
    CTextProperty::FreeText(Commercial_screen_music);
    CTextProperty::FreeText(Commercial_screen_loop_music);
}

const CPropertyList* CUserInterfaceFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CUserInterfaceFeel);
}
