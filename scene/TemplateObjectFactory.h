// The common way a template makes its object: construct the object class with its
// default constructor, then bind it to the template and name it (MakeDefaultName); and
// the walk over the scene's objects of one template and class.
#pragma once

#include "scene/BaseObject.h"
#include "scene/SceneIterator.h"

class CBaseTemplate;

template <typename T> CBaseObject* MakeTemplateObject(CBaseTemplate* objectTemplate)
{
    T* object = new T();
    object->MakeDefaultName(objectTemplate);
    return object;
}

// Calls visit(T&) for every object of the scene bound to the template that is a T.
template <typename T, typename Visit>
void ForEachObjectOfTemplate(const CBaseTemplate* objectTemplate, Visit visit)
{
    CSceneIterator walk(CSceneIterator::kWalkAll);
    while (CBaseObject* object = walk.Next())
        if (object->GetTemplate() == objectTemplate)
            if (auto* typed = dynamic_cast<T*>(object))
                visit(*typed);
}
