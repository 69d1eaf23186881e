// Effect lists in a scene with mesh objects: probe element kinds that record what their
// parser read (installed as test kinds, so the list grammar is tested apart from the real
// kinds), a material list read from a "Material.set" of four names (Metal, Wood, Glass and
// one with a capital of the code page's own, "\xA3UK"), a
// game clock that stands still, and helpers to start a list on a combat effect.
#pragma once

#include "../mesh/MeshObjectFixture.h"

#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "effects/CombatEffect.h"
#include "effects/EffectElement.h"
#include "files/MaterialList.h"
#include "scene/Camera.h"

#include <memory>
#include <string>
#include <vector>

namespace effectlistfixture
{
// The base parser with "life" (end = start + life) and "name" as its extra words; every
// other word is kept in `extra`.
class ProbeElement : public CEffectElement
{
public:
    explicit ProbeElement(const char* kind) : kind(kind) {}

    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override
    {
        text = params.Text();
        CEffectElement::ParseParameters(effect, params);
    }
    bool ParseExtraParameter(CEffectParams& params) override
    {
        if (float life = 0.0f; ReadEffectFloat(params, "life", life))
        {
            SetEndTimeSeconds(StartTime.tonumber() + life);
            return true;
        }
        if (ReadEffectQuotedString(params, "name", name))
            return true;
        extra.push_back(params.Word());
        return false;
    }

    std::string kind;
    std::string text;
    std::string name;
    std::vector<std::string> extra;
};

// Every parameter text the kinds' resource loaders were handed, as "kind:text".
inline std::vector<std::string>& Loaded()
{
    static std::vector<std::string> loaded;
    return loaded;
}

// What a parser may do to the scene: scripts run from a parser may delete any object.
inline CBaseObject*& ObjectToDelete()
{
    static CBaseObject* object = nullptr;
    return object;
}

template <const char* Kind> CEffectElement* MakeProbe()
{
    return new ProbeElement(Kind);
}

template <const char* Kind> void LoadProbe(const char* parameters)
{
    Loaded().push_back(std::string(Kind) + ":" + parameters);
}

// A kind whose elements start elsewhere than at the default position source.
inline CEffectElement* MakeBillboardProbe()
{
    auto* element = new ProbeElement("billboard");
    element->PositionSource = EFFECT_POS_OBJ;
    return element;
}

// A kind whose parser deletes the object ObjectToDelete names, as a script might.
class DeletingElement : public ProbeElement
{
public:
    DeletingElement() : ProbeElement("deleter") {}
    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override
    {
        if (CBaseObject* object = ObjectToDelete())
        {
            ObjectToDelete() = nullptr;
            gObjectManager->DeleteObject(object);
        }
        ProbeElement::ParseParameters(effect, params);
    }
};

inline CEffectElement* MakeDeleter()
{
    return new DeletingElement();
}

inline constexpr char kFlare[] = "flare";
inline constexpr char kParticle[] = "particle";
inline constexpr char kSound[] = "sound";

inline const CEffectKindInfo kProbeKinds[] = {
    {kFlare, kEffectEndless, &MakeProbe<kFlare>, &LoadProbe<kFlare>},
    {kParticle, kEffectEndless, &MakeProbe<kParticle>, &LoadProbe<kParticle>},
    {kSound, 0.05, &MakeProbe<kSound>, &LoadProbe<kSound>},
    {"billboard", kEffectEndless, &MakeBillboardProbe, nullptr},
    {"deleter", kEffectEndless, &MakeDeleter, nullptr},
};
} // namespace effectlistfixture

class EffectListFixture : public MeshObjectFixture
{
protected:
    static constexpr int32_t kMetal = 0;
    static constexpr int32_t kWood = 1;
    static constexpr int32_t kGlass = 2;
    static constexpr int32_t kBow = 3;

    void SetUp() override
    {
        MeshObjectFixture::SetUp();
        SetTestEffectKinds(effectlistfixture::kProbeKinds,
                           int32_t(std::size(effectlistfixture::kProbeKinds)));
        effectlistfixture::Loaded().clear();
        effectlistfixture::ObjectToDelete() = nullptr;
        WriteFile(m_root / "globals" / "Material.set", "4\r\nMetal\r\nWood\r\nGlass\r\n\xA3UK\r\n*end\r\n");
        ASSERT_TRUE(gFileSystem.MountDirectory("globals", (m_root / "globals").c_str()));
        ASSERT_TRUE(gMaterialList.Load());
        ASSERT_EQ(gMaterialList.GetCount(), 4);
        gGlobalTimer.SetPauseState(1);
        // Placements near the camera are tested with a camera of their own.
        m_savedCamera = gCurrentCamera;
        gCurrentCamera = nullptr;
        m_effect = std::make_unique<CCombatEffect>();
    }

    void TearDown() override
    {
        ClearElements();
        m_effect.reset();
        gCurrentCamera = m_savedCamera;
        gGlobalTimer.SetPauseState(0);
        gFileSystem.UnmountDirectory("globals");
        gMaterialList.Load();
        SetTestEffectKinds(nullptr, 0);
        MeshObjectFixture::TearDown();
    }

    // Destroys the effect's elements (an effect that owns them would do it itself).
    void ClearElements()
    {
        if (m_effect == nullptr)
            return;
        while (!m_effect->Elements.empty())
            m_effect->Elements.back()->Destroy(m_effect.get());
    }

    // Starts the list on the effect at `seconds`; the kinds of the elements made by this start.
    std::vector<std::string> Start(const char* text, int32_t code, int32_t material = -1,
                                   const char* name = nullptr, double seconds = 10.0,
                                   CBaseObject* condition = nullptr, bool* answer = nullptr)
    {
        const size_t before = m_effect->Elements.size();
        const CGameTime start(seconds);
        const bool result = StartEffects(m_effect.get(), code, text, material, name, &start, condition);
        if (answer != nullptr)
            *answer = result;
        std::vector<std::string> kinds;
        for (size_t i = before; i < m_effect->Elements.size(); ++i)
            kinds.push_back(Probe(i)->kind);
        return kinds;
    }

    effectlistfixture::ProbeElement* Probe(size_t index) const
    {
        return static_cast<effectlistfixture::ProbeElement*>(m_effect->Elements.at(index));
    }
    effectlistfixture::ProbeElement* Last() const { return Probe(m_effect->Elements.size() - 1); }

    // The console lines holding `text`, with the colour each was printed in.
    std::vector<std::pair<int32_t, std::string>> LogLines(const std::string& text)
    {
        std::vector<std::pair<int32_t, std::string>> found;
        const std::string body = Log();
        for (size_t at = 0; at < body.size();)
        {
            size_t end = body.find("\r\n", at);
            if (end == std::string::npos)
                end = body.size();
            const std::string line = body.substr(at, end - at);
            at = end + 2;
            if (line.find(text) == std::string::npos)
                continue;
            int32_t colour = COLOR_WHITE;
            for (int32_t c = 0; c < 8; ++c)
            {
                const ConsoleRgb rgb = GetConsoleColourRgb(c);
                char open[32];
                std::snprintf(open, sizeof(open), "<font color=\"#%02X%02X%02X\">", rgb.red, rgb.green,
                              rgb.blue);
                if (line.rfind(open, 0) == 0)
                    colour = c;
            }
            found.emplace_back(colour, line);
        }
        return found;
    }

    std::unique_ptr<CCombatEffect> m_effect;
    CCamera* m_savedCamera = nullptr;
};
