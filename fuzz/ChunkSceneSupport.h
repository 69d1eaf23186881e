// What the chunk-reading scenes of the fuzz targets share: templates registered ready to make
// objects, objects placed under a parent with a fixed id, and whether a fix-up's destination
// lies inside an object's leading part (its base and mesh chunks' fields).
#pragma once

#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/TemplateManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzz
{
// A template of class T with its defaults, marked loaded, in the global template manager.
template <typename T> T* AddReadyTemplate(int32_t id, const char* name, const char* file)
{
    auto made = std::make_unique<T>(id, name, file);
    made->SetDefaults();
    made->SetLoaded(true);
    const int32_t at = gTemplateManager->AddTemplate(std::move(made), id);
    return static_cast<T*>(gTemplateManager->GetTemplate(at));
}

// The object named by the template of that id, under the parent, renamed and given the id.
template <typename T>
T* PlaceWithId(T* object, int32_t templateId, CBaseObject* parent, const char* name, int32_t id)
{
    object->MakeDefaultName(gTemplateManager->GetTemplate(templateId));
    parent->AddChild(object);
    object->Rename(name);
    object->SetID(id);
    return object;
}

inline bool Inside(const void* address, const void* start, size_t size)
{
    const auto* at = static_cast<const uint8_t*>(address);
    const auto* from = static_cast<const uint8_t*>(start);
    return at >= from && at < from + size;
}
} // namespace fuzz
