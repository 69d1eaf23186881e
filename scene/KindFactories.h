// The makers of classes that live above the scene: the object classes of the tiers above
// the world model (the weapon, the vehicles, the editor's dust objects), made by name, and
// the template classes of the folders above scene/ (meshes, lights, billboards, boxes,
// paths, terrain tiles, the editor's dust), made by type word. Each folder or tier
// registers its makers at start-up, so the scene never names those classes. Without a
// registered maker nothing is made, as if its folder were absent.
#pragma once

#include <cstdint>
#include <memory>

class CBaseObject;
class CBaseTemplate;

// A new object of one class, with its default constructor; the caller binds and names it.
using ObjectMaker = CBaseObject* (*)();

// Registers (or replaces, or with null removes) the maker of an object class by its name.
void RegisterObjectMaker(const char* className, ObjectMaker maker);
// A new object of the class; null and a logged line when no maker is registered for it.
CBaseObject* MakeRegisteredObject(const char* className);

// A new object of the registered class bound to the template and named after it, as
// MakeTemplateObject makes those of the scene's own classes; null when the class has none.
CBaseObject* MakeRegisteredTemplateObject(CBaseTemplate* objectTemplate, const char* className);

// The maker of a class with a default constructor, for RegisterObjectMaker.
template <typename T> CBaseObject* MakeObjectOfClass()
{
    return new T();
}

// A new template of one class: bare (default constructed, unregistered) or constructed
// with its id, name and file as the template manager registers it. Null when the class
// has no bare form.
using TemplateMaker = std::unique_ptr<CBaseTemplate> (*)(bool bare, int32_t id, const char* name,
                                                         const char* file);
// Gives a built-in template of the class the settings its built-in name asks for (the
// wall path, the sector and battle boxes).
using BuiltInTemplateSetup = void (*)(CBaseTemplate& made, const char* builtInName);

// Registers (or replaces, or with a null maker removes) the maker of the template class of
// a type word, as the template manager reads it (without the editor bit 0x2).
void RegisterTemplateMaker(uint32_t type, TemplateMaker maker, BuiltInTemplateSetup setup = nullptr);
// A new template of the type word's registered class; null when none is registered.
std::unique_ptr<CBaseTemplate> MakeRegisteredTemplate(uint32_t type, bool bare, int32_t id, const char* name,
                                                      const char* file);
// Runs the built-in setup registered for the type word, if any.
void SetUpRegisteredBuiltInTemplate(uint32_t type, CBaseTemplate& made, const char* builtInName);

// The maker of a template class with the two constructors, for RegisterTemplateMaker.
template <typename T>
std::unique_ptr<CBaseTemplate> MakeTemplateOfClass(bool bare, int32_t id, const char* name, const char* file)
{
    if (bare)
        return std::make_unique<T>();
    return std::make_unique<T>(id, name, file);
}
