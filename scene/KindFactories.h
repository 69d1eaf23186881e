// The makers of object classes that live in the tiers above the world model (the weapon,
// the vehicles, the editor's dust objects). Templates make their objects through the maker
// the class's tier registered at start-up, so the scene never names those classes. Without
// a registered maker nothing is made, as if the tier were absent.
#pragma once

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
