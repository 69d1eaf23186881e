// What the particle-emitter target and its seed writer share: one particle template the
// chunk file's resolver knows by its file name, so "tplN" finds it and "ps_1" is checked
// against its capacity.
#pragma once

#include "effects/ParticleSystemTemplate.h"
#include "files/ChunkSaver.h"

#include <cstring>

namespace fuzz
{
inline constexpr const char* kParticleTemplateFile = "sparks.particles";

class ParticleTemplateResolver : public IChunkObjectResolver
{
public:
    ParticleTemplateResolver()
    {
        particles.SetDefaults();
        std::strcpy(particles.Name, "sparks");
    }
    int32_t IdOfObject(const CBaseObject*) const override { return -1; }
    CBaseObject* TargetOfHandle(const CObjectHandle&) const override { return nullptr; }
    const char* TemplateFileName(const CBaseTemplate* templ) const override
    {
        return templ == &particles ? kParticleTemplateFile : "";
    }
    CBaseTemplate* FindTemplate(const char* fileName) const override
    {
        return std::strcmp(fileName, kParticleTemplateFile) == 0 ? const_cast<CParticleSystemTemplate*>(&particles)
                                                                  : nullptr;
    }

    CParticleSystemTemplate particles;
};
} // namespace fuzz
