// CMeshObject drawing: the render pieces built from the template's batches, the distance,
// fade and destroy fades applied when they are queued, the shared animation buffer, the
// dynamic shadow, and the script methods that change the pieces' shaders and parameters.
#include "mesh/MeshObject.h"

#include "mesh/MeshEffect.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/GlobalTimer.h"
#include "files/GameDebugFeel.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/geometry/NodeHierarchy.h"
#include "render/AnimationBuffer.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/MaterialShaderDefinition.h"
#include "render/MeshDataPool.h"
#include "render/MeshMaterial.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/ViewCamera.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kVertexFormatPlain = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0;
// The tangent format adds the 16 bytes that EnsureAnimationBuffer writes after the 32 bytes of a
// plain vertex, so this flag and that copy must change together.
constexpr int32_t kVertexFormatTangents = kVertexFormatPlain | VERTEX_EXTRA16;
// These are values of the drawKind that Render switches on; other kinds appear there as plain
// numbers.
constexpr int32_t kDrawKindWire = 0;
constexpr int32_t kDrawKindSkeleton = 17;
constexpr int32_t kDrawKindLit = 21;
constexpr int32_t kShadowBlendMode = 11;
constexpr int32_t kDepthAlways = 8;
constexpr int32_t kDepthLessEqual = 4;
constexpr int32_t kCircleShadowMountPoint = 8;
constexpr float kCircleShadowSize = 10.0f;
constexpr float kCircleShadowLift = 0.2f;
constexpr uint32_t kPassFlagNoMeshes = 0x100;

double NowSeconds()
{
    return gGlobalTimer.GetGameTime().tonumber();
}

// The same pieces an index names: all of them for a negative index, none past the end.
template <typename Visit> void ForPieces(CMeshObject::PieceList& list, int32_t index, Visit visit)
{
    if (index < 0)
    {
        for (auto& piece : list)
            visit(*piece);
    }
    else if (index < int32_t(list.size()))
    {
        visit(*list[size_t(index)]);
    }
}

// A null material counts as untextured. The first character of the file name is read directly, so
// the material must return a string, empty when there is no texture.
bool IsTexturedMaterial(const CMeshMaterial* material)
{
    return material && material->GetTextureFileName()[0] != '\0';
}

CHardwareShader* StandardShader(int32_t index, bool skinning)
{
    return gHardwareShaderManager.GetStandardShader(index, skinning);
}

// The named shader when it exists and can be used, else the fallback.
CHardwareShader* NamedShaderOr(const char* name, CHardwareShader* fallback)
{
    CHardwareShader* shader = gHardwareShaderManager.GetShader(name, false, false);
    return shader && shader->IsValid() ? shader : fallback;
}

// Draws the object's shadow pieces into the projected-shadow atlas.
class MeshShadowCaster : public CShadowCaster
{
public:
    // The caster keeps a plain reference to its owner. The object owns the caster through
    // shadowCaster, so the reference stays good for the caster's whole life.
    explicit MeshShadowCaster(CMeshObject& owner) : m_owner(owner) {}
    int32_t GetShadowTextureSize() const override { return m_owner.GetShadowTextureSize(); }
    // The strength handed to AddProjector already holds the object's blend value and distance
    // fade, so withFade is false here; true would multiply them in a second time.
    void DrawShadow(int32_t, float alpha) override { m_owner.UpdateRenderAlpha(false, alpha); }
    float GetShadowGradientFactor() const override { return 1.0f; }

private:
    CMeshObject& m_owner;
};
} // namespace

Matrix CMeshObject::GetMountPosition(int32_t index, bool animateFirst)
{
    Matrix mount;
    GetMountPosition(mount, index, animateFirst);
    return mount;
}

bool CMeshObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    // Both early tests come before the base class's frustum test, so a mesh left out of the pass
    // costs no box check.
    if (uint32_t(flags) & kPassFlagNoMeshes)
        return false;
    if ((gRenderFlags & RENDER_FLAG_CHARACTERS_ONLY) && !(typeBits & TYPE_BASE_CHARACTER))
        return false;
    return CBaseObject::IsVisibleInFrustum(frustum, passKind, flags);
}

// Drops the pieces, which point into the template's buffers, batches and bone palettes. The shadow
// caster is kept, as it refers to the object alone and AcquireRenderData reuses it.
void CMeshObject::ReleaseRenderData()
{
    solidPieces.clear();
    zFillPieces.clear();
    shadowPieces.clear();
    wirePieces.clear();
    for (PieceList& list : editorPieces)
        list.clear();
    lightmapPieces.clear();
    // Zero means no vertices have been placed yet. EnsureAnimationBuffer compares against the
    // frame counter plus one, so even at counter 0 this does not pass for a current copy.
    animationBufferStamp = 0;
    animationBufferOffset = 0;
    rebuildMergedVisibility = 0;
    CBaseObject::ReleaseRenderData();
}

void CMeshObject::AcquireRenderData()
{
    // Clearing first lets this be called again without doubling the pieces. The early returns
    // below therefore leave the object with no pieces, not with old ones.
    ReleaseRenderData();
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    // A member of an optimised object is drawn by that object.
    if (meshTemplate == nullptr || Optimized == 1)
        return;
    CVertexBuffer* stream0 = meshTemplate->vertexBuffer.get();
    // A stamp of -1 says the vertices live in the template's own buffer, and EnsureAnimationBuffer
    // then has nothing to copy. Zero asks for a fresh copy in the shared buffer.
    animationBufferStamp = stream0 ? -1 : 0;
    const bool fromAnimationBuffer = stream0 == nullptr;
    if (fromAnimationBuffer)
        stream0 = gAnimationBuffer;
    const bool skinning = meshTemplate->hardwareSkinning != 0;
    // A mirrored matrix has a negative determinant and turns the triangles' winding round: a scale
    // of (-1, 1, 1) gives -1, so the flag is cleared. It is read once here, so a change of
    // mirroring needs the pieces built again.
    const bool winding = renderMatrix.Det() > 0.0f;
    dynamicAmbientMultiplier = meshTemplate->Dynamic_ambient_multiplicator;
    dynamicLightMultiplier = meshTemplate->Dynamic_light_multiplicator;
    CBoundingBox box;
    GetMyBoundingBox(box);

    ShaderDefsGroup* group = meshTemplate->FindShaderDefsGroup(activeShadersDefsGroup);
    if (group == nullptr)
        return;
    int32_t destroyedVariants = 0;
    for (const auto& batch : group->batches)
    {
        const CMeshMaterial* material = batch->GetMaterial();
        destroyedVariants += material && material->enabled == CMeshMaterial::kKindDestroyedLook ? 1 : 0;
    }
    // The cast to unsigned keeps the remainder in range even for a negative random number. With 3
    // variants and the number 7, variant 1 is chosen. With no variants the result is -1, which the
    // count from 0 below does not match.
    const int32_t chosenVariant =
        destroyedVariants > 0 ? int32_t(uint32_t(Mesh_random_number) % uint32_t(destroyedVariants)) : -1;
    int32_t variant = 0;
    // A merged object's buffers hold its members where they stand, not the template's.
    const bool pieceBoxes = mergedMembers.GetCount() == 0 && !IsOptimizationResult();

    // Shared by the solid and wire pieces. The Z-fill, shadow and editor pieces get the same
    // settings by being copied from a finished solid piece.
    auto setUp = [&](CMeshRenderPiece& piece, const CMeshMaterial* material, CPrimitiveRange* range)
    {
        piece.owner = this;
        piece.ranges = range;
        piece.stream0 = stream0;
        // The piece keeps the address of the object's matrix, so moving the object needs no
        // rebuild of its pieces.
        piece.worldMatrix = &renderMatrix;
        piece.bounds = box;
        piece.depthBias = meshTemplate->Depth_offset;
        if (fromAnimationBuffer)
        {
            // This must describe the same layout that EnsureAnimationBuffer writes, since both
            // choose it by HasSecondVertexStream.
            piece.rawFormat0 =
                uint16_t(meshTemplate->HasSecondVertexStream() ? kVertexFormatTangents : kVertexFormatPlain);
            piece.flags |= MATERIAL_STREAM0_INDIRECT;
            // The address of the offset is stored, not its value: the offset changes whenever the
            // vertices are copied to a new place, and the pieces must follow it without being
            // rebuilt.
            piece.rawLayout0 = reinterpret_cast<intptr_t>(&animationBufferOffset);
        }
        auto setFlag = [&](uint16_t bit, bool on)
        { piece.flags = on ? (piece.flags | bit) : (piece.flags & ~bit); };
        setFlag(MATERIAL_WINDING, winding);
        setFlag(MATERIAL_FOG, Fogged != 0);
        // Without a material the piece keeps its own defaults for these three flags. That happens
        // for wire pieces alone, because batches without a material are skipped below.
        if (material)
        {
            setFlag(MATERIAL_TWO_SIDED, material->twoSided != 0);
            setFlag(MATERIAL_COLOR_WRITE, material->colorWrite != 0);
            setFlag(MATERIAL_DEPTH_WRITE, material->zWrite != 0);
        }
    };

    for (const auto& batch : group->batches)
    {
        CMeshMaterial* material = batch->GetMaterial();
        if (material == nullptr)
            continue;
        uint8_t kind = material->enabled;
        bool visible = !IsHiddenMaterialKind(kind);
        // The optimiser's objects show both variants as plain surfaces.
        if (Optimized == 3 &&
            (kind == CMeshMaterial::kKindDestroyedLook || kind == CMeshMaterial::kKindIntactLook))
            kind = 2;
        // variant counts the destroyed looks in batch order, and the one whose turn equals
        // chosenVariant stays visible. Objects with Optimized == 3 had their kind changed to 2
        // just above, so no choice is made among their variants.
        if (meshTemplate->Random_destruction_shader && kind == CMeshMaterial::kKindDestroyedLook)
            visible = visible && variant++ == chosenVariant;
        if (!visible)
            continue;

        auto solid = std::make_unique<CMeshRenderPiece>();
        setUp(*solid, material, batch->GetGeometry());
        // cullBox points into the template's batch, so the template must outlive the piece. Left
        // unset, as for merged objects, it makes QueuePieces skip the box test for this piece.
        if (pieceBoxes && batch->bounds.IsValid())
            solid->cullBox = &batch->bounds;
        solid->materialKind = kind;
        solid->SetShader(batch->GetShader());
        if (const CHardwareShaderParamPackage* package = batch->GetPackage())
            package->CopyToMaterial(*solid);
        // The palette is borrowed from the batch, not copied. Its size is kept in 8 bits, so 255
        // bones is the most a piece can describe.
        solid->bonePalette = batch->GetBonePalette().empty() ? nullptr : batch->GetBonePalette().data();
        solid->boneCount = uint8_t(batch->GetBonePalette().size());
        // The lightmap coordinates come as a second stream beside the template's own vertex
        // buffer; a piece fed from the animation buffer gets none.
        if (fromAnimationBuffer == false && batch->GetShader() && batch->GetShader()->UsesLightmap())
            solid->stream1 = meshTemplate->lightmapVertexBuffer.get();
        solid->SetBlendMode(batch->blendMode, batch->alphaTest != 0);
        // The reference stays good after the move, because moving a unique_ptr hands over the
        // pointer and leaves the piece where it is. Growth of the vector is harmless for the same
        // reason.
        CMeshRenderPiece& base = *solid;
        solidPieces.push_back(std::move(solid));

        const int32_t zFill = meshTemplate->Use_Z_fill_for_blending;
        // With the setting at 1, only batches of blend mode 0 get a depth piece; at 2, blended
        // ones do too. In both cases the material itself must write depth.
        if (zFill != 0 && (batch->blendMode == 0 || zFill == 2) && material->zWrite)
        {
            auto piece = std::make_unique<CMeshRenderPiece>(base);
            const bool textured = IsTexturedMaterial(material);
            piece->SetShader(
                skinning ? NamedShaderOr(textured ? "SYS_ZFill_HWSkinTexture" : "SYS_ZFill_HWSkinNoTexture",
                                         StandardShader(textured ? 2 : 4, true))
                         : StandardShader(textured ? 2 : 4, false));
            // The piece leaves depth behind and no colour. Render queues it ahead of the solid
            // pieces, so that a half-faded object does not show its own far surfaces through its
            // near ones.
            piece->flags &= uint16_t(~(MATERIAL_COLOR_WRITE | MATERIAL_ALPHA_WRITE | MATERIAL_FOG));
            piece->depthBias = 1.0f;
            std::fill(std::begin(piece->parameters.vectors[0]), std::end(piece->parameters.vectors[0]), 1.0f);
            piece->SetBlendMode(0, false);
            zFillPieces.push_back(std::move(piece));
        }
        // Kind 2 casts no shadow here. That takes in the destroyed and intact looks of objects
        // with Optimized == 3, whose kind was changed above.
        if (meshTemplate->Dynamic_shadow != 0 && kind != 2)
        {
            auto piece = std::make_unique<CMeshRenderPiece>(base);
            const CMaterialShaderDefinition* standard = material->GetStandardShaderDefinition();
            // The texture variant is also used for a material without a texture name when its
            // standard shader definition blends.
            const bool textured = IsTexturedMaterial(material) || (standard && standard->blendMode != 0);
            CHardwareShader* fallback = StandardShader(textured ? 15 : 14, skinning);
            piece->SetShader(
                skinning ? NamedShaderOr(textured ? "SYS_Shadow_HWSkinTexture" : "SYS_Shadow_HWSkinNoTexture",
                                         fallback)
                         : fallback);
            piece->SetBlendMode(kShadowBlendMode, false);
            // Shadow pieces ignore depth when drawn, so their order against each other does not
            // hide parts of the silhouette.
            piece->depthFunc = kDepthAlways;
            piece->flags &= uint16_t(~MATERIAL_FOG);
            shadowPieces.push_back(std::move(piece));
        }
        if (gEngineMode != ENGINE_LOCAL_GAME)
        {
            // List 0 takes standard shader 2, list 1 takes 0 and list 2 takes 3. Render draws list
            // 0 for kind 3, list 1 for kind 4 and list 2 for kind 1, so the orders must stay in
            // step.
            const int32_t editorShaders[3] = {2, 0, 3};
            for (int32_t list = 0; list < 3; ++list)
            {
                auto piece = std::make_unique<CMeshRenderPiece>(base);
                piece->SetShader(StandardShader(editorShaders[list], skinning));
                editorPieces[list].push_back(std::move(piece));
            }
        }
    }

    // One wire piece per range, drawn or not.
    for (size_t r = 0; r < meshTemplate->rangeGeometry.size(); ++r)
    {
        auto piece = std::make_unique<CMeshRenderPiece>();
        // renderRanges can be shorter than rangeGeometry; the ranges past its end get no material
        // and the kind 1 below.
        const CMeshMaterial* material =
            r < meshTemplate->renderRanges.size() ? meshTemplate->renderRanges[r].material : nullptr;
        setUp(*piece, material, meshTemplate->rangeGeometry[r].get());
        // The kind is kept as the material gives it, so wire pieces of intact and destroyed looks
        // take part in the destroy fade too.
        piece->materialKind = material ? material->enabled : 1;
        piece->SetShader(skinning ? NamedShaderOr("HWSkin_Wireframe", StandardShader(4, true))
                                  : StandardShader(4, false));
        // This is the starting colour. Render overwrites it with the selection or editor colour
        // each time the wire view is drawn.
        std::copy(std::begin(meshTemplate->Wireframe_color), std::end(meshTemplate->Wireframe_color),
                  piece->parameters.vectors[0]);
        piece->SetBlendMode(0, false);
        wirePieces.push_back(std::move(piece));
    }
    if (!shadowCaster)
        shadowCaster = std::make_unique<MeshShadowCaster>(*this);
}

namespace
{
// Alpha times the fade between the template's blend distances (none when they are equal,
// for the wire view, or without a view camera).
float DistanceFade(CMeshObject& object, const CMeshTemplate& meshTemplate, int32_t drawKind)
{
    // Written as a negated comparison, the test also turns away an end that lies before the start,
    // so the span below is above zero.
    if (!(meshTemplate.Distance_blend_end > meshTemplate.Distance_blend_start) || gViewCamera == nullptr ||
        drawKind == kDrawKindWire)
        return 1.0f;
    const float d = object.GetDistanceFromCamera();
    const float span = meshTemplate.Distance_blend_end - meshTemplate.Distance_blend_start;
    // With blending from 50 to 100, a distance of 75 gives 0.5; nearer than 50 is held at 1 and
    // farther than 100 at 0.
    return std::clamp(1.0f - (d - meshTemplate.Distance_blend_start) / span, 0.0f, 1.0f);
}

// Copies the template's vertices into the frame's animation buffer once per frame.
bool EnsureAnimationBuffer(CMeshObject& object, const CMeshTemplate& meshTemplate)
{
    if (object.animationBufferStamp == -1)
        return true;
    if (gAnimationBuffer == nullptr)
        return false;
    // The added one keeps the first frame's number apart from the 0 that means nothing has been
    // copied.
    const int32_t frame = gAnimationBuffer->GetFrameCounter() + 1;
    if (object.animationBufferStamp == frame)
        return true;
    const CMeshGeometry& geometry = *const_cast<CMeshTemplate&>(meshTemplate).GetMeshData();
    const CMeshGeometryVertex* vertices = geometry.GetVertices();
    const int32_t count = geometry.GetVertexCount();
    if (vertices == nullptr)
        return false;
    const bool wide = meshTemplate.HasSecondVertexStream();
    int32_t offset = 0;
    // When no room is given, the stamp is left alone, so the next draw tries again and does not
    // trust an old offset.
    uint8_t* out = gAnimationBuffer->AllocateVertices(count, wide, &offset);
    if (out == nullptr)
        return false;
    if (wide)
    {
        for (int32_t v = 0; v < count; ++v)
        {
            // Each wide vertex is the stored vertex followed by its tangent frame at byte 32. The
            // frames are four elements apart, so vertex 2 reads from element 8.
            std::memcpy(out + v * CAnimationBuffer::kWideStride, &vertices[v], sizeof(CMeshGeometryVertex));
            std::memcpy(out + v * CAnimationBuffer::kWideStride + 32,
                        meshTemplate.tangentFrames.get() + v * 4, 16);
        }
    }
    else
    {
        // Without tangents the buffer layout is the stored layout, so one block copy is enough.
        std::memcpy(out, vertices, size_t(count) * sizeof(CMeshGeometryVertex));
    }
    // The pieces read the offset through the address saved in AcquireRenderData, so this one
    // assignment moves them all to the new copy. The stamp is set last, once the vertices are in
    // place.
    object.animationBufferOffset = offset;
    object.animationBufferStamp = frame;
    return true;
}

// With `cull`, a piece whose own box lies wholly outside the view is left out: an object's
// box holds all its pieces, so a large object in view may still have pieces out of it.
void QueuePieces(CMeshObject& object, CMeshObject::PieceList& list, float alpha, float destroyFade,
                 bool cull = false)
{
    // The negated test also turns away an alpha that is not a number.
    if (!(alpha > 0.0f))
        return;
    // The pieces' boxes are in the object's space, so the matrix takes them through the object's
    // placement into the view before the planes are tested.
    const Matrix toView = cull ? GetViewMatrix() * object.renderMatrix : Matrix::IDENTITY;
    // The pieces are lit by the light set chosen just before.
    object.lightSet = gCurrentLightSet;
    // A carried item is lit like its holder.
    const CMaterial* lighting = nullptr;
    if ((object.typeBits & TYPE_ITEM) != 0)
    {
        auto* holder = dynamic_cast<CMeshObject*>(object.belongsTo);
        // The holder must be on the visible list and have a solid piece, whose material then
        // serves as the light source for this item. Otherwise each piece is its own source.
        if (holder && holder->IsOnVisibleList && !holder->solidPieces.empty())
            lighting = holder->solidPieces.front().get();
    }
    for (auto& owned : list)
    {
        CMeshRenderPiece& piece = *owned;
        if (!piece.IsEnabled())
            continue;
        if (cull && piece.cullBox && piece.cullBox->IsValid() && !piece.cullBox->IsInFrustumPlanes(toView))
            continue;
        // The two looks cross over as the destroy fade runs, and other kinds ignore it. With alpha
        // 0.8 and a destroy fade of 0.25, intact pieces get 0.6 and destroyed ones 0.2.
        float factor = 1.0f;
        if (piece.materialKind == CMeshMaterial::kKindIntactLook)
            factor = 1.0f - destroyFade;
        else if (piece.materialKind == CMeshMaterial::kKindDestroyedLook)
            factor = destroyFade;
        const float p = alpha * factor;
        if (!(p > 0.0f))
            continue;
        piece.alpha = p;
        piece.alphaScale = p;
        // The piece points to the object's light set and does not copy it, so the set has to stay
        // in place until the queue is drawn.
        piece.lights = &object.lightSet;
        piece.source = lighting ? lighting : &piece;
        if (p < 1.0f)
        {
            // A partly faded piece needs a blend row that takes alpha into account, even if it is
            // normally opaque. A base row outside the table falls back to row 0, and shaders that
            // invert alpha have a row of their own.
            const BlendRow& row = gBlendRows[piece.baseBlendRow < kBlendRowCount ? piece.baseBlendRow : 0];
            const bool inverted = piece.GetShader() && piece.GetShader()->InvertsAlpha();
            piece.blendRow = inverted ? row.fadeRowInverted : row.fadeRow;
            if (!piece.keepsSortClass)
                piece.sortClass = SORT_CLASS_BLENDED;
        }
        else
        {
            // Pieces live on between frames, so the changes made for an earlier fade must be
            // undone once the piece is at full strength again.
            piece.blendRow = piece.baseBlendRow;
            piece.sortClass = piece.baseSortClass;
        }
        QueueMaterial(&piece);
    }
}
} // namespace

// Works out the fade, brings pose, vertices and merged geometry up to date, and then queues the
// piece list for the draw kind, followed by hit marks and the shadow. The updates must come first,
// because the queued pieces refer to them.
void CMeshObject::Render(int32_t drawKind, int32_t flags)
{
    CBaseObject::Render(drawKind, flags);
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr)
        return;
    // The fade uses the kind as passed in, before it is mapped below: kinds 2 and 5 take the
    // distance fade even when they end up as the wire view, while kind 0 does not.
    float alpha = GetBlendValue(2) * DistanceFade(*this, *meshTemplate, drawKind);
    if (!(alpha > 0.0f))
        return;
    // Kinds 2 and 5 are mixed views: the selected objects are shown as kind 1 or 4, and the rest
    // as wire. The code below sees the mapped kind.
    if (drawKind == 2)
        drawKind = IsSelected() ? 1 : 0;
    else if (drawKind == 5)
        drawKind = IsSelected() ? 4 : 0;
    Animate(true);
    // Without vertices for this frame the pieces would be drawn from an outdated offset, so
    // nothing is queued.
    if (!EnsureAnimationBuffer(*this, *meshTemplate))
    {
        ConsolePrint(COLOR_RED, "Unable to ensure valid animation buffer.");
        return;
    }
    // Destroy sets the flag on the merged object when a member changes. Waiting until the draw
    // means that several members changed in one frame cost one rebuild, and that an object out of
    // sight keeps the flag until it is next drawn.
    if (rebuildMergedVisibility)
    {
        rebuildMergedVisibility = 0;
        std::vector<MergedMeshMember> members;
        for (const MergedMember& member : mergedMembers)
            members.push_back({&member.object->renderMatrix, nullptr, member.object->Destroyed != 0});
        meshTemplate->BuildMergedObjects(members);
    }

    // Timed fades that have run out at no effect stop being fades.
    const CGameTime now = gGlobalTimer.GetGameTime();
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        BlendChannel& fade = blend[channel];
        // A fade that has run out but still has a value other than 0 stays active, because
        // switching it off would make the object jump back to its unfaded look.
        if (fade.active && now.TimeDifference(fade.start) >= fade.duration &&
            GetBlendValueAt(channel, now) == 0.0f)
            fade.active = 0;
    }

    // The boxes of the main passes, for finding objects drawn where they should not be.
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    if (debug && debug->Display_bounding_boxes && (drawKind == 11 || drawKind == kDrawKindLit))
    {
        const Vector white(1.0f, 1.0f, 1.0f, 1.0f);
        CBoundingBox renderBox;
        GetRenderBoundingBox(renderBox);
        CMeshDataPool::DrawWireBox(renderBox, white, renderMatrix, 1.0f);
        CBoundingBox cullingBox;
        GetCullingBoundingBox(cullingBox);
        // The culling box is drawn in green only when it differs from the render box, which would
        // otherwise be covered by it.
        if (std::memcmp(&cullingBox.min, &renderBox.min, sizeof(CVector3)) != 0 ||
            std::memcmp(&cullingBox.max, &renderBox.max, sizeof(CVector3)) != 0)
            CMeshDataPool::DrawWireBox(cullingBox, Vector(0.0f, 1.0f, 0.0f, 1.0f), renderMatrix, 1.0f);
        CBoundingBox globalBox;
        GetGlobalBoundingBox(globalBox);
        // This box is already in world space, hence the identity matrix in place of the object's
        // own.
        CMeshDataPool::DrawWireBox(globalBox, white, Matrix::IDENTITY, 1.0f);
    }
    // Editor views show where a selected object is and how it is turned.
    else if (drawKind != 11 && drawKind != kDrawKindLit && IsSelected())
    {
        DrawBoundingBox();
        CBoundingBox nodeBox;
        GetNodeRelativeBoundingBox(nodeBox);
        CBoundingBox ownBox;
        GetMyBoundingBox(ownBox);
        if (std::memcmp(&nodeBox.min, &ownBox.min, sizeof(CVector3)) != 0 ||
            std::memcmp(&nodeBox.max, &ownBox.max, sizeof(CVector3)) != 0)
            CMeshDataPool::DrawWireBox(nodeBox, Vector(0.0f, 1.0f, 0.0f, 1.0f), renderMatrix, 1.0f);
        DrawAxes();
    }

    const float destroyFadeValue = GetDestroyFadeValue();
    // An always-visible object is drawn whatever the view; the wire and lightmap views show
    // every piece.
    const bool cull = !IsAlwaysVisible() && drawKind != kDrawKindWire && drawKind != 6;
    // An opaque object at full alpha needs no depth pass of its own and skips this. At setting 2
    // the depth pieces are queued at full alpha too.
    if (alpha < 1.0f || meshTemplate->Use_Z_fill_for_blending == 2)
        QueuePieces(*this, zFillPieces, alpha, destroyFadeValue, cull);
    switch (drawKind)
    {
    case kDrawKindWire:
    {
        const Vector colour = IsSelected() ? Vector(1.0f, 1.0f, 1.0f, 1.0f) : GetEditorColor();
        // The colour is written on every draw because the selection can change between frames
        // without the pieces being rebuilt.
        for (auto& piece : wirePieces)
        {
            piece->parameters.vectors[0][0] = colour.x;
            piece->parameters.vectors[0][1] = colour.y;
            piece->parameters.vectors[0][2] = colour.z;
            piece->parameters.vectors[0][3] = colour.w;
        }
        QueuePieces(*this, wirePieces, alpha, destroyFadeValue);
        break;
    }
    case 1:
        // Kinds 1 and 4 choose lights before queuing, as QueuePieces copies the current set into
        // the object. Kind 3 skips this and takes the set as it stands.
        UpdateLighting(ExtraAmbient);
        QueuePieces(*this, editorPieces[2], alpha, destroyFadeValue, cull);
        break;
    case 3:
        QueuePieces(*this, editorPieces[0], alpha, destroyFadeValue, cull);
        break;
    case 4:
        UpdateLighting(ExtraAmbient);
        QueuePieces(*this, editorPieces[1], alpha, destroyFadeValue, cull);
        break;
    case 6:
        QueuePieces(*this, lightmapPieces, alpha, destroyFadeValue);
        break;
    case kDrawKindSkeleton:
        meshTemplate->GetMeshData()->DrawSkeleton(renderMatrix);
        break;
    case kDrawKindLit:
        // No lights are chosen here: the pieces use whatever light set is current when Render is
        // called.
        QueuePieces(*this, solidPieces, alpha, destroyFadeValue, cull);
        break;
    default:
        UpdateAmbient();
        // An effect can take the place of the solid pieces, but only in pass 11; other passes that
        // end up here still draw them. In pass 11 the effect is rendered either way, after the
        // pieces have been queued.
        if (!(drawKind == 11 && meshEffect && meshEffect->ReplacesObjectDrawing()))
            QueuePieces(*this, solidPieces, alpha, destroyFadeValue, cull);
        if (drawKind == 11 && meshEffect)
            meshEffect->Render();
        break;
    }
    if (meshTemplate->Allow_hit_marks && hitMarks.GetBatchCount() > 0)
    {
        // The marks lie in the object's space, drawn under its render matrix: its own box
        // places them for the depth order.
        CBoundingBox box;
        GetMyBoundingBox(box);
        hitMarks.Render(alpha, &box);
    }
    if (meshTemplate->Dynamic_shadow != 0 && drawKind != 1 && CanCastDynamicShadow())
        RenderDynamicShadow(alpha);
}

void CMeshObject::UpdateLighting(const CVector3& extraAmbient)
{
    // The selection has to come first, so that the multipliers are written into the set that was
    // just chosen.
    SelectLights(extraAmbient);
    ApplyLightingMultipliers();
}

void CMeshObject::ApplyLightingMultipliers()
{
    // The object's own set keeps them across selections; the current set is read before the
    // copy is made.
    for (CLightSet* set : {&gCurrentLightSet, &lightSet})
    {
        set->ambientMultiplier = dynamicAmbientMultiplier;
        set->lightMultiplier = dynamicLightMultiplier;
    }
}

void CMeshObject::UpdateAmbient()
{
    // A carried item or weapon is lit where its holder stands, with its own extra colour.
    CMeshObject* subject = GetAmbientSubject();
    if (subject == nullptr)
        subject = this;
    // The extra colour is this object's own, even when the lights are chosen by its holder.
    const CVector3 extra = ExtraAmbient;
    if (subject == this)
    {
        UpdateLighting(extra);
        return;
    }
    subject->UpdateLighting(extra);
    // The holder's UpdateLighting has just written the holder's multipliers into the current set;
    // this second call puts the item's own in their place before its pieces are queued.
    ApplyLightingMultipliers();
}

// Draws the shadow pieces at once through RenderMaterial and not through the queue. The shadow
// caster calls it while the shadow atlas is being drawn.
void CMeshObject::UpdateRenderAlpha(bool withFade, float factor)
{
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr)
        return;
    float v = factor;
    if (withFade)
        v *= GetBlendValue(2) * DistanceFade(*this, *meshTemplate, RENDER_PASS_GAME);
    if (!(v > 0.0f))
        return;
    for (auto& piece : shadowPieces)
    {
        // The shadow shaders take their strength from the first constant vector, so each of its
        // four parts is set to the same value.
        std::fill(std::begin(piece->parameters.vectors[0]), std::end(piece->parameters.vectors[0]), v);
        RenderMaterial(piece.get());
    }
    // At settings 3 and 4 the children are drawn into the same shadow. RenderDynamicShadow returns
    // early for such children, so their shadow is not cast twice.
    if (meshTemplate->Dynamic_shadow == 3 || meshTemplate->Dynamic_shadow == 4)
    {
        for (CBaseObject* child = objfirst; child; child = child->next)
        {
            auto* mesh = dynamic_cast<CMeshObject*>(child);
            if (mesh == nullptr || (child->typeBits & TYPE_MESH) == 0)
                continue;
            mesh->Animate(true);
            // The child gets the factor as passed in, with withFade on, so its own blend and
            // distance fades are applied on top of it.
            mesh->UpdateRenderAlpha(true, factor);
        }
    }
}

float CMeshObject::GetShadowDistanceFade(float distance) const
{
    return ShadowFadeBetween(distance, gProjectedShadowManager.tuning.shadowBlendStart,
                             gProjectedShadowManager.tuning.shadowBlendEnd);
}

float CMeshObject::ShadowFadeBetween(float distance, float start, float end)
{
    // Equal distances would divide by zero: they make a step, full shadow before the start
    // and none from it on.
    if (!(end > start))
        return distance < start ? 1.0f : 0.0f;
    // With a start of 20 and an end of 40, a distance of 25 gives 0.75.
    return std::clamp(1.0f - (distance - start) / (end - start), 0.0f, 1.0f);
}

float CMeshObject::GetShadowSetting() const
{
    return gProjectedShadowManager.tuning.maxShadowLenFactor;
}

void CMeshObject::RenderDynamicShadow(float alpha)
{
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    // Without rendering settings, projected shadows are assumed.
    const int32_t mode = rendering ? rendering->Dynamic_shadows : DYNAMIC_SHADOWS_PROJECTED;
    if (meshTemplate == nullptr || mode == DYNAMIC_SHADOWS_NONE)
        return;
    // A parent that casts draws its children's shadows with its own.
    if (auto* parent = dynamic_cast<CMeshObject*>(belongsTo))
    {
        if (const CMeshTemplate* parentTemplate = parent->GetMeshTemplate();
            parentTemplate && parentTemplate->Dynamic_shadow)
            return;
    }
    if (mode == DYNAMIC_SHADOWS_TEXTURE)
    {
        if ((physicsDoll && physicsDoll->IsActive()) || meshTemplate->Dynamic_shadow == 2 ||
            meshTemplate->Dynamic_shadow == 4)
            return;
        const Matrix mount = GetMountPosition(kCircleShadowMountPoint, true);
        // The circle is placed 0.2 above the mount point along y, and so not level with it.
        const CVector3 point(mount.m[3][0], mount.m[3][1] + kCircleShadowLift, mount.m[3][2]);
        gProjectedShadowManager.AddCircleShadow(point, kCircleShadowSize, alpha);
        return;
    }
    if (mode != DYNAMIC_SHADOWS_PROJECTED || shadowPieces.empty())
        return;

    CBoundingBox local;
    GetMyBoundingBox(local);
    CBoundingBox box;
    box.Expand(local, renderMatrix);
    // The shadow falls from the strongest light the object is lit by (a directional light
    // from far along its direction); without one, from straight above.
    const CVector3 centre = box.GetCenter();
    CVector3 light(centre.x, box.max.y + 100.0f, centre.z);
    if (lightSet.count > 0 && lightSet.lights[0] != nullptr)
    {
        const CLightSource& strongest = *lightSet.lights[0];
        if (strongest.IsDirectional())
        {
            // A directional light's position vector points towards the light.
            CVector3 towards(strongest.position[0], strongest.position[1], strongest.position[2]);
            // A zero vector has no direction, so such a light is passed over and the one from
            // above is kept.
            if (towards.length() > 1e-6f)
            {
                towards.normalize();
                // The centre is half a diagonal from the corners, so a whole diagonal plus 100
                // puts the light well outside the box. A diagonal of 3 gives a reach of 103,
                // against 1.5 to the farthest corner.
                const float reach = (box.max - box.min).length() + 100.0f;
                light = centre + towards * reach;
            }
        }
        else
        {
            light = CVector3(strongest.position[0], strongest.position[1], strongest.position[2]);
        }
    }
    // From inside the box some corners would lie behind the light, and no single projection could
    // cover them.
    if (box.IsPointInside(light))
        return;
    // Clamping the light's position to the box gives the nearest point of the box. For a box from
    // 0 to 2 on each axis and a light at (5, 1, 10) this is (2, 1, 2). It sets both the direction
    // of projection and the distance for the fade.
    const CVector3 nearest(std::clamp(light.x, box.min.x, box.max.x),
                           std::clamp(light.y, box.min.y, box.max.y),
                           std::clamp(light.z, box.min.z, box.max.z));
    CVector3 direction = nearest - light;
    // The check keeps normalize away from a vector of no length, which a light touching the box
    // would give.
    if (std::fabs(direction.x) > 1e-6f || std::fabs(direction.y) > 1e-6f || std::fabs(direction.z) > 1e-6f)
        direction.normalize();
    float fade = 1.0f;
    if (gViewCamera)
        fade = GetShadowDistanceFade((gViewCamera->GetPosition() - nearest).length());
    if (fade < 1e-6f)
        return;
    CVector3 up(0.0f, 1.0f, 0.0f);
    // When the light shines nearly straight down or up, the usual up vector is almost parallel to
    // the direction and their cross product shrinks towards zero. The object's heading is used
    // instead: at Rotation.y of 0 this is (0, 0, 1).
    if (std::fabs(direction.dot(up)) > 0.9999f)
    {
        const float angle = Rotation.y * kDegreesToRadians;
        up = CVector3(std::sin(angle), 0.0f, std::cos(angle));
    }
    CVector3 right = up.cross(direction);
    right.normalize();
    // Taking the cross product again makes up perpendicular to the other two axes; it is already
    // of unit length, since both of them are.
    up = direction.cross(right);
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    float nearPlane = FLT_MAX, farPlane = -FLT_MAX;
    for (int32_t i = 0; i < 8; ++i)
    {
        const CVector3 v = box.GetCorner(i) - light;
        const float z = v.dot(direction);
        // The direction leads to the nearest point of the box, so the corners should lie at least
        // that far along it. The test catches rounding and bad values before the divisions by z.
        if (!(z > 0.0f))
            return;
        // Dividing by the depth gives the extent at distance 1 from the light: a corner 2 to the
        // right at depth 4 counts as 0.5. The smallest and largest values bound the projection
        // tightly round the box.
        minX = std::min(minX, v.dot(right) / z);
        maxX = std::max(maxX, v.dot(right) / z);
        minY = std::min(minY, v.dot(up) / z);
        maxY = std::max(maxY, v.dot(up) / z);
        nearPlane = std::min(nearPlane, z);
        farPlane = std::max(farPlane, z);
    }
    if (nearPlane < 0.0f || farPlane < 0.0f)
        return;
    const float casterBox[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    // The projector receives a plain pointer to the caster, which this object goes on owning.
    gProjectedShadowManager.AddProjector(shadowCaster.get(), casterBox, light, light + direction, right, up,
                                         minX, minY, maxX, maxY, nearPlane, farPlane, alpha * fade);
}

// Reading the value also ends the fade: once its time is up the record is deleted, and later calls
// answer from Destroyed alone. Callers must not hold on to destroyFade across this call.
float CMeshObject::GetDestroyFadeValue()
{
    if (!destroyFade)
        return Destroyed ? 1.0f : 0.0f;
    MeshDestroyFade& fade = *destroyFade;
    // A duration of zero or less counts as finished, which also avoids the division.
    float t = fade.duration > 0.0f ? float((NowSeconds() - fade.startSeconds) / fade.duration) : 1.0f;
    // The start is stored as a float, and rounding can put it slightly after the present time.
    if (t < 0.0f)
        t = 0.0f;
    if (t >= 1.0f)
    {
        // The end value is copied out first, because the reset frees the record that fade refers
        // to.
        const float end = fade.to;
        destroyFade.reset();
        return end;
    }
    // A fade from 0 to 1 over 2 seconds gives 0.25 after half a second.
    fade.current = (1.0f - t) * fade.from + t * fade.to;
    return fade.current;
}

void CMeshObject::Destroy(float time, bool destroyed)
{
    if (time > 0.0f)
    {
        // A running fade turns back from where it has got to.
        const float current = GetDestroyFadeValue();
        // The check has to follow the call above, which deletes a fade that has just run out. A
        // new fade starts from the old state, as Destroyed is not changed until the end of this
        // method.
        if (!destroyFade)
        {
            destroyFade = std::make_unique<MeshDestroyFade>();
            destroyFade->current = Destroyed ? 1.0f : 0.0f;
        }
        else
        {
            destroyFade->current = current;
        }
        destroyFade->startSeconds = float(NowSeconds());
        destroyFade->duration = time;
        // An object repaired when its fade has reached 0.25 goes from 0.25 back to 0, and takes
        // the full new time to do so.
        destroyFade->from = destroyFade->current;
        destroyFade->to = destroyed ? 1.0f : 0.0f;
    }
    else
    {
        destroyFade.reset();
    }
    // The fade has already been aimed by this point, so a call that repeats the current state can
    // still restart its timing, but it leaves the hit marks and the merged object alone.
    if ((Destroyed != 0) == destroyed)
        return;
    hitMarks.Clear();
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    // A member is drawn as part of the merged object, so its own change would not show. The merged
    // object is flagged here and rebuilds in its next Render, by which time Destroyed below holds
    // the new state.
    if (Optimized == 1 && meshTemplate && meshTemplate->Optimizable_hierarchy == 4 && gObjectManager)
    {
        auto* optimised = dynamic_cast<CMeshObject*>(gObjectManager->FindObjectByID(Optimized_source));
        if (optimised && (optimised->typeBits & TYPE_MESH) && optimised->Optimized == 3)
            optimised->rebuildMergedVisibility = 1;
    }
    Destroyed = destroyed ? 1 : 0;
}

void CMeshObject::KillSolidShadersAndSwitchToConstantColor(const Vector& colour)
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    const bool skinning = meshTemplate && meshTemplate->hardwareSkinning;
    for (auto& piece : solidPieces)
    {
        // A piece without a shader is not given one; it only receives the colour.
        if (piece->GetShader())
        {
            piece->SetShader(StandardShader(4, skinning));
            piece->SetBlendMode(0, false);
            if (piece->GetShader())
                piece->GetShader()->ApplyDefaultsToMaterial(*piece, 8);
        }
        // The colour is written after the shader's defaults, so that they cannot replace it.
        piece->parameters.vectors[0][0] = colour.x;
        piece->parameters.vectors[0][1] = colour.y;
        piece->parameters.vectors[0][2] = colour.z;
        piece->parameters.vectors[0][3] = colour.w;
    }
}

void CMeshObject::ChangeSolidShader(const char* shaderName, int32_t pieceIndex)
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    const bool skinning = meshTemplate && meshTemplate->hardwareSkinning;
    // A null name takes the shader away from the chosen pieces. Temporary copies are in the same
    // list, so they are included when the index is negative.
    CHardwareShader* shader =
        shaderName ? gHardwareShaderManager.GetShader(shaderName, false, skinning) : nullptr;
    ForPieces(solidPieces, pieceIndex,
              [&](CMeshRenderPiece& piece)
              {
                  piece.SetShader(shader);
                  if (shader)
                      shader->ApplyDefaultsToMaterial(piece, 8);
              });
}

void CMeshObject::CreateTemporaryShaders(const char* shaderName, int32_t blendMode)
{
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    const bool skinning = meshTemplate && meshTemplate->hardwareSkinning;
    CHardwareShader* shader =
        shaderName ? gHardwareShaderManager.GetShader(shaderName, false, skinning) : nullptr;
    // The count is taken before copies are added, so the loop does not reach its own additions.
    // Indexing is needed because push_back can move the list's storage, which would break
    // iterators.
    const size_t present = solidPieces.size();
    for (size_t i = 0; i < present; ++i)
    {
        // Copies are not copied again: 3 pieces become 6 after one call and 9 after two. The
        // copies go at the end, so the indices of the original pieces do not change.
        if (solidPieces[i]->IsTemporary())
            continue;
        auto copy = std::make_unique<CMeshRenderPiece>(*solidPieces[i]);
        copy->SetShader(shader);
        copy->pieceFlags |= MESH_PIECE_TEMPORARY;
        // A copy has the same surface as the original, so it must pass where the depths are equal;
        // a test for strictly nearer would reject it.
        copy->depthFunc = kDepthLessEqual;
        copy->depthBias = -1.0f;
        if (blendMode >= 0)
            copy->SetBlendMode(blendMode, false);
        solidPieces.push_back(std::move(copy));
    }
}

void CMeshObject::DeleteTemporaryShaders()
{
    // The pieces that remain keep their order, so an index that named an original piece before the
    // copies were made still names it.
    std::erase_if(solidPieces,
                  [](const std::unique_ptr<CMeshRenderPiece>& piece) { return piece->IsTemporary(); });
}

void CMeshObject::SetShaderBlendMode(int32_t blendMode, int32_t pieceIndex)
{
    // The false argument means that a piece which used alpha testing loses it with this change.
    ForPieces(solidPieces, pieceIndex,
              [&](CMeshRenderPiece& piece) { piece.SetBlendMode(blendMode, false); });
}

void CMeshObject::SetSolidShaderFloatParameter(int32_t n, float value, int32_t pieceIndex)
{
    // A parameter number outside the block is ignored, since it would write past the end of the
    // array.
    if (n < 0 || n >= ShaderParameterBlock::kFloats)
        return;
    ForPieces(solidPieces, pieceIndex, [&](CMeshRenderPiece& piece) { piece.parameters.floats[n] = value; });
}

void CMeshObject::SetSolidShaderVectorParameter(int32_t n, const Vector& value, int32_t pieceIndex)
{
    if (n < 0 || n >= ShaderParameterBlock::kVectors)
        return;
    ForPieces(solidPieces, pieceIndex,
              [&](CMeshRenderPiece& piece)
              {
                  piece.parameters.vectors[n][0] = value.x;
                  piece.parameters.vectors[n][1] = value.y;
                  piece.parameters.vectors[n][2] = value.z;
                  piece.parameters.vectors[n][3] = value.w;
              });
}

float CMeshObject::GetSolidShaderFloatParameter(int32_t n, int32_t pieceIndex) const
{
    // Unlike in the setter, a negative piece index does not stand for the whole list here, as
    // there is no single value to return; it gives 0.
    if (n < 0 || n >= ShaderParameterBlock::kFloats || pieceIndex < 0 ||
        pieceIndex >= int32_t(solidPieces.size()))
        return 0.0f;
    return solidPieces[size_t(pieceIndex)]->parameters.floats[n];
}

Vector CMeshObject::GetSolidShaderVectorParameter(int32_t n, int32_t pieceIndex) const
{
    if (n < 0 || n >= ShaderParameterBlock::kVectors || pieceIndex < 0 ||
        pieceIndex >= int32_t(solidPieces.size()))
        return Vector(0.0f, 0.0f, 0.0f, 0.0f);
    const float* v = solidPieces[size_t(pieceIndex)]->parameters.vectors[n];
    return Vector(v[0], v[1], v[2], v[3]);
}

void CMeshObject::EnableSolidShaderByIndex(int32_t pieceIndex, bool enable)
{
    // A negative index does nothing here. The Z-fill and shadow pieces are separate copies with
    // flags of their own, so they are not switched along with the solid piece.
    if (pieceIndex < 0 || pieceIndex >= int32_t(solidPieces.size()))
        return;
    CMeshRenderPiece& piece = *solidPieces[size_t(pieceIndex)];
    piece.pieceFlags =
        enable ? (piece.pieceFlags | MESH_PIECE_ENABLED) : (piece.pieceFlags & ~MESH_PIECE_ENABLED);
}

void CMeshObject::OverwriteDynamicLightingMult(float ambientMultiplier, float lightMultiplier)
{
    // The new values reach the light sets at the next ApplyLightingMultipliers, and last until
    // AcquireRenderData reads the template's again.
    dynamicAmbientMultiplier = ambientMultiplier;
    dynamicLightMultiplier = lightMultiplier;
}

// Returns borrowed positions, with stride as the number of bytes from one to the next. They come
// from vertices the mixer has skinned, from positions skinned here, or from the template at rest.
// A null result must be handled by the caller.
const float* CMeshObject::GetCollisionPositions(int32_t& stride, bool forCollision)
{
    stride = 0;
    if (IsTotallyDisabled())
        return nullptr;
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr)
        return nullptr;
    const CMeshGeometry& geometry = *meshTemplate->GetMeshData();
    // For collision the pose counts only if the template allows it; other callers get the posed
    // shape whenever there is a mixer.
    const bool posed = !meshTemplate->IsStaticMesh() && animationMixer &&
                       (!forCollision || meshTemplate->Collision_geometry_may_be_animated);
    if (posed && !meshTemplate->hardwareSkinning && gAnimationBuffer)
    {
        Animate(true);
        // The mixer is checked again after Animate, and its vertices are used only when marked
        // valid. Otherwise control falls through to the rest positions at the end.
        if (animationMixer && animationMixer->skinnedVerticesValid && animationMixer->skinnedVertices)
        {
            stride = meshTemplate->HasSecondVertexStream() ? CAnimationBuffer::kWideStride
                                                           : CAnimationBuffer::kNarrowStride;
            return reinterpret_cast<const float*>(animationMixer->skinnedVertices);
        }
    }
    else if (posed && meshTemplate->hardwareSkinning && geometry.GetSpans() && geometry.GetInfluences())
    {
        // Skinning in hardware leaves no posed vertices to read, so the positions are worked out
        // separately. They are packed triples, hence the stride of one CVector3.
        if (const float* skinned = SkinCollisionPositions(geometry))
        {
            stride = int32_t(sizeof(CVector3));
            return skinned;
        }
    }
    // A still object, or one whose pose cannot be had: the template's own positions.
    return geometry.GetPositionArray(stride);
}

const float* CMeshObject::SkinCollisionPositions(const CMeshGeometry& geometry)
{
    if (gAnimationBuffer == nullptr)
        return nullptr;
    const int32_t frame = gAnimationBuffer->GetFrameCounter() + 1;
    // The result is reused for the rest of the frame, so repeated collision queries skin the mesh
    // once.
    if (m_collisionPositions && m_collisionPositionsFrame == frame)
        return m_collisionPositions;
    Animate(false);
    const CNodeHierarchy* pose = animationMixer ? animationMixer->GetPose() : nullptr;
    // Skinning needs a valid pose with its matrix palette. On these failures nothing is stored,
    // and the caller falls back to the rest positions.
    if (pose == nullptr || pose->GetPalette() == nullptr || !animationMixer->IsPoseValid())
        return nullptr;
    int32_t restStride = 0;
    const float* rest = geometry.GetPositionArray(restStride);
    if (rest == nullptr || geometry.GetVertexCount() <= 0)
        return nullptr;
    // The memory belongs to the animation buffer, so it is not freed here, and the cached pointer
    // is trusted only while the frame number matches.
    CVector3* out = gAnimationBuffer->AllocateCollisionPositions(geometry.GetVertexCount());
    if (out == nullptr)
        return nullptr;
    static_assert(sizeof(CVector3) == 3 * sizeof(float), "collision positions are packed triples");
    geometry.SkinPositions(reinterpret_cast<float*>(out), rest, restStride, pose->GetPalette());
    m_collisionPositions = reinterpret_cast<const float*>(out);
    m_collisionPositionsFrame = frame;
    return m_collisionPositions;
}
