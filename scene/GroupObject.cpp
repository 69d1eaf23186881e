// CGroupObject: construction, its descriptor list and the display of its text.
#include "scene/GroupObject.h"

#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "render/MeshDataPool.h"
#include "render/RenderApi.h"
#include "scene/DebugText3DHost.h"

CGroupObject::CGroupObject()
{
    typeBits |= TYPE_NULL;
    displayColor = Vector(0.8f, 0.2f, 0.4f, 1.0f);
}

CGroupObject::~CGroupObject()
{
    CTextProperty::FreeText(Render_text);
}

const CPropertyList* CGroupObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CGroupObject);
}

bool CGroupObject::IsRenderable() const
{
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    return debug != nullptr && debug->Display_Null_render_names != 0 && Render_text != nullptr;
}

bool CGroupObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flag)
{
    if (passKind == RENDER_PASS_GAME)
        return IsRenderable();
    return CBaseObject::IsVisibleInFrustum(frustum, passKind, flag);
}

void CGroupObject::Render(int32_t passKind, int32_t flag)
{
    if (passKind != RENDER_PASS_GAME)
    {
        CMeshDataPool::DrawAxisCross(kAxisCrossSize, GetEditorColor(), renderMatrix);
        CBaseObject::Render(passKind, flag);
    }
    if (!IsRenderable())
        return;
    const int32_t mode = rGetMatrixMode();
    rMatrixMode(R_WORLD);
    rPushMatrix();
    rLoadMatrix(renderMatrix);
    debugtext3d::DrawDebugText3D(Render_text, kTextHeight, kTextWidthLimit);
    rPopMatrix();
    rMatrixMode(mode);
}
