// The effect list grammar: the parameter reader and its typed readers, cutting a list into
// items, matching an item's event, condition and material selector, and the two passes over
// a list: StartEffects (elements for the items that match) and CreateEffectResources
// (preloading what every item names).
#include "effects/EffectElement.h"

#include "core/AsciiCase.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "effects/CombatEffect.h"
#include "effects/EffectLineElements.h"
#include "files/GameDebugFeel.h"
#include "files/MaterialList.h"
#include "platform/CodePage.h"
#include "render/RendererHost.h"
#include "scene/BaseObject.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// ---- Parameter reader ----------------------------------------------------------------------

namespace effectparams
{
bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == '=' || c == '\n' || c == '\r';
}

bool EqualNoCase(std::string_view a, const char* b)
{
    const size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        if (AsciiToLower(a[i]) != AsciiToLower(b[i]))
            return false;
    }
    return true;
}

// A decimal number at the start of the token, as atof reads it in the "C" locale; false
// for no number and for infinities and NaN, which no parameter can use.
bool ParseNumber(const char* begin, const char* end, float& out)
{
    if (begin < end && *begin == '+')
        ++begin;
    float value = 0.0f;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (stop == begin || error != std::errc() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}
} // namespace effectparams

CEffectParams::CEffectParams(const char* text, int32_t maxLength)
{
    if (text == nullptr || maxLength <= 0)
        return;
    m_text.assign(text, strnlen(text, size_t(maxLength)));
    for (size_t i = 0; i + 1 < m_text.size(); ++i)
    {
        if (m_text[i] == '\\' && m_text[i + 1] == 'n')
        {
            m_text[i] = '\n';
            m_text[i + 1] = ' ';
            ++i;
        }
    }
}

size_t CEffectParams::SkipSeparators(size_t at) const
{
    while (at < m_text.size() && effectparams::IsSeparator(m_text[at]))
        ++at;
    return at;
}

// A quote ends a token too, so that name"P" is the keyword name and its quoted value.
size_t CEffectParams::TokenEnd(size_t at) const
{
    while (at < m_text.size() && !effectparams::IsSeparator(m_text[at]) && m_text[at] != '"')
        ++at;
    return at;
}

bool CEffectParams::NextWord()
{
    for (;;)
    {
        const size_t start = SkipSeparators(m_position);
        if (start >= m_text.size())
        {
            m_position = m_text.size();
            m_word.clear();
            return false;
        }
        if (m_text[start] == '"')
        {
            const size_t close = m_text.find('"', start + 1);
            m_position = close == std::string::npos ? m_text.size() : close + 1;
            continue;
        }
        const size_t end = TokenEnd(start);
        m_word.assign(m_text, start, end - start);
        m_position = end;
        return true;
    }
}

bool CEffectParams::Is(const char* name) const
{
    return AsciiEqualNoCase(m_word.c_str(), name);
}

const char* CEffectParams::NextValue()
{
    const size_t start = SkipSeparators(m_position);
    if (start >= m_text.size())
    {
        m_position = m_text.size();
        return nullptr;
    }
    if (m_text[start] == '"')
    {
        NextQuoted(m_value);
        return m_value.c_str();
    }
    const size_t end = TokenEnd(start);
    m_value.assign(m_text, start, end - start);
    m_position = end;
    return m_value.c_str();
}

bool CEffectParams::NextQuoted(std::string& out)
{
    const size_t start = SkipSeparators(m_position);
    if (start >= m_text.size())
    {
        m_position = m_text.size();
        return false;
    }
    if (m_text[start] != '"')
    {
        const size_t end = TokenEnd(start);
        out.assign(m_text, start, end - start);
        m_position = end;
        return true;
    }
    // A quote that is never closed runs to the end of the parameters.
    const size_t close = m_text.find('"', start + 1);
    const size_t end = close == std::string::npos ? m_text.size() : close;
    out.assign(m_text, start + 1, end - start - 1);
    m_position = close == std::string::npos ? m_text.size() : close + 1;
    return true;
}

std::string_view CEffectParams::PeekPlainToken() const
{
    const size_t start = SkipSeparators(m_position);
    if (start >= m_text.size() || m_text[start] == '"')
        return std::string_view();
    return std::string_view(m_text.data() + start, TokenEnd(start) - start);
}

void CEffectParams::TakeToken(std::string_view token)
{
    m_position = size_t(token.data() + token.size() - m_text.data());
}

bool CEffectParams::NextNumber(float& out)
{
    const std::string_view token = PeekPlainToken();
    if (token.empty() || !effectparams::ParseNumber(token.data(), token.data() + token.size(), out))
        return false;
    TakeToken(token);
    return true;
}

bool CEffectParams::NextBool(bool& out)
{
    const std::string_view token = PeekPlainToken();
    float number = 0.0f;
    if (token.empty())
        return false;
    if (effectparams::EqualNoCase(token, "true"))
        out = true;
    else if (effectparams::EqualNoCase(token, "false"))
        out = false;
    else if (effectparams::ParseNumber(token.data(), token.data() + token.size(), number))
        out = number == 1.0f;
    else
        return false;
    TakeToken(token);
    return true;
}

// ---- Typed readers -------------------------------------------------------------------------

namespace effectparams
{
// count numbers, 0 for each one missing.
void ReadNumbers(CEffectParams& params, float* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        float value = 0.0f;
        params.NextNumber(value);
        out[i] = value;
    }
}
} // namespace effectparams

bool ReadEffectFloat(CEffectParams& params, const char* name, float& out)
{
    if (!params.Is(name))
        return false;
    effectparams::ReadNumbers(params, &out, 1);
    return true;
}

bool ReadEffectInt(CEffectParams& params, const char* name, int32_t& out)
{
    if (!params.Is(name))
        return false;
    float value = 0.0f;
    params.NextNumber(value);
    // Truncated toward zero; beyond the int range the nearest end, never undefined.
    if (value >= 2147483648.0f)
        out = INT32_MAX;
    else if (value < -2147483648.0f)
        out = INT32_MIN;
    else
        out = static_cast<int32_t>(value);
    return true;
}

bool ReadEffectBool(CEffectParams& params, const char* name, bool& out)
{
    if (!params.Is(name))
        return false;
    bool value = false;
    params.NextBool(value);
    out = value;
    return true;
}

bool ReadEffectFloat3(CEffectParams& params, const char* name, float out[3])
{
    if (!params.Is(name))
        return false;
    effectparams::ReadNumbers(params, out, 3);
    return true;
}

bool ReadEffectFloat4(CEffectParams& params, const char* name, float out[4])
{
    if (!params.Is(name))
        return false;
    effectparams::ReadNumbers(params, out, 4);
    return true;
}

bool ReadEffectVector3(CEffectParams& params, const char* name, CVector3& out)
{
    float values[3];
    if (!ReadEffectFloat3(params, name, values))
        return false;
    out = CVector3(values[0], values[1], values[2]);
    return true;
}

bool ReadEffectVector(CEffectParams& params, const char* name, Vector& out)
{
    float values[3];
    if (!ReadEffectFloat3(params, name, values))
        return false;
    out = Vector(values[0], values[1], values[2], 1.0f);
    return true;
}

// The three-component form stands for an opaque colour: its alpha is 1 after any scaling,
// so "color 255 128 0" with the scaling option is as opaque as "color 255 128 0 256".
bool ReadEffectColor(CEffectParams& params, const char* name, Vector& out, bool fourComponents, bool scale256)
{
    if (!params.Is(name))
        return false;
    float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const int32_t count = fourComponents ? 4 : 3;
    effectparams::ReadNumbers(params, values, count);
    if (scale256)
    {
        for (int32_t i = 0; i < count; ++i)
            values[i] /= 256.0f;
    }
    out = Vector(values[0], values[1], values[2], values[3]);
    return true;
}

bool ReadEffectWord(CEffectParams& params, const char* name, char* buffer, int32_t length)
{
    if (!params.Is(name))
        return false;
    const char* value = params.NextValue();
    if (buffer == nullptr || length <= 0)
        return true;
    const size_t room = size_t(length) - 1;
    const size_t size = value != nullptr ? std::min(std::strlen(value), room) : 0;
    if (size > 0)
        std::memcpy(buffer, value, size);
    buffer[size] = '\0';
    return true;
}

bool ReadEffectQuotedString(CEffectParams& params, const char* name, std::string& out)
{
    if (!params.Is(name))
        return false;
    params.NextQuoted(out);
    return true;
}

// ---- Lists and items -----------------------------------------------------------------------

namespace effectlist
{
// What one pass over a list reads at most: items, the characters of a kind and of the text
// before it, and the characters of an item's parameters.
struct ListLimits
{
    int32_t items;
    size_t kind;
    size_t prefix;
    size_t parameters;
};
constexpr ListLimits kStartLimits{127, 254, 254, 32000};
constexpr ListLimits kPreloadLimits{1024, 126, 126, 4095};

// Room for the longest kind, selector or condition of either pass, with its terminator.
constexpr size_t kNameRoom = 255;

// A part of an item cut to its limit and terminated, for the lookups that take C text.
struct CutText
{
    void Set(std::string_view text, size_t limit)
    {
        length = std::min({text.size(), limit, kNameRoom - 1});
        if (length > 0)
            std::memcpy(chars, text.data(), length);
        chars[length] = '\0';
    }

    char chars[kNameRoom] = {};
    size_t length = 0;
};

// One item: "<condition>EVENT[selector](kind) parameters".
struct Item
{
    CutText kind;
    CutText condition;
    bool hasCondition = false;
    CutText selector;
    std::string_view event;
    std::string_view parameters;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The first token of the text, tokens being separated by blanks, tabs and "[" and "(".
std::string_view FirstToken(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && (IsBlank(text[start]) || text[start] == '[' || text[start] == '('))
        ++start;
    size_t end = start;
    while (end < text.size() && !IsBlank(text[end]) && text[end] != '[' && text[end] != '(')
        ++end;
    return text.substr(start, end - start);
}

// Reads the parts of one item; false for an item without a kind (no "(" with a ")" after it).
bool ReadItem(std::string_view text, const ListLimits& limits, Item& item)
{
    const size_t open = text.find('(');
    if (open == std::string_view::npos)
        return false;
    const size_t close = text.find(')', open + 1);
    if (close == std::string_view::npos)
        return false;
    item.kind.Set(Trim(text.substr(open + 1, close - open - 1)), limits.kind);
    const std::string_view parameters = text.substr(close + 1);
    item.parameters = parameters.substr(0, std::min(parameters.size(), limits.parameters));

    std::string_view prefix = text.substr(0, std::min(open, limits.prefix));
    // The condition comes first; the event word is read from what follows it.
    item.hasCondition = false;
    if (const size_t lt = prefix.find('<'); lt != std::string_view::npos)
    {
        if (const size_t gt = prefix.find('>', lt + 1); gt != std::string_view::npos)
        {
            item.condition.Set(prefix.substr(lt + 1, gt - lt - 1), limits.prefix);
            item.hasCondition = true;
            prefix = prefix.substr(gt + 1);
        }
    }
    // The selector runs to its "]", or to the kind when that is missing; the event word is
    // read from the text before it, so "[Default](flare)" has no event word.
    std::string_view selector;
    if (const size_t lb = prefix.find('['); lb != std::string_view::npos)
    {
        const size_t rb = prefix.find(']', lb + 1);
        selector = prefix.substr(lb + 1, rb == std::string_view::npos ? std::string_view::npos : rb - lb - 1);
        prefix = prefix.substr(0, lb);
    }
    item.selector.Set(Trim(selector), limits.prefix);
    item.event = FirstToken(prefix);
    return true;
}

// Calls visit(item) for every item with a kind among the first limits.items items of the
// text, which is cut at "#" (empty pieces are no items).
template <typename Visit> void ForEachItem(std::string_view text, const ListLimits& limits, Visit&& visit)
{
    int32_t items = 0;
    Item item;
    while (!text.empty() && items < limits.items)
    {
        const size_t hash = text.find('#');
        const std::string_view piece = text.substr(0, hash);
        text = hash == std::string_view::npos ? std::string_view() : text.substr(hash + 1);
        if (piece.empty())
            continue;
        ++items;
        if (ReadItem(piece, limits, item))
            visit(item);
    }
}

using effectparams::EqualNoCase;

// The event word an item needs for the code: none for code 4, the effect's name for 9.
bool EventMatches(int32_t code, std::string_view event, const char* name)
{
    static const char* const kWords[] = {"BE", "AT", "HT", nullptr, nullptr, "P0", "P1", "P2", "P3"};
    if (code == EFFECT_EVENT_FIRE)
        return event.empty();
    if (code == EFFECT_EVENT_NAMED)
        return name != nullptr && !event.empty() && EqualNoCase(event, name);
    if (code < 0 || code >= int32_t(std::size(kWords)) || kWords[code] == nullptr)
        return false;
    return EqualNoCase(event, kWords[code]);
}

const CEffectKindInfo* gTestKinds = nullptr;
int32_t gTestKindCount = 0;

const CEffectKindInfo* LookUpKind(const char* name)
{
    for (int32_t i = 0; i < gTestKindCount; ++i)
    {
        if (AsciiEqualNoCase(gTestKinds[i].name, name))
            return &gTestKinds[i];
    }
    return FindEffectKind(name);
}

bool ReportStartedEffects()
{
    return gEngineGlobals.GameDebugFeel != nullptr &&
           gEngineGlobals.GameDebugFeel->Report_started_effects != 0;
}

CPerfCounter* EffectsCounter()
{
    static const int32_t panel = FindStatisticsPanel("EffectsParsing");
    return rendererhost::StatisticsCounter(panel);
}

// Makes, starts and parses the element of one matching item on the watched effect; false
// for "no-commons".
bool StartItem(const CEffectLink& watched, int32_t code, const Item& item, double startSeconds)
{
    if (AsciiEqualNoCase(item.kind.chars, "no-commons"))
        return false;
    CCombatEffect* effect = watched.Get();
    const CEffectKindInfo* kind = LookUpKind(item.kind.chars);
    if (kind == nullptr || kind->make == nullptr || effect == nullptr)
        return true;
    CEffectElement* element = kind->make();
    if (element == nullptr)
        return true;
    if (element->PositionSource == EFFECT_POS_DEFAULT && code == EFFECT_EVENT_HT)
        element->PositionSource = EFFECT_POS_HIT_T;
    // The common parameters (bone mounts, "stayStill") ask the effect before the parser
    // registers the element with it.
    element->Owner = effect;
    // A sword trail lasts as long as its character's swing.
    const double duration =
        AsciiEqualNoCase(kind->name, "sword-line") ? SwordLineStartDuration(effect) : kind->duration;
    element->Start(code, startSeconds, duration);
    CEffectParams params(item.parameters.data(), int32_t(item.parameters.size()));
    element->ParseParameters(effect, params);
    // A script the parser ran may have deleted the effect, and its elements with it.
    if (watched.Get() == nullptr)
        return true;
    // A parser that did not register its element leaves it to no one.
    if (element->State == CEffectElement::kMade)
        delete element;
    return true;
}
} // namespace effectlist

namespace effectlist
{
// Selectors are matched often, against a list that changes only when it is loaded: the
// names are kept folded to the code page's small letters, with their lengths, and made
// again whenever the list moves on.
class FoldedMaterials
{
public:
    const std::vector<std::string>& Names()
    {
        if (!m_made || m_generation != gMaterialList.GetGeneration())
        {
            m_names.clear();
            for (int32_t i = 0, count = gMaterialList.GetCount(); i < count; ++i)
            {
                const char* name = gMaterialList.GetName(i);
                m_names.push_back(Fold(name != nullptr ? name : ""));
            }
            m_generation = gMaterialList.GetGeneration();
            m_made = true;
        }
        return m_names;
    }

    static std::string Fold(std::string_view text)
    {
        std::string folded(text);
        for (char& c : folded)
            c = static_cast<char>(platform::CodePageToLower(static_cast<unsigned char>(c)));
        return folded;
    }

private:
    std::vector<std::string> m_names;
    uint32_t m_generation = 0;
    bool m_made = false;
};

FoldedMaterials gFoldedMaterials;
} // namespace effectlist

bool EffectSelectorMatches(const char* selector, int32_t material)
{
    if (selector == nullptr || selector[0] == '\0')
        return true;
    const bool inverted = selector[0] == '-';
    const std::string_view name(inverted ? selector + 1 : selector);
    bool matches = false;
    if (effectparams::EqualNoCase(name, "Default"))
    {
        matches = material < 0;
    }
    else
    {
        // The effect's own material is one compare; any other name must be in the list.
        const std::vector<std::string>& names = effectlist::gFoldedMaterials.Names();
        const std::string folded = effectlist::FoldedMaterials::Fold(name);
        matches = material >= 0 && size_t(material) < names.size() && !folded.empty() &&
                  names[size_t(material)] == folded;
        if (!matches && std::find(names.begin(), names.end(), folded) == names.end())
            return false;
    }
    return matches != inverted;
}

void SetTestEffectKinds(const CEffectKindInfo* kinds, int32_t count)
{
    effectlist::gTestKinds = count > 0 ? kinds : nullptr;
    effectlist::gTestKindCount = kinds != nullptr && count > 0 ? count : 0;
}

bool StartEffects(CCombatEffect* effect, int32_t code, const char* text, int32_t materialSelector,
                  const char* nameSelector, const CGameTime* start, CBaseObject* conditionObject)
{
    if (text == nullptr)
        return true;
    CPerfCounter* counter = effectlist::EffectsCounter();
    if (counter != nullptr)
        counter->Begin();
    const double startSeconds = (start != nullptr ? *start : gGlobalTimer.GetGameTime()).tonumber();
    const bool report = effectlist::ReportStartedEffects();
    // Parsers may run scripts, which may change the list's owner or delete the condition
    // object or the effect: the items are read from a copy, the object and the effect through
    // links that clear themselves (no element is made once the effect is gone).
    const std::string list(text);
    CObjectPointer condition;
    condition.Attach(conditionObject);
    const CEffectLink watched(effect);
    const std::string name = nameSelector != nullptr ? nameSelector : "";
    bool commons = true;
    effectlist::ForEachItem(
        list, effectlist::kStartLimits,
        [&](const effectlist::Item& item)
        {
            if (conditionObject != nullptr && item.hasCondition)
            {
                CBaseObject* object = condition.GetTarget();
                if (object == nullptr || !object->TestClass(item.condition.chars))
                    return;
            }
            if (!effectlist::EventMatches(code, item.event, nameSelector != nullptr ? name.c_str() : nullptr))
                return;
            if (!EffectSelectorMatches(item.selector.chars, materialSelector))
                return;
            if (report)
            {
                ConsolePrint("%.2f: Effect #%s[%s](%s) started", startSeconds,
                             std::string(item.event).c_str(), item.selector.chars, item.kind.chars);
            }
            if (!effectlist::StartItem(watched, code, item, startSeconds))
                commons = false;
        });
    if (counter != nullptr)
        counter->End();
    return commons;
}

void CreateEffectResources(const char* text)
{
    if (text == nullptr)
        return;
    const std::string list(text);
    std::string parameters;
    effectlist::ForEachItem(list, effectlist::kPreloadLimits,
                            [&](const effectlist::Item& item)
                            {
                                const CEffectKindInfo* kind = effectlist::LookUpKind(item.kind.chars);
                                if (kind == nullptr || kind->loadResources == nullptr)
                                    return;
                                parameters.assign(item.parameters);
                                kind->loadResources(parameters.c_str());
                            });
}
