// CItem: the default item operations over the class's descriptor list, copying values by
// name between items, and the name-numbering rule.
#include "files/Item.h"

#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/SchemaRegistry.h"

#include <cstring>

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
    return out.Close() && written;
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

namespace ItemCopy
{
bool IsExcluded(const char* name, const char* exclusions)
{
    if (std::strcmp(name, "Name") == 0)
        return true;
    if (exclusions == nullptr)
        return false;
    const std::string quoted = std::string("'") + name + "'";
    return std::strstr(exclusions, quoted.c_str()) != nullptr;
}

struct CopyWalk
{
    CItem* destination;
    const CPropertyList* destinationList;
    const char* exclusions;
    std::string text;

    // Every value of a list (the list, then its parents) at source, into the destination
    // variable of the same name. Nested blocks are followed into their embedded objects; a
    // shader reference copies its name line, then its whole package, so the shader's
    // variables and texture names come along.
    void CopyList(const CPropertyList* list, const void* source)
    {
        for (; list; list = list->GetParent())
        {
            for (const CPropertyDescriptor* descriptor = list->GetHead(); descriptor;
                 descriptor = descriptor->GetNext())
                CopyValue(descriptor, source);
        }
    }

    void CopyValue(const CPropertyDescriptor* descriptor, const void* source)
    {
        const int32_t kind = descriptor->GetKind();
        if (kind == PROPERTY_BLOCK)
        {
            CopyList(static_cast<const CBlockProperty*>(descriptor)->GetNestedList(),
                     static_cast<const char*>(source) + descriptor->GetOffset());
            return;
        }
        if (kind == PROPERTY_GROUP || kind == PROPERTY_SEPARATOR)
            return;
        const char* name = descriptor->GetName();
        if (IsExcluded(name, exclusions))
            return;
        void* destinationBase = destination;
        const CPropertyDescriptor* target = destinationList->FindProperty(name, destinationBase);
        if (target == nullptr)
            return;
        descriptor->Print(source, text);
        target->Parse(destinationBase, text.c_str());
        if (kind == PROPERTY_SHADER && target->GetKind() == PROPERTY_SHADER)
            CShaderProperty::CopyPackage(target->GetAddress(destinationBase),
                                         static_cast<const char*>(source) + descriptor->GetOffset());
    }
};
} // namespace ItemCopy

void CItem::CopyPropertiesFrom(CItem* destination, const CItem* source, const char* exclusions)
{
    if (destination == nullptr || source == nullptr)
        return;
    const CPropertyList* destinationList = destination->GetPropertyList();
    if (destinationList == nullptr)
        return;
    ItemCopy::CopyWalk walk{destination, destinationList, exclusions, {}};
    walk.CopyList(source->GetPropertyList(), source);
}

std::string CItem::IncrementName(const char* name)
{
    if (name == nullptr)
        name = "";
    const size_t length = std::strlen(name);
    size_t digitsAt = length;
    while (digitsAt > 0 && name[digitsAt - 1] >= '0' && name[digitsAt - 1] <= '9')
        --digitsAt;
    if (digitsAt == length)
        return std::string(name) + "-0";
    if (digitsAt == 0)
        return "1";
    // Plain decimal of the run plus one; a run too long for a number keeps counting as
    // text so that the result is still a new name.
    std::string run(name + digitsAt, length - digitsAt);
    const size_t first = run.find_first_not_of('0');
    run = first == std::string::npos ? "0" : run.substr(first);
    int index = static_cast<int>(run.size()) - 1;
    while (index >= 0 && run[index] == '9')
        run[index--] = '0';
    if (index < 0)
        run.insert(run.begin(), '1');
    else
        ++run[index];
    return std::string(name, digitsAt) + run;
}
