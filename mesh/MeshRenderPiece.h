// The render pieces a mesh object queues (renderer materials over its template's buffers,
// with what fading and the script shader methods need) and its timed destroy fade.
#pragma once

#include "mesh/LightSet.h"
#include "render/Material.h"
#include "render/ProjectedShadowManager.h"

#include <cstdint>

class CBaseObject;
class CBoundingBox;

// Flag bits of a piece beside the material's own.
constexpr uint8_t MESH_PIECE_ENABLED = 0x01;
constexpr uint8_t MESH_PIECE_TEMPORARY = 0x02;

class CMeshRenderPiece : public CMeshPieceMaterial
{
public:
    CMeshRenderPiece() = default;
    CMeshRenderPiece(const CMeshRenderPiece& other) = default;

    bool IsEnabled() const { return (pieceFlags & MESH_PIECE_ENABLED) != 0; }
    bool IsTemporary() const { return (pieceFlags & MESH_PIECE_TEMPORARY) != 0; }

    CBaseObject* owner = nullptr;
    // The material kind of the group the piece draws (0 to 6; CMeshMaterial::kKindDestroyedLook
    // and kKindIntactLook fade with the destroy fade).
    uint8_t materialKind = 1;
    uint8_t pieceFlags = MESH_PIECE_ENABLED;
    // The piece keeps its sort class when faded.
    uint8_t keepsSortClass = 0;
    float alpha = 1.0f;
    // The box of the piece's own vertices in the owner's space (its template batch's), so a
    // piece lying wholly outside the view is not queued while its object is; null where the
    // vertices move and only the object's box can tell.
    const CBoundingBox* cullBox = nullptr;
};

// A destroy fade running from one value to another over a time.
struct MeshDestroyFade
{
    float current = 0.0f;
    float startSeconds = 0.0f;
    float duration = 0.0f;
    float from = 0.0f;
    float to = 0.0f;
};
