// CScene: the root's fixed placement, selection of the tree, the background colour and
// alternative fog, and its saved block.
#include "scene/Scene.h"

#include "core/ByteOrder.h"
#include "core/GlobalTimer.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "render/RenderStates.h"
#include "scene/BaseTemplate.h"
#include "scene/DrawFilter.h"
#include "scene/ObjectsBindings.h"
#include "scene/SceneMainFeel.h"

#include <cstring>

namespace SceneRoot
{
constexpr uint32_t kDrawFilterHideScene = 0x100;

const CSceneMainFeel* SceneSettings()
{
    return gCurrentSceneFeel ? gCurrentSceneFeel : gSceneMainFeel;
}

Vector ColorOf(const float* c)
{
    return Vector(c[0], c[1], c[2], c[3]);
}

// The value of one blend channel now: inactive channels do not change the object.
float ChannelValue(const BlendChannel& channel, const CGameTime& now)
{
    if (!channel.active)
        return 1.0f;
    if (channel.duration <= 0.0f)
        return channel.target;
    float t = static_cast<float>(now.TimeDifference(channel.start)) / channel.duration;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return channel.from + (channel.target - channel.from) * t;
}
} // namespace SceneRoot

CScene::CScene()
{
    typeBits |= TYPE_SCENE;
    CTextProperty::AssignText(LUA_class, "CScene");
}

CScene::~CScene() = default;

const CPropertyList* CScene::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CScene);
}

void CScene::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CBaseObject::MakeDefaultName(newTemplate);
    SetID(0);
    std::strcpy(Name, "#SCENE#");
    Position = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    UpdateLocation(1, 1);
}

void CScene::Select(int32_t mode)
{
    const int32_t kind = mode & 7;
    const int32_t downTree = mode & SELMODE_DOWNTREE;
    if (kind == SELMODE_TOGGLE)
    {
        Select((IsSelected() ? SELMODE_UNSELECT : SELMODE_SELECT) | downTree);
        return;
    }
    if (kind != SELMODE_SELECT && kind != SELMODE_UNSELECT)
        return;
    if (kind == SELMODE_SELECT)
    {
        displayColor = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    }
    else
    {
        const float* c = objectTemplate ? objectTemplate->Wireframe_color : nullptr;
        displayColor = c ? SceneRoot::ColorOf(c) : Vector(0.0f, 0.0f, 0.0f, 1.0f);
    }
    flagByte2 &= static_cast<uint8_t>(~OBJFLAG2_SELECTED);
    if (downTree)
    {
        for (CBaseObject* child = objfirst; child; child = child->next)
            child->Select(kind | SELMODE_DOWNTREE);
    }
}

bool CScene::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t unused)
{
    if (gDrawFilter & SceneRoot::kDrawFilterHideScene)
        return false;
    return CGroupObject::IsVisibleInFrustum(frustum, passKind, unused);
}

void CScene::GetMyBoundingBox(CBoundingBox& box)
{
    box.Set(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f));
}

void CScene::StoreBlock(uint8_t* out) const
{
    uint8_t* at = out;
    *at++ = flagA;
    *at++ = flagB;
    *at++ = SkyEnabled;
    light.StoreSceneRecord(at);
    at += CLightSource::kSceneRecordSize;
    WriteLeFloat(at, fogWeight);
    for (float component : fogColor)
        WriteLeFloat(at, component);
    WriteLeFloat(at, fogStart);
    WriteLeFloat(at, fogEnd);
}

void CScene::LoadBlock(const uint8_t* in)
{
    const uint8_t* at = in;
    flagA = *at++;
    flagB = *at++;
    SkyEnabled = *at++;
    light.LoadSceneRecord(at);
    at += CLightSource::kSceneRecordSize;
    fogWeight = ReadLeFloat(at);
    for (float& component : fogColor)
        component = ReadLeFloat(at);
    fogStart = ReadLeFloat(at);
    fogEnd = ReadLeFloat(at);
}

void CScene::Serialize(int32_t phase)
{
    CGroupObject::Serialize(phase);
    uint8_t block[kBlockSize] = {};
    const bool reading = gChunkSaver.GetMode() == ChunkSaver::MODE_READ;
    if (!reading)
        StoreBlock(block);
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "blk1", kBlockSize, block);
    if (reading)
        LoadBlock(block);
}

void CScene::RestoreAfterLoad()
{
    UpdateLocation(1, 1);
    CGroupObject::RestoreAfterLoad();
}

void CScene::SetAlternativeFogParams(float weight, const Vector& color, float start, float end)
{
    fogWeight = weight;
    fogColor[0] = color.x;
    fogColor[1] = color.y;
    fogColor[2] = color.z;
    fogStart = start;
    fogEnd = end;
}

float CScene::GetBlendValue() const
{
    const CGameTime now = gGlobalTimer.GetGameTime();
    return SceneRoot::ChannelValue(blend[0], now) * SceneRoot::ChannelValue(blend[1], now);
}

void CScene::GetBackgroundColor(Vector& result) const
{
    const CSceneMainFeel* settings = SceneRoot::SceneSettings();
    const Vector p =
        settings ? SceneRoot::ColorOf(settings->Background_color) : Vector(0.0f, 0.0f, 0.0f, 1.0f);
    const Vector q = settings ? SceneRoot::ColorOf(settings->Alternative_background_color)
                              : Vector(0.0f, 0.0f, 0.0f, 1.0f);
    const float a = GetBlendValue();
    result = Vector(a * p.x + (1.0f - a) * q.x, a * p.y + (1.0f - a) * q.y, a * p.z + (1.0f - a) * q.z,
                    a * p.w + (1.0f - a) * q.w);
}

void CScene::ComputeFog(Vector& color, float& start, float& end) const
{
    const CSceneMainFeel* settings = SceneRoot::SceneSettings();
    const Vector global = settings ? SceneRoot::ColorOf(settings->Fog_color) : Vector(0.0f, 0.0f, 0.0f, 1.0f);
    const float globalStart = settings ? settings->Linear_fog_start : 0.0f;
    const float globalEnd = settings ? settings->Linear_fog_end : 0.0f;
    const float w = fogWeight;
    // Written as two products so that a weight of exactly 0 or 1 gives one side exactly.
    color = Vector(w * fogColor[0] + (1.0f - w) * global.x, w * fogColor[1] + (1.0f - w) * global.y,
                   w * fogColor[2] + (1.0f - w) * global.z, w * 1.0f + (1.0f - w) * global.w);
    start = w * fogStart + (1.0f - w) * globalStart;
    end = w * fogEnd + (1.0f - w) * globalEnd;
}

void CScene::ApplyFog() const
{
    Vector color;
    float start = 0.0f;
    float end = 0.0f;
    ComputeFog(color, start, end);
    const CSceneMainFeel* settings = SceneRoot::SceneSettings();
    SetFog(settings ? settings->Fog_mode : 0, color, start, end, 0.0f);
}
