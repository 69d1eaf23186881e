// The effect actions: a visualisation played at a place and the camera quake, their chunks
// and property lists, and their placement on the game clock.
#include "cutscene/CutsceneActionEffect.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneMeshAction.h"
#include "cutscene/CutsceneSchemas.h"
#include "effects/Efx3DVisualizationLibrary.h"
#include "effects/Efx3DVisualizationPlay.h"
#include "effects/SceneEffects.h"
#include "effects/ScreenEffectHost.h"
#include "effects/SpecialEffect.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "scene/Camera.h"
#include "scene/ObjectManager.h"
#include "schemas/SchemaBuilder.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

namespace
{
// The effect list item the play is started under.
constexpr const char* kEffectItemName = "Expl";
// The effect itself never runs out: its element's life ends it.
constexpr double kEndlessEffect = 2147483648.0;
// Half the edge of the box the editor shows for a visual effect.
constexpr float kEffectBoxHalfSize = 5.0f;
constexpr const char* kVisualizationEnding = ".vis";

// sin and cos of an angle in degrees; exactly 0 gives exactly (0, 1).
void SinCos(float degrees, float& s, float& c)
{
    if (degrees == 0.0f)
    {
        s = 0.0f;
        c = 1.0f;
        return;
    }
    const float radians = degrees * kDegreesToRadians;
    s = std::sin(radians);
    c = std::cos(radians);
}

// The game time of the action's start: during the player's closing update a start after
// the current frame lies Length seconds before it, so the effect is already over.
CGameTime StartGameTime(const CCutsceneAction& action)
{
    return CCutsceneMeshAction::GameTimeAt(action, action.StartTime, action.Length);
}
} // namespace

// ---- Efx3dvis -------------------------------------------------------------------------

CCutsceneActionEfx3dvis::CCutsceneActionEfx3dvis(CCutscene* cutscene) : CCutsceneAction(cutscene)
{
    // Both lengths are set together so that the working value and the saved one start out equal.
    Length = SavedLength = 5.0f;
}

CCutsceneActionEfx3dvis::~CCutsceneActionEfx3dvis()
{
    CTextProperty::FreeText(visualization);
    // StopEffect works from the effect link and does not read the name that was just freed.
    StopEffect();
}

const CPropertyList* CCutsceneActionEfx3dvis::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionEfx3dvis);
}

const char* CCutsceneActionEfx3dvis::GetTypeName() const
{
    // The name is looked up on the first call, and the static pointer serves every later one.
    static const char* const name = FindCutsceneKindName("Efx3dvis");
    return name;
}

void CCutsceneActionEfx3dvis::UpdateProperties()
{
    const size_t endingLength = std::strlen(kVisualizationEnding);
    if (visualization != nullptr)
    {
        const size_t length = std::strlen(visualization);
        // "smoke.vis" has 9 characters, so the comparison starts at index 5 and the cut leaves
        // "smoke". A bare ".vis" is kept, since cutting it would leave an empty name. One ending
        // goes per call: "a.vis.vis" becomes "a.vis".
        if (length > endingLength &&
            strcasecmp(visualization + length - endingLength, kVisualizationEnding) == 0)
            visualization[length - endingLength] = '\0';
    }
    // The base rules run last, so they see the shortened name.
    CCutsceneAction::UpdateProperties();
}

void CCutsceneActionEfx3dvis::GetBoundingBox(CBoundingBox& box) const
{
    const CVector3 half(kEffectBoxHalfSize, kEffectBoxHalfSize, kEffectBoxHalfSize);
    box.Set(Position - half, Position + half);
}

bool CCutsceneActionEfx3dvis::BuildPlayText(std::string& text) const
{
    if (visualization == nullptr || visualization[0] == '\0')
        return false;
    // The name travels inside the effect text: a name that text cannot hold is refused
    // (logged) before anything is loaded.
    if (!BuildEfx3DVisEffectText(visualization, Length, text))
        return false;
    // Both ResolveTargets and StartEffect come through here, so the library is asked again at each
    // start and a start does not depend on an earlier check.
    return gEfx3DVisualizationLibrary.LoadVisualization(visualization);
}

void CCutsceneActionEfx3dvis::ResolveTargets()
{
    std::string text;
    // The text itself is dropped; only whether it could be built and the visualization loaded
    // matters here. StartEffect builds it afresh with the Length of that moment.
    Ready = BuildPlayText(text) ? 1 : 0;
}

CCutsceneAction* CCutsceneActionEfx3dvis::Clone(CCutsceneAction* target) const
{
    target = CCutsceneAction::Clone(target);
    if (auto* effect = dynamic_cast<CCutsceneActionEfx3dvis*>(target))
    {
        // Each action frees its own text in its destructor, so the text goes through the
        // allocator; copying the pointer would have it freed twice. The running effect is not
        // handed to the copy.
        CTextProperty::AssignText(effect->visualization, visualization);
        effect->Position = Position;
        effect->Rotation = Rotation;
    }
    return target;
}

void CCutsceneActionEfx3dvis::Begin(bool alreadyOver)
{
    if (!alreadyOver)
        StartEffect();
}

int32_t CCutsceneActionEfx3dvis::Serialize(ChunkSaver& saver)
{
    CCutsceneAction::Serialize(saver);
    saver.SerializeHeapString("fXn", &visualization);
    saver.Process(ChunkSaver::OP_WHOLE, "fXp", int32_t(sizeof(Position)), &Position);
    saver.Process(ChunkSaver::OP_WHOLE, "fXr", int32_t(sizeof(Rotation)), &Rotation);
    return 0;
}

const char* CCutsceneActionEfx3dvis::PlaceFromEditor(CCamera* camera)
{
    // Without a camera Position stays as it was, and the null result still means that there is no
    // error.
    if (camera != nullptr)
        Position = camera->GetCamPosition().Xyz();
    return nullptr;
}

Matrix CCutsceneActionEfx3dvis::LocationMatrix(const CVector3& position, const CVector3& rotation)
{
    float sx, cx, sy, cy, sz, cz;
    SinCos(rotation.x, sx, cx);
    SinCos(rotation.y, sy, cy);
    SinCos(rotation.z, sz, cz);
    // The matrix is laid out for row vectors: it turns about x, then y, then z, and the last row
    // moves the result to position. For a rotation of (0, 0, 90) the first row is about (0, 1, 0),
    // so the local x axis points along y. Changing the order of the turns changes any placement
    // that uses more than one angle.
    return Matrix(cy * cz, cy * sz, -sy, 0.0f,                                   //
                  sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy, 0.0f, //
                  cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0.0f, //
                  position.x, position.y, position.z, 1.0f);
}

CSpecialEffect* CCutsceneActionEfx3dvis::GetEffect() const
{
    // The unchecked cast relies on StartEffect being the one place that attaches to the link, and
    // it attaches a CSpecialEffect or null.
    return static_cast<CSpecialEffect*>(m_effect.Get());
}

void CCutsceneActionEfx3dvis::StartEffect()
{
    // The old effect goes first, even if the new one then can't be built; in that case nothing is
    // left playing.
    StopEffect();
    std::string text;
    if (gObjectManager == nullptr || !BuildPlayText(text))
        return;
    const CGameTime now = gGlobalTimer.GetGameTime();
    // The offset carries the gap between the action's start and the present game time into the
    // effect. With a Length of 5 and a frame 0.2 seconds late, 4.8 seconds remain to be played.
    const float offset = float(StartGameTime(*this).TimeDifference(now));
    const Matrix location = LocationMatrix(Position, Rotation);
    // The lambda borrows offset, text and location by reference, so it must not be kept beyond
    // this function.
    CSpecialEffect* effect = PlayNewSpecialEffect(
        [&](CSpecialEffect& started)
        { started.StartAtLocation(kEffectItemName, kEndlessEffect, offset, text.c_str(), location); });
    // A failed start is only reported. The name can be printed without a null test because
    // BuildPlayText has already refused a null one.
    if (effect == nullptr)
        ConsolePrint(COLOR_YELLOW, "Efx3dvis: visualization %s started no effect", visualization);
    m_effect.Attach(effect);
}

void CCutsceneActionEfx3dvis::StopEffect()
{
    // The pointer is taken before the link is detached, since GetEffect returns null afterwards.
    CSpecialEffect* effect = GetEffect();
    m_effect.Detach();
    // An effect that has ended left the list and was deleted with it: the link is clear.
    CSceneEffects* effects = FindSceneEffects();
    if (effect == nullptr || effects == nullptr || !effect->IsOnSpecialEffectsList)
        return;
    effect->StopAllElements();
    // The effect leaves the list before it is deleted, or the list would keep a dangling pointer.
    effects->RemoveFromSpecialEffectsList(effect);
    delete effect;
}

void BuildCutsceneEfx3dvisSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionEfx3dvis);
    // Only the name becomes a property here; Position and Rotation reach the file through their
    // chunks in Serialize.
    SCHEMA_TEXT(builder, CCutsceneActionEfx3dvis, visualization);
}

// ---- EfxQuake -------------------------------------------------------------------------

CCutsceneActionEfxQuake::CCutsceneActionEfxQuake(CCutscene* cutscene) : CCutsceneAction(cutscene)
{
    Length = SavedLength = 1.5f;
}

// The action holds no link to its quake, so there is nothing of its own to release.
CCutsceneActionEfxQuake::~CCutsceneActionEfxQuake() = default;

const CPropertyList* CCutsceneActionEfxQuake::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionEfxQuake);
}

const char* CCutsceneActionEfxQuake::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("EfxQuake");
    return name;
}

CCutsceneAction* CCutsceneActionEfxQuake::Clone(CCutsceneAction* target) const
{
    target = CCutsceneAction::Clone(target);
    if (auto* quake = dynamic_cast<CCutsceneActionEfxQuake*>(target))
    {
        quake->xAmplitude = xAmplitude;
        quake->yAmplitude = yAmplitude;
        quake->xFreqMult = xFreqMult;
        quake->yFreqMult = yFreqMult;
    }
    return target;
}

void CCutsceneActionEfxQuake::Begin(bool alreadyOver)
{
    if (alreadyOver)
        return;
    // The quake's window is fixed by the action's start and not by the current frame: with a
    // Length of 1.5 and a frame 0.1 seconds late, 1.4 seconds of it are left.
    screeneffects::StartCameraQuake(StartGameTime(*this), Length, xAmplitude, yAmplitude, xFreqMult,
                                    yFreqMult);
}

void CCutsceneActionEfxQuake::ResetTarget()
{
    // The call names no particular quake, unlike StopEffect above, which removes just the effect
    // its action started.
    screeneffects::StopCameraQuake();
}

int32_t CCutsceneActionEfxQuake::Serialize(ChunkSaver& saver)
{
    CCutsceneAction::Serialize(saver);
    saver.Process(ChunkSaver::OP_WHOLE, "EQxa", 4, &xAmplitude);
    saver.Process(ChunkSaver::OP_WHOLE, "EQya", 4, &yAmplitude);
    saver.Process(ChunkSaver::OP_WHOLE, "EQxf", 4, &xFreqMult);
    saver.Process(ChunkSaver::OP_WHOLE, "EQyf", 4, &yFreqMult);
    return 0;
}

void BuildCutsceneEfxQuakeSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionEfxQuake);
    SCHEMA_FLOAT(builder, CCutsceneActionEfxQuake, xAmplitude);
    SCHEMA_FLOAT(builder, CCutsceneActionEfxQuake, yAmplitude);
    SCHEMA_FLOAT(builder, CCutsceneActionEfxQuake, xFreqMult);
    SCHEMA_FLOAT(builder, CCutsceneActionEfxQuake, yFreqMult);
}
