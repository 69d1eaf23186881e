// CItemObject: the item's type bit, its initializer run at game start and its saved
// initializer result.
#include "scene/ItemObject.h"

#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "scene/ItemTemplate.h"
#include "schemas/PropertySchemas.h"

CItemObject::CItemObject()
{
    typeBits |= TYPE_ITEM;
}

CItemObject::~CItemObject()
{
    CTextProperty::FreeText(Forced_initializer);
    CTextProperty::FreeText(ItemInitializerResult);
}

const CPropertyList* CItemObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CItemObject);
}

bool CItemObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    const bool result = CMeshObject::GameStart(time, kind, flag);
    // The first pass of a new game; a restored item keeps the result it was saved with.
    if (kind == -3 && !flag)
    {
        if (auto* itemTemplate = dynamic_cast<CItemTemplate*>(GetTemplate()))
            itemTemplate->OnItemInit(this);
    }
    return result;
}

void CItemObject::Serialize(int32_t phase)
{
    CMeshObject::Serialize(phase);
    gChunkSaver.SerializeHeapString("iNam", &ItemInitializerResult);
}
