// The start-up picture screens: loading each picture, its timing from the settings, the
// frame loop of its fades, the music, and the minimum-display wait.
#include "app/CommercialScreens.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GameFeel.h"
#include "files/UserInterfaceFeel.h"
#include "game/Game.h"
#include "platform/Threads.h"
#include "render/Render2D.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/Camera.h"
#include "sound/SoundEngine.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace commercialscreens
{

// Shows a run of full-screen pictures at start-up, each fading in, standing still and fading out,
// over optional music. ShowCommercialScreens notes the start time, starts the music and hands each
// picture number to ShowScreen, which loads the picture, reads its timing from the settings text
// and draws frames until that timing has run out. WaitCommercialScreensMinimum must come later: it
// measures from the same start time and sleeps only for what is left of the minimum. Clock, sleep,
// renderer, sound and textures are reached through one shared set of services that a caller can
// replace.
CGameTime gStartTime;

// Longest wait for the music to start; beyond it the sound thread is taken to be stuck.
constexpr double kMusicStartTimeoutSeconds = 10.0;

void SleepFor(uint32_t ms)
{
    platform::SleepMs(ms);
}

CGameTime UniversalTimeNow()
{
    return gGlobalTimer.GetUniversalTime();
}

// Built on first use, so the engine's defaults are not fetched during static initialisation.
// Callers get a reference to the one shared set, so a replacement is seen by later calls.
CommercialScreenServices& Services()
{
    static CommercialScreenServices services = GetDefaultCommercialScreenServices();
    return services;
}

// The start must come from the same universalTime service, or the difference means nothing.
double SecondsSince(const CGameTime& start)
{
    return Services().universalTime().TimeDifference(start);
}

// Seconds to milliseconds, truncated; nothing for what is no positive time.
void SleepSeconds(double seconds)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // times.
    if (!(seconds > 0.0))
        return;
    // 0.0025 s gives 2.5 and sleeps 2 ms. Converting a double beyond the 32-bit range is
    // undefined, hence the cap on the next line.
    const double ms = seconds * 1000.0;
    Services().sleepMs(ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms));
}

// The entry "P<n><what>" of the params text: only a number read after " = " replaces the
// value.
void ReadTimingEntry(const char* params, int32_t screen, const char* what, float& value)
{
    char name[32];
    std::snprintf(name, sizeof(name), "P%d%s", screen, what);
    // Only the first occurrence of the name is looked at; if no "=" follows it, the value keeps
    // its default. The params must not be null here, which GetCommercialScreenTiming ensures.
    const char* at = std::strstr(params, name);
    if (at == nullptr)
        return;
    const char* cursor = at + std::strlen(name);
    while (*cursor == ' ' || *cursor == '\t')
        ++cursor;
    if (*cursor != '=')
        return;
    ++cursor;
    while (*cursor == ' ' || *cursor == '\t')
        ++cursor;
    // from_chars accepts a minus sign but no leading plus, so the plus is skipped by hand.
    if (*cursor == '+')
        ++cursor;
    float number = 0.0f;
    const char* end = cursor + std::strlen(cursor);
    const auto result = std::from_chars(cursor, end, number);
    // from_chars also reads "inf" and "nan"; letting them through would spoil the sums and
    // comparisons of the fade, and an infinite time would never run out.
    if (result.ec == std::errc() && std::isfinite(number))
        value = number;
}

// Maps 0..1 to 0..255, truncating: 0.5 gives 127.5 and so 127. Values outside the range are
// clamped and NaN becomes 0.
uint8_t FadeChannel(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : uint8_t(scaled);
}

// Registers and loads one of the picture names; the id of the loaded picture, or -1 when
// it yields none (the dummy's reference is given back then).
int32_t LoadPicture(CTextureManager& textures, const char* name)
{
    const int32_t id = textures.RegisterTexture(name, TEXTURE_KIND_UI_LARGE);
    const int32_t loaded = textures.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    // Index 0 is the dummy texture, so a picture counts as loaded only when its own non-zero id
    // comes back.
    if (id >= 0 && loaded == id && id != 0)
        return id;
    if (loaded == 0)
    {
        if (CTexture* dummy = textures.GetTexture(0))
            dummy->UnloadToDisk();
    }
    return -1;
}

void PlayMusic(const CUserInterfaceFeel& ui)
{
    CSoundEngine* sound = Services().soundEngine;
    const char* music = ui.Commercial_screen_music;
    if (music == nullptr || music[0] == '\0')
        return;
    const char* loop = ui.Commercial_screen_loop_music;
    const bool looping = loop != nullptr && loop[0] != '\0';
    sound->_Music_Play(music, false, 63, looping, true, -1, false);
    sound->_Music_Push();
    sound->_Music_SetLoopFile(0, loop);
    const CGameTime start = Services().universalTime();
    // Holds the pictures back until the music is heard. A sound engine that is not running ends
    // the wait at once, and the timeout bounds it otherwise.
    while (!sound->IsMusicPlaying() && sound->IsRunning())
    {
        if (SecondsSince(start) > kMusicStartTimeoutSeconds)
        {
            ConsolePrint(COLOR_RED, "The music of the start-up screens did not start; going on without it.");
            return;
        }
        platform::SleepMs(0);
    }
}

void ShowScreen(CTextureManager& textures, int32_t screen, const CUserInterfaceFeel& ui)
{
    CommercialScreenServices& services = Services();
    char name[64];
    std::snprintf(name, sizeof(name), "commercial_screen_%d.tga", screen);
    int32_t id = LoadPicture(textures, name);
    if (id < 0)
    {
        std::snprintf(name, sizeof(name), "commercial_screen_%d_NoCompression.tga", screen);
        id = LoadPicture(textures, name);
    }
    // With neither file the screen is skipped whole, its delay included.
    if (id < 0)
        return;
    CTexture* picture = textures.GetTexture(id);
    const CTextureImage* image = picture->GetImage();
    const float width = image ? float(image->GetWidth()) : 0.0f;
    const float height = image ? float(image->GetHeight()) : 0.0f;
    picture->Bind(false);

    const CommercialScreenTiming timing = GetCommercialScreenTiming(ui.Commercial_screen_params, screen);
    // The delay passes before the fade clock starts, so it is no part of the total.
    SleepSeconds(timing.delay);

    CRender2D& renderer = *services.renderer;
    CGame* game = services.game;
    if (game != nullptr)
    {
        renderer.SetRenderContext(game->Output.RenderContext);
        if (gCurrentCamera != nullptr)
            gCurrentCamera->SetViewportRect(game->DisplayWidth, game->DisplayHeight, 0, 0);
    }
    renderer.Set2DMode(true, kCommercialScreenWidth, kCommercialScreenHeight);

    const float total = timing.GetTotal();
    const float* background = ui.Commercial_screen_background_color;
    const float* fade = ui.Commercial_screen_fade_color;
    const CGameTime start = services.universalTime();
    for (;;)
    {
        const float t = float(SecondsSince(start));
        const float visible = ComputeCommercialScreenVisibility(t, timing);
        renderer.SetBackgroundColor(background[0], background[1], background[2], 0.0f);
        renderer.Clear();
        if (renderer.BeginScene() == 0)
        {
            Quad2D quad;
            // Centred: a picture 100 units narrower than the screen leaves 50 on each side, and a
            // larger one overhangs equally.
            quad.left = (kCommercialScreenWidth - width) / 2.0f;
            quad.top = (kCommercialScreenHeight - height) / 2.0f;
            quad.right = (kCommercialScreenWidth + width) / 2.0f;
            quad.bottom = (kCommercialScreenHeight + height) / 2.0f;
            quad.texture = picture;
            quad.linearFilter = true;
            renderer.DrawQuad(quad);

            // The fade is a full-screen quad in the fade colour blended over the picture: at
            // visibility 0.25 its alpha is 0.75 * 255 = 191.25, so 191.
            Quad2D cover;
            cover.right = float(kCommercialScreenWidth);
            cover.bottom = float(kCommercialScreenHeight);
            cover.red = FadeChannel(fade[0]);
            cover.green = FadeChannel(fade[1]);
            cover.blue = FadeChannel(fade[2]);
            cover.alpha = FadeChannel(1.0f - visible);
            cover.blend = true;
            renderer.DrawQuad(cover);
            renderer.EndSceneAndPresent();
        }
        // Tested after drawing, so at least one frame is drawn and the last one has t at or past
        // the total. Time alone ends the loop, even if BeginScene keeps failing.
        if (t >= total)
            break;
        services.sleepMs(kCommercialScreenFrameSleepMs);
    }

    renderer.Set2DMode(false, kCommercialScreenWidth, kCommercialScreenHeight);
    picture->Unbind();
    picture->UnloadToDisk();
}

} // namespace commercialscreens

// A negative fade-out counts as none, so it cannot shorten the picture's time.
float CommercialScreenTiming::GetTotal() const
{
    return fadeIn + still + (fadeOut > 0.0f ? fadeOut : 0.0f);
}

CommercialScreenTiming GetCommercialScreenTiming(const char* params, int32_t screen)
{
    CommercialScreenTiming timing;
    if (params == nullptr)
        return timing;
    commercialscreens::ReadTimingEntry(params, screen, "Delay", timing.delay);
    commercialscreens::ReadTimingEntry(params, screen, "In", timing.fadeIn);
    commercialscreens::ReadTimingEntry(params, screen, "Still", timing.still);
    commercialscreens::ReadTimingEntry(params, screen, "Out", timing.fadeOut);
    return timing;
}

// With fade-in 1, still 2 and fade-out 1 the total is 4: t = 0.5 gives 0.5, t = 2 gives 1 and t =
// 3.5 gives 0.5. A zero fade-in never reaches its division, because t is then not below it. A
// negative fade-out matches no later case and leaves the picture fully visible.
float ComputeCommercialScreenVisibility(float t, const CommercialScreenTiming& timing)
{
    float visible = 1.0f;
    if (t < timing.fadeIn)
        visible = t / timing.fadeIn;
    else if (t < timing.fadeIn + timing.still)
        visible = 1.0f;
    else if (timing.fadeOut > 0.0f)
        visible = (timing.GetTotal() - t) / timing.fadeOut;
    else if (timing.fadeOut == 0.0f)
        // No fade-out: fully shown until the end, gone at it.
        visible = t < timing.GetTotal() ? 1.0f : 0.0f;
    if (!(visible > 0.0f))
        return 0.0f;
    return visible > 1.0f ? 1.0f : visible;
}

CommercialScreenServices GetDefaultCommercialScreenServices()
{
    CommercialScreenServices services;
    // Left null so that ShowCommercialScreens looks up gTextureManager when it runs, not when this
    // set is built.
    services.textureManager = nullptr;
    services.soundEngine = &gSoundEngine;
    services.renderer = &GetEngineRender2D();
    services.game = &gGame;
    services.sleepMs = &commercialscreens::SleepFor;
    services.universalTime = &commercialscreens::UniversalTimeNow;
    return services;
}

void SetCommercialScreenServices(const CommercialScreenServices& services)
{
    // What a caller leaves out stays the engine's own (a null texture manager already
    // means gTextureManager).
    const CommercialScreenServices defaults = GetDefaultCommercialScreenServices();
    CommercialScreenServices& current = commercialscreens::Services();
    // Only the pointers are copied, so the objects behind them must outlive their use here.
    current = services;
    if (current.soundEngine == nullptr)
        current.soundEngine = defaults.soundEngine;
    if (current.renderer == nullptr)
        current.renderer = defaults.renderer;
    if (current.game == nullptr)
        current.game = defaults.game;
    if (current.sleepMs == nullptr)
        current.sleepMs = defaults.sleepMs;
    if (current.universalTime == nullptr)
        current.universalTime = defaults.universalTime;
}

void ShowCommercialScreens()
{
    using namespace commercialscreens;
    CommercialScreenServices& services = Services();
    // Taken before the music and the loading, so both count towards the minimum display time.
    gStartTime = services.universalTime();
    const CGameFeel* game = gEngineGlobals.GameFeel;
    const CUserInterfaceFeel* ui = gEngineGlobals.UserInterfaceFeel;
    if (game == nullptr || game->Show_commercial_screens == 0 || ui == nullptr)
        return;
    PlayMusic(*ui);
    CTextureManager* textures = services.textureManager ? services.textureManager : gTextureManager;
    if (textures == nullptr)
        return;
    for (int32_t screen = 0; screen < kCommercialScreenCount; ++screen)
        ShowScreen(*textures, screen, *ui);
    // Done once at the end, when each shown picture has been unbound and unloaded.
    textures->TrimUnboundTextures();
}

void WaitCommercialScreensMinimum()
{
    using namespace commercialscreens;
    const CGameFeel* game = gEngineGlobals.GameFeel;
    const CUserInterfaceFeel* ui = gEngineGlobals.UserInterfaceFeel;
    if (game == nullptr || game->Show_commercial_screens == 0 || ui == nullptr)
        return;
    // With a minimum of 10 s, 7 s already gone leave 3 s to sleep; after 12 s the result is
    // negative and SleepSeconds returns at once.
    SleepSeconds(double(ui->Min_display_time) - SecondsSince(gStartTime));
}
