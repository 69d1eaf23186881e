// The "efx3dvis" kind of the effect lists: a play of a loaded visualisation, owning copies of
// its elements, placed with the element's matrix and drawn with the effect's fade.
#include "effects/Efx3DVisualizationPlay.h"

#include "core/Console.h"
#include "effects/EffectElementKinds.h"

#include <cstdio>
#include <cstring>

CEffectElement* MakeEfx3DVisElement()
{
    return nullptr;
}

void LoadEfx3DVisEffectResources(const char*) {}

bool BuildEfx3DVisEffectText(const char* name, float life, std::string& out)
{
    if (name == nullptr || std::strpbrk(name, "\"#") != nullptr)
    {
        ConsolePrint(COLOR_RED, "Efx3dvis: refused visualization name %s", name ? name : "(null)");
        return false;
    }
    static constexpr const char* kFormat = "#Expl(efx3dvis) name=\"%s\" life=%f";
    const int length = std::snprintf(nullptr, 0, kFormat, name, double(life));
    if (length < 0)
        return false;
    std::string text(size_t(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), kFormat, name, double(life));
    text.resize(size_t(length));
    out = std::move(text);
    return true;
}
