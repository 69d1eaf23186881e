// The registered object makers: a short list filled at start-up and read whenever a template
// makes an object of a class from a tier above.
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
