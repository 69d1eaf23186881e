// The variables a cutscene action's property lists name, and a variable's text: what the
// editor shows of an action.
#pragma once

#include "files/Item.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"

#include <string>
#include <vector>

namespace cutscenevariables
{
// The names of the list's own variables, in order; none for no list.
inline std::vector<std::string> OwnVariableNames(const CPropertyList* list)
{
    std::vector<std::string> names;
    for (const CPropertyDescriptor* d = list ? list->GetHead() : nullptr; d; d = d->GetNext())
        names.push_back(d->GetName());
    return names;
}

// The variable names of the item's list and its parents, root list first.
inline std::vector<std::string> VariableNames(const CItem& item)
{
    std::vector<std::string> names;
    for (const CPropertyList* list = item.GetPropertyList(); list; list = list->GetParent())
    {
        const std::vector<std::string> own = OwnVariableNames(list);
        names.insert(names.begin(), own.begin(), own.end());
    }
    return names;
}

// The named variable's text; "<missing>" when the list has no such variable.
inline std::string PrintVariable(CItem& item, const char* name)
{
    void* base = &item;
    const CPropertyDescriptor* descriptor = item.GetPropertyList()->FindProperty(name, base);
    if (descriptor == nullptr)
        return "<missing>";
    std::string text;
    descriptor->Print(base, text);
    return text;
}
} // namespace cutscenevariables
