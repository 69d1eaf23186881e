// The scene's answer to chunk files' object and template references: objects by the
// object manager's ids, templates by the template manager's file names.
#pragma once

#include "files/ChunkSaver.h"

class CSceneChunkResolver : public IChunkObjectResolver
{
public:
    int32_t IdOfObject(const CBaseObject* object) const override;
    CBaseObject* TargetOfHandle(const CObjectHandle& handle) const override;
    const char* TemplateFileName(const CBaseTemplate* templ) const override;
    CBaseTemplate* FindTemplate(const char* fileName) const override;
};

// Makes the scene's resolver the one every chunk file uses.
void InstallChunkObjectResolver();
