// DrawDebugText3D: each character is drawn by the system font (FreeType glyph textures)
// under a world transform that maps its pixel cell onto the character's place in the scene.
#include "ui/DebugText3D.h"

#include "platform/RenderDevice.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "ui/FontManager.h"

int32_t CountDebugText3DCharacters(const char* text, float height, float widthLimit)
{
    if (text == nullptr || !(height > 0.0f))
        return 0;
    const float advance = kDebugText3DAdvance * height;
    int32_t count = 0;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (static_cast<float>(count) * advance > widthLimit)
            break;
        ++count;
    }
    return count;
}

void DrawDebugText3D(const char* text, float x, float y, float z, float height, float widthLimit,
                     const Vector& colour)
{
    const int32_t count = CountDebugText3DCharacters(text, height, widthLimit);
    if (count == 0 || gFontManager == nullptr)
        return;
    const std::unique_ptr<qeuiFont>* slot = gFontManager->FindFont("system");
    qeuiFont* font = slot != nullptr ? slot->get() : nullptr;
    if (font == nullptr || font->GetLineHeight() <= 0)
        return;
    // Font pixels run right and down; the scene's characters stand upright along y.
    const float scale = height / static_cast<float>(font->GetLineHeight());
    const float advance = kDebugText3DAdvance * height;
    // The glyphs face the viewer from either side of the text's plane.
    platform::RenderDevice* device = GetRenderStateDevice();
    const uint32_t cull = device != nullptr ? device->GetRenderState(platform::RenderState::CullMode) : 0;
    if (device != nullptr)
        device->SetRenderState(platform::RenderState::CullMode, uint32_t(platform::RenderCull::None));
    const int32_t mode = rGetMatrixMode();
    rMatrixMode(R_WORLD);
    for (int32_t i = 0; i < count; ++i)
    {
        const char character[2] = {text[i], '\0'};
        rPushMatrix();
        rTranslate(x + advance * static_cast<float>(i), y + height, z);
        rScale(scale, -scale, scale);
        float penX = 0.0f;
        float penY = 0.0f;
        font->DrawText(character, penX, penY, true, colour, false, 0.0f, 1.0f, 0.0f, 1.0f);
        rPopMatrix();
    }
    rMatrixMode(mode);
    if (device != nullptr)
        device->SetRenderState(platform::RenderState::CullMode, cull);
}
