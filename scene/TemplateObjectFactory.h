// The common way a template makes its object: construct the object class with its
// default constructor, then bind it to the template and name it (MakeDefaultName).
#pragma once

#include "scene/BaseObject.h"

class CBaseTemplate;

template <typename T> CBaseObject* MakeTemplateObject(CBaseTemplate* objectTemplate)
{
    T* object = new T();
    object->MakeDefaultName(objectTemplate);
    return object;
}
