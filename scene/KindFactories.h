// The makers of object and template classes that live in the tiers above the world model
// (characters, vehicles, weapons, the editor's dust objects). Templates make their objects,
// and the template manager its templates, through the maker their tier registered at
// start-up, so the scene never names those classes. Without a registered maker nothing is
// made, as if the tier were absent.
#pragma once

#include "scene/BaseTemplate.h"

#include <cstdint>
#include <memory>

class CBaseObject;

// A new object of one class, with its default constructor; the caller binds and names it.
using ObjectMaker = CBaseObject* (*)();
// A new template of one type word: bare (for the hierarchy optimiser) or with its id, name
// and file.
using TemplateMaker = std::unique_ptr<CBaseTemplate> (*)(bool bare, int32_t id, const char* name,
                                                         const char* file);

// Registers (or replaces, or with null removes) the maker of an object class by its name.
void RegisterObjectMaker(const char* className, ObjectMaker maker);
// A new object of the class; null and a logged line when no maker is registered for it.
CBaseObject* MakeRegisteredObject(const char* className);

// A new object of the registered class bound to the template and named after it, as
// MakeTemplateObject makes those of the scene's own classes; null when the class has none.
CBaseObject* MakeRegisteredTemplateObject(CBaseTemplate* objectTemplate, const char* className);

// Registers (or replaces, or with null removes) the maker of templates of a type word.
void RegisterTemplateMaker(uint32_t type, TemplateMaker maker);
// The registered maker of the type word; null when there is none.
TemplateMaker FindTemplateMaker(uint32_t type);

// The makers of one class, for the registers above (and the scene's own template kinds).
template <typename T> CBaseObject* MakeObjectOfClass()
{
    return new T();
}

template <typename T>
std::unique_ptr<CBaseTemplate> MakeTemplateOfClass(bool bare, int32_t id, const char* name, const char* file)
{
    if (bare)
        return std::make_unique<T>();
    return std::make_unique<T>(id, name, file);
}
