// The "mesh" element: a mesh template chosen from up to 16 candidates, placed at the
// element with its own rotation, animated by one of the template's slots and lit from the
// scene light-grid cells its box covers.
#include "effects/EffectElementKinds.h"

#include "core/Console.h"
#include "effects/CombatEffect.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/NodeHierarchy.h"
#include "scene/BaseObject.h"
#include "scene/TemplateManager.h"
#include "world/LightSelection.h"
#include "world/Terrain.h"

#include <cmath>
#include <cstdlib>

// Turns a parsed list of template names into one posed and lit mesh. ParseParameters collects the
// names, then MakeVisualisation resolves one of them, stores it in m_template and builds
// m_instance from its geometry. Draw needs both and returns early without them, so parsing has to
// come first. Draw submits no geometry itself: it leaves its results in Placement, AnimationTime
// and Lights.
CMeshEffectElement::CMeshEffectElement() = default;
CMeshEffectElement::~CMeshEffectElement() = default;

// The static cast relies on MakeVisualisation, which stores a pointer in m_template only after a
// dynamic_cast to CMeshTemplate has succeeded.
CMeshTemplate* CMeshEffectElement::GetMeshTemplate() const
{
    return static_cast<CMeshTemplate*>(m_template.Get());
}

void CMeshEffectElement::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    float life = -1.0f;
    bool useSourceMesh = false;
    std::string animationName;
    ParseKindParameters(*this, effect, params,
                        [&](CEffectParams& p)
                        {
                            std::string name;
                            if (ReadEffectQuotedString(p, "name", name))
                            {
                                // A name beyond the limit is dropped but still counts as taken, so
                                // the word is not passed on to the readers below.
                                if (int32_t(m_candidates.size()) < kMaxCandidates)
                                    m_candidates.push_back(name.substr(0, kCandidateLength));
                                return true;
                            }
                            return ReadEffectFloat3(p, "rotation", Rotation) ||
                                   ReadEffectFloat(p, "life", life) ||
                                   ReadEffectColor(p, "color", Color, true, true) ||
                                   ReadEffectQuotedString(p, "anim", animationName) ||
                                   ReadEffectBool(p, "anim-loop", AnimationLoop) ||
                                   ReadEffectBool(p, "useSourceMesh", useSourceMesh);
                        });
    EndAfterLife(*this, life);
    CBaseObject* source = effect != nullptr ? effect->GetSource() : nullptr;
    // Runs after all words are read, so useSourceMesh wins wherever it stands in the text: assign
    // replaces the named candidates with the source's template name alone.
    if (useSourceMesh && source != nullptr && source->GetTemplate() != nullptr)
        m_candidates.assign(1, source->GetTemplate()->GetTemplateName().substr(0, kCandidateLength));
    // MakeVisualisation indexes with size() - 1, which would wrap round on an empty list.
    if (!m_candidates.empty())
        MakeVisualisation(animationName.c_str());
}

// Precondition: m_candidates is not empty and animationName is not null. Each early return comes
// before m_template and m_instance are set, so a failed lookup adds no visual.
void CMeshEffectElement::MakeVisualisation(const char* animationName)
{
    const size_t pick = size_t(int64_t(std::rand()) * int64_t(m_candidates.size()) / 32768);
    const std::string& name = m_candidates[pick < m_candidates.size() ? pick : m_candidates.size() - 1];
    if (gTemplateManager == nullptr || !AcceptEffectResourceName(name.c_str(), "template"))
        return;
    const int32_t id = gTemplateManager->FindTemplateByFileName(name.c_str());
    if (id < 0)
    {
        ConsolePrint(COLOR_RED, "Warning! Couldn't make mesh visualization based on template '%s'",
                     name.c_str());
        return;
    }
    CBaseTemplate* found = gTemplateManager->GetTemplate(id);
    if (found == nullptr)
    {
        ConsolePrint(COLOR_RED, "Effect contains reference to nonexistent template %s", name.c_str());
        return;
    }
    auto* meshTemplate = dynamic_cast<CMeshTemplate*>(found);
    if ((found->GetType() & TYPE_MESH) == 0 || meshTemplate == nullptr)
        return;
    m_template.Set(meshTemplate);
    // An empty name leaves AnimationIndex as it was. The index found here is not checked, so its
    // users ask HasAnimationSlot first.
    if (animationName[0] != '\0')
        AnimationIndex = meshTemplate->FindAnimationSlot(animationName, false);
    const CMeshGeometry* geometry = meshTemplate->GetMeshData();
    // A geometry without nodes still gets a hierarchy of one node.
    const int32_t nodes = geometry->GetNodeCount() > 0 ? geometry->GetNodeCount() : 1;
    m_instance = std::make_unique<CNodeHierarchy>(nodes, geometry->GetUpperBodyNode(),
                                                  geometry->GetLowerBodyNode(), nodes);
}

// Prefers the box of the chosen animation slot, then the geometry's box, then the base element's.
// An invalid box falls through to the next choice.
CBoundingBox CMeshEffectElement::GetLocalBoundingBox()
{
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr)
        return CEffectElement::GetLocalBoundingBox();
    if (meshTemplate->HasAnimationSlot(AnimationIndex))
    {
        const CAnimationSlot* slot = meshTemplate->GetAnimationSlots()[AnimationIndex];
        const CBoundingBox box(CVector3(slot->box[0], slot->box[1], slot->box[2]),
                               CVector3(slot->box[3], slot->box[4], slot->box[5]));
        if (box.IsValid())
            return box;
    }
    const CBoundingBox& box = meshTemplate->GetMeshData()->GetBoundingBox();
    // A template without geometry yet has no box: the element's own stands in.
    return box.IsValid() ? box : CEffectElement::GetLocalBoundingBox();
}

void CMeshEffectElement::Draw(float fade)
{
    (void)fade;
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr || m_instance == nullptr)
        return;
    // Rotation is the first factor, so it turns the mesh in the element's own frame. The box below
    // is expanded with Placement, so this has to be done first.
    Placement.Mult(EffectRotation(Rotation), GetMatrix());

    if (meshTemplate->HasAnimationSlot(AnimationIndex))
    {
        const CAnimationClip* clip = meshTemplate->GetSlotClip(AnimationIndex);
        const float length = clip != nullptr ? clip->length : 0.0f;
        AnimationTime += FrameTime;
        // With a length of 2.0, a time of 2.3 becomes 0.3 when looping and stays at 2.0 otherwise.
        // The test for a positive length keeps fmod from dividing by zero when there is no clip.
        if (length > 0.0f && AnimationTime > length)
            AnimationTime = AnimationLoop ? std::fmod(AnimationTime, length) : length;
    }

    CBoundingBox box;
    box.Expand(GetLocalBoundingBox(), Placement);
    if (!box.IsValid())
        return;
    int32_t cells[4];
    // The cell range comes from the x and z extents of the placed box; its height plays no part in
    // the choice.
    CTerrain::ComputeRange(box.min.x, box.max.x, box.min.z, box.max.z, cells);
    CLightSelection selection;
    selection.SetAmbient(gSceneLighting.dynamicAmbient);
    selection.SelectLightsInCells(box.GetCenter(), cells[0], cells[1], cells[2], cells[3]);
    Lights = gCurrentLightSet;
}

// After this GetMeshTemplate finds nothing, so Draw returns at once and GetLocalBoundingBox falls
// back to the base box.
void CMeshEffectElement::Destroy(CCombatEffect* effect)
{
    m_instance.reset();
    m_template.Set(nullptr);
    CEffectElement::Destroy(effect);
}
