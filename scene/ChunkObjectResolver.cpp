// The scene's chunk-file resolver: only objects the object manager knows have ids, and a
// template is found by the base name of the file it was stored by.
#include "scene/ChunkObjectResolver.h"

#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"

#include <string>

int32_t CSceneChunkResolver::IdOfObject(const CBaseObject* object) const
{
    if (!object || !gObjectManager || !gObjectManager->IsObjectPointerValid(object))
        return -1;
    return object->GetID();
}

CBaseObject* CSceneChunkResolver::TargetOfHandle(const CObjectHandle& handle) const
{
    return handle.GetTarget();
}

const char* CSceneChunkResolver::TemplateFileName(const CBaseTemplate* templ) const
{
    return templ ? templ->GetFileName() : "";
}

CBaseTemplate* CSceneChunkResolver::FindTemplate(const char* fileName) const
{
    if (!gTemplateManager || !fileName)
        return nullptr;
    // The file name is written; templates are keyed by its base name.
    const std::string key = TemplateNameOfFile(fileName);
    return gTemplateManager->GetTemplate(gTemplateManager->FindTemplateByFileName(key.c_str()));
}

void InstallChunkObjectResolver()
{
    static const CSceneChunkResolver resolver;
    ChunkSaver::SetObjectResolver(&resolver);
}
