// CRenderingFeel: the "Rendering" group with its defaults and the limits its update keeps;
// what a change of it sets in motion (the full-screen effects, the effects pool, the
// lights and the terrain tiles) runs through the hooks the upper layers install.
#include "files/RenderingFeel.h"

#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"

namespace renderingfeel
{
const CRenderingFeel::Hooks* gHooks = nullptr;
} // namespace renderingfeel

void CRenderingFeel::SetHooks(const Hooks* hooks)
{
    renderingfeel::gHooks = hooks;
}

const CRenderingFeel::Hooks* CRenderingFeel::GetHooks()
{
    return renderingfeel::gHooks;
}

CRenderingFeel::CRenderingFeel() : CFeel(FEEL_SCOPE_USER, "Rendering")
{
    CTextProperty::AssignText(HLSL_user_vs_profile, "auto");
    CTextProperty::AssignText(HLSL_user_ps_profile, "auto");
}

CRenderingFeel::~CRenderingFeel()
{
    CTextProperty::FreeText(Vertex_shader_profile);
    CTextProperty::FreeText(Pixel_shader_profile);
    CTextProperty::FreeText(HLSL_user_vs_profile);
    CTextProperty::FreeText(HLSL_user_ps_profile);
}

const CPropertyList* CRenderingFeel::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CRenderingFeel);
}

void CRenderingFeel::UpdateProperties()
{
    CFeel::UpdateProperties();
    // Written so that a value that is not a number is raised as well.
    if (!(Terrain_vertices_size >= 1.0f))
    {
        Terrain_vertices_size = 1.0f;
    }
    // A negative count would size the effects pool below its own budget.
    if (Extra_thousands_of_vertices_for_effects < 0)
    {
        Extra_thousands_of_vertices_for_effects = 0;
    }
    if (renderingfeel::gHooks && renderingfeel::gHooks->applied)
    {
        renderingfeel::gHooks->applied(*this);
    }
}

void CRenderingFeel::OnPropertiesChanged(int32_t flag)
{
    if (renderingfeel::gHooks && renderingfeel::gHooks->changed)
    {
        renderingfeel::gHooks->changed(*this, flag);
    }
}
