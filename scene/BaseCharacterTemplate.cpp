// CBaseCharacterTemplate: defaults of the class.
#include "scene/BaseCharacterTemplate.h"

#include "scene/BaseObject.h"
#include "schemas/PropertySchemas.h"

const CPropertyList* CBaseCharacterTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBaseCharacterTemplate);
}

void CBaseCharacterTemplate::SetDefaults()
{
    CMeshTemplate::SetDefaults();
    Type |= TYPE_BASE_CHARACTER;
    Player_character = 0;
    Speech_3D_positioning = 1;
    Doll_Collides_With_Doll = 1;
}
