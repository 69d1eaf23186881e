// The registered object and template makers: short lists filled at start-up and read
// whenever a template makes an object, or the template manager a template, of a class
// from above.
#include "scene/KindFactories.h"

#include "core/Console.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"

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

struct TemplateMakerEntry
{
    uint32_t type;
    TemplateMaker maker;
    BuiltInTemplateSetup setup;
};

std::vector<TemplateMakerEntry>& TemplateMakers()
{
    static std::vector<TemplateMakerEntry> makers;
    return makers;
}

const TemplateMakerEntry* FindTemplateMaker(uint32_t type)
{
    for (const TemplateMakerEntry& entry : TemplateMakers())
        if (entry.type == type)
            return &entry;
    return nullptr;
}

} // namespace

void RegisterObjectMaker(const char* className, ObjectMaker maker)
{
    if (className == nullptr)
        return;
    auto& makers = ObjectMakers();
    for (auto it = makers.begin(); it != makers.end(); ++it)
    {
        if (it->first != className)
            continue;
        if (maker != nullptr)
            it->second = maker;
        else
            makers.erase(it);
        return;
    }
    if (maker != nullptr)
        makers.emplace_back(className, maker);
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

void RegisterTemplateMaker(uint32_t type, TemplateMaker maker, BuiltInTemplateSetup setup)
{
    auto& makers = TemplateMakers();
    for (auto it = makers.begin(); it != makers.end(); ++it)
    {
        if (it->type != type)
            continue;
        if (maker != nullptr)
            *it = {type, maker, setup};
        else
            makers.erase(it);
        return;
    }
    if (maker != nullptr)
        makers.push_back({type, maker, setup});
}

std::unique_ptr<CBaseTemplate> MakeRegisteredTemplate(uint32_t type, bool bare, int32_t id, const char* name,
                                                      const char* file)
{
    const TemplateMakerEntry* entry = FindTemplateMaker(type);
    return entry != nullptr ? entry->maker(bare, id, name, file) : nullptr;
}

void SetUpRegisteredBuiltInTemplate(uint32_t type, CBaseTemplate& made, const char* builtInName)
{
    const TemplateMakerEntry* entry = FindTemplateMaker(type);
    if (entry != nullptr && entry->setup != nullptr)
        entry->setup(made, builtInName);
}
