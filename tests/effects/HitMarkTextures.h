// What laying hit marks needs in tests that have no texture manager of their own: one with
// the system entries registered (their pictures may be missing; marks then draw with the
// dummy), installed while the scope lives. With a manager already installed nothing changes.
// Also the marks most tests lay: a flat one on the ground seen from above.
#pragma once

#include "core/Vector.h"
#include "mesh/HitMarkList.h"
#include "render/TextureManager.h"

#include <memory>

class ScopedHitMarkTextures
{
public:
    ScopedHitMarkTextures()
    {
        m_saved = gTextureManager;
        if (m_saved != nullptr)
            return;
        m_own = std::make_unique<CTextureManager>();
        gTextureManager = m_own.get();
        m_own->RegisterSystemTextures();
    }
    ~ScopedHitMarkTextures()
    {
        if (!m_own)
            return;
        m_own->Shutdown();
        gTextureManager = m_saved;
    }
    ScopedHitMarkTextures(const ScopedHitMarkTextures&) = delete;
    ScopedHitMarkTextures& operator=(const ScopedHitMarkTextures&) = delete;

private:
    CTextureManager* m_saved = nullptr;
    std::unique_ptr<CTextureManager> m_own;
};

// A mark of the size shot straight down onto the terrain at (x, height, z), shown at once.
inline void LayGroundMark(CHitMarkList& list, float x, float height, float z, float size,
                          const char* texture = "mark")
{
    list.AddTerrainHitMark(nullptr, CVector3(x, height, z), CVector3(0.0f, 1.0f, 0.0f),
                           CVector3(0.0f, -1.0f, 0.0f), size, texture, 1, 1, 0.0f);
}
