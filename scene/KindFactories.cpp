// The registered object and template makers: two short lists filled at start-up and read
// whenever a template makes an object or the template manager a template.
#include "scene/KindFactories.h"

#include "core/Console.h"
#include "scene/BaseObject.h"

#include <string>
#include <utility>
#include <vector>

namespace
{

std::vector<std::pair<std::string, ObjectMaker>>& ObjectMakers()
{
    static std::vector<std::pair<std::string, ObjectMaker>> makers;
    return makers;
}

std::vector<std::pair<uint32_t, TemplateMaker>>& TemplateMakers()
{
    static std::vector<std::pair<uint32_t, TemplateMaker>> makers;
    return makers;
}

// Sets, replaces or (with null) removes the entry of a key.
template <typename Key, typename Maker>
void SetEntry(std::vector<std::pair<Key, Maker>>& list, const Key& key, Maker maker)
{
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (it->first != key)
            continue;
        if (maker != nullptr)
            it->second = maker;
        else
            list.erase(it);
        return;
    }
    if (maker != nullptr)
        list.emplace_back(key, maker);
}

} // namespace

void RegisterObjectMaker(const char* className, ObjectMaker maker)
{
    if (className != nullptr)
        SetEntry(ObjectMakers(), std::string(className), maker);
}

CBaseObject* MakeRegisteredObject(const char* className)
{
    if (className == nullptr)
        return nullptr;
    for (const auto& [name, maker] : ObjectMakers())
        if (name == className)
            return maker();
    ConsolePrint(COLOR_RED, "No maker of %s objects is registered", className);
    return nullptr;
}

CBaseObject* MakeRegisteredTemplateObject(CBaseTemplate* objectTemplate, const char* className)
{
    CBaseObject* object = MakeRegisteredObject(className);
    if (object != nullptr)
        object->MakeDefaultName(objectTemplate);
    return object;
}

void RegisterTemplateMaker(uint32_t type, TemplateMaker maker)
{
    SetEntry(TemplateMakers(), type, maker);
}

TemplateMaker FindTemplateMaker(uint32_t type)
{
    for (const auto& [key, maker] : TemplateMakers())
        if (key == type)
            return maker;
    return nullptr;
}
