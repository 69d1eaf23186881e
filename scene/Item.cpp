// CItem: the default item operations over the class's descriptor list.
#include "scene/Item.h"

#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyList.h"
#include "schemas/PropertySchemas.h"

const CPropertyList* CItem::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CItem);
}

void CItem::UpdateProperties()
{
    const CPropertyList* list = GetPropertyList();
    if (list)
        CPropertyList::RefreshAll(list, this);
}

bool CItem::SaveToFile(const char* path)
{
    const CPropertyList* list = GetPropertyList();
    COutputFile out;
    if (!out.Open(path, false))
        return false;
    const bool written = list == nullptr || list->WriteVariables(this, out);
    out.Close();
    return written;
}

bool CItem::LoadFromFile(const char* path)
{
    CInputFile in;
    if (!in.Open(path, false))
        return false;
    const CPropertyList* list = GetPropertyList();
    if (list)
        list->ReadVariables(this, in);
    in.Close();
    return true;
}
