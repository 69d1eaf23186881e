// CItemTemplate: defaults, the item family's object making, the inventory icons, the hand
// matrix and the item initializer with its token reader.
#include "mesh/ItemTemplate.h"

#include "core/Console.h"
#include "core/PerfCounter.h"
#include "core/RandomStreams.h"
#include "core/StatisticsPanels.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "mesh/ItemObject.h"
#include "render/RendererHost.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "script/LuaSystem.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace iteminit
{

// Letters, digits and these characters make up a bare text.
bool IsTextChar(char c)
{
    // strchr also matches the terminator, so '\0' would count as a text character; the readers
    // test AtGroupEnd first. The backslash, the double quote and "#" are not in the list.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::strchr("!@$%^&*()-_=+[]{};:',./", c) != nullptr;
}

bool IsNumberStart(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Reads the tokens of one initializer; "#" ends every token and the group.
class CTokenReader
{
public:
    CTokenReader(const char* text, size_t at) : m_text(text), m_at(at) {}

    size_t GetPosition() const { return m_at; }
    bool AtGroupEnd() const { return m_text[m_at] == '\0' || m_text[m_at] == '#'; }
    bool WasCut() const { return m_cut; }

    // The two characters backslash and "n" separate tokens like a blank.
    bool AtLineMark() const { return m_text[m_at] == '\\' && m_text[m_at + 1] == 'n'; }

    bool ReadNumber(float& out)
    {
        while (!AtGroupEnd() && (AtLineMark() || !IsNumberStart(m_text[m_at])))
            m_at += AtLineMark() ? 2 : 1;
        if (AtGroupEnd())
            return false;
        const size_t start = m_at;
        if (m_text[m_at] == '-')
            ++m_at;
        bool digits = false;
        bool point = false;
        for (;; ++m_at)
        {
            const char c = m_text[m_at];
            if (c >= '0' && c <= '9')
                digits = true;
            else if (c == '.' && !point)
                point = true;
            else
                break;
        }
        // A number needs a digit and must be followed by another character of its group: "12 #"
        // gives 12, while "12#" is refused. A second point ends the number, so "1.2.3" gives 1.2
        // and leaves ".3" for the next read.
        if (!digits || AtGroupEnd())
            return false;
        out = std::strtof(std::string(m_text + start, m_at - start).c_str(), nullptr);
        return true;
    }

    // A bare text or a text in double quotes (blanks kept, "" for one quote), cut to
    // kMaxText characters.
    bool ReadText(std::string& out)
    {
        out.clear();
        // Without the line mark test, the "n" after the backslash would begin a text.
        while (!AtGroupEnd() && (AtLineMark() || (!IsTextChar(m_text[m_at]) && m_text[m_at] != '"')))
            m_at += AtLineMark() ? 2 : 1;
        if (AtGroupEnd())
            return false;
        if (m_text[m_at] == '"')
        {
            ++m_at;
            while (!AtGroupEnd())
            {
                if (m_text[m_at] == '"')
                {
                    // A doubled quote is stepped over once and then stored: "a""b" gives a"b, and
                    // "" alone gives an empty text. Without a closing quote the text runs to the
                    // end of the group.
                    if (m_text[m_at + 1] != '"')
                    {
                        ++m_at;
                        break;
                    }
                    ++m_at;
                }
                Append(out, m_text[m_at++]);
            }
            return true;
        }
        while (!AtGroupEnd() && !AtLineMark() && IsTextChar(m_text[m_at]))
            Append(out, m_text[m_at++]);
        return true;
    }

    // A number, or a text naming a scene object that must exist.
    bool ReadValue()
    {
        while (!AtGroupEnd() && (AtLineMark() || (!IsTextChar(m_text[m_at]) && m_text[m_at] != '"')))
            m_at += AtLineMark() ? 2 : 1;
        if (AtGroupEnd())
            return false;
        // Numbers are read only to move past them. "-" and "." count as number starts, so an
        // object whose name begins with one of them has to be written in quotes to be looked up by
        // name.
        if (IsNumberStart(m_text[m_at]))
        {
            float unused = 0.0f;
            return ReadNumber(unused);
        }
        std::string name;
        return ReadText(name) && gObjectManager && gObjectManager->FindObjectByName(name.c_str()) != nullptr;
    }

private:
    void Append(std::string& out, char c)
    {
        // Characters past 1023 are dropped but still consumed by the caller, so the next token
        // starts after the whole text.
        if (out.size() < static_cast<size_t>(CItemTemplate::kMaxText))
            out.push_back(c);
        else
            m_cut = true;
    }

    const char* m_text;
    size_t m_at;
    bool m_cut = false;
};

// A choice is stored as soon as its text is read. Its weight follows only after a value and two
// numbers have been read, and stays 0 if one of them fails.
struct Choice
{
    std::string text;
    float weight = 0.0f;
};

// Field n of the forced initializer (fields separated by ";"), cut to kMaxForcedField
// characters; false when the text has fewer fields.
bool ForcedField(const char* forced, int32_t n, std::string& out, bool& cut)
{
    // In "red;;blue" field 0 is "red", field 1 is empty but present, field 2 is "blue", and asking
    // for field 3 makes strchr answer null.
    const char* at = forced;
    for (int32_t i = 0; i < n; ++i)
    {
        at = std::strchr(at, ';');
        if (!at)
            return false;
        ++at;
    }
    const size_t length = std::strcspn(at, ";");
    cut = cut || length > static_cast<size_t>(CItemTemplate::kMaxForcedField);
    out.assign(at, std::min(length, static_cast<size_t>(CItemTemplate::kMaxForcedField)));
    return true;
}

CPerfCounter* ScriptTimer()
{
    const int slot = FindStatisticsPanel("LUA");
    return rendererhost::StatisticsCounter(slot);
}

void ReleaseIcon(int32_t& index)
{
    // -1 marks an empty slot, so a second release does nothing. The slot is emptied even when
    // there is no texture manager to ask for the texture.
    if (index != -1 && gTextureManager)
    {
        if (CTexture* texture = gTextureManager->GetTexture(index))
        {
            texture->Unbind();
            texture->UnloadToDisk();
        }
    }
    index = -1;
}

void LoadIcon(const char* name, int32_t& index)
{
    // The old texture goes first, so loading the icons again does not pile up binds, and the slot
    // stays at -1 if no new texture can be had.
    ReleaseIcon(index);
    if (!gTextureManager)
        return;
    const int32_t registered = name && name[0] ? gTextureManager->RegisterTexture(name, TEXTURE_KIND_UI) : 0;
    const int32_t loaded = gTextureManager->LoadTextureIndex(registered, TEXTURE_LOAD_NORMAL);
    if (CTexture* texture = gTextureManager->GetTexture(loaded))
    {
        texture->Bind(false);
        index = loaded;
    }
}

} // namespace iteminit

CItemTemplate::~CItemTemplate()
{
    ReleaseInventoryIcons();
    CTextProperty::FreeText(Item_inventory_icon);
    CTextProperty::FreeText(Item_background_inventory_icon);
    CTextProperty::FreeText(Item_initializer);
}

const CPropertyList* CItemTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CItemTemplate);
}

void CItemTemplate::SetDefaults()
{
    CMeshTemplate::SetDefaults();
    Type |= TYPE_ITEM;
    Never_blend_automatically = 1;
    Is_tile = 0;
    Collision_Type = 4;
    Receive_dynamic_shadows = 0;
    Uses_left_hand = 0;
    for (float* v : {Hand_offset, Hand_rotation})
    {
        v[0] = v[1] = v[2] = 0.0f;
        v[3] = 1.0f;
    }
    CTextProperty::AssignText(Item_inventory_icon, nullptr);
    CTextProperty::AssignText(Item_background_inventory_icon, nullptr);
    CTextProperty::AssignText(Item_initializer, nullptr);
    Item_inventory_priority = 0.0f;
    Item_groupable = 0;
    Cannot_be_dropped = 0;
    Virtual_item = 0;
    ReleaseInventoryIcons();
    HandMatrix = Matrix::IDENTITY;
}

bool CItemTemplate::PrepareNewObject()
{
    if ((GetFlags() & MESH_TEMPLATE_CONSTRUCTED) == 0)
        RaiseCriticalError("Not initialised base-character template used");
    if (!IsLoaded())
        ReadTemplateSections();
    return IsLoaded();
}

CBaseObject* CItemTemplate::FinishNewObject(CBaseObject* object)
{
    object->MakeDefaultName(this);
    return object;
}

CBaseObject* CItemTemplate::NewObject()
{
    // The template is checked before the object is made, so a refusal leaves nothing to free.
    return PrepareNewObject() ? FinishNewObject(new CItemObject()) : nullptr;
}

void CItemTemplate::UpdateProperties()
{
    CMeshTemplate::UpdateProperties();
    LoadInventoryIcons();
    const float a = Hand_rotation[0] * kDegreesToRadians;
    const float b = Hand_rotation[1] * kDegreesToRadians;
    const float c = Hand_rotation[2] * kDegreesToRadians;
    // The offset is applied before the rotations and is therefore turned by them: with offset (1,
    // 0, 0) and a third angle of 90 degrees, the translation row of HandMatrix becomes (0, 1, 0).
    // The fourth component of either vector is not used.
    Matrix t = Matrix::IDENTITY;
    t.m[3][0] = Hand_offset[0];
    t.m[3][1] = Hand_offset[1];
    t.m[3][2] = Hand_offset[2];
    Matrix rx = Matrix::IDENTITY;
    rx.m[1][1] = std::cos(a);
    rx.m[1][2] = std::sin(a);
    rx.m[2][1] = -std::sin(a);
    rx.m[2][2] = std::cos(a);
    Matrix ry = Matrix::IDENTITY;
    ry.m[0][0] = std::cos(b);
    ry.m[0][2] = -std::sin(b);
    ry.m[2][0] = std::sin(b);
    ry.m[2][2] = std::cos(b);
    Matrix rz = Matrix::IDENTITY;
    rz.m[0][0] = std::cos(c);
    rz.m[0][1] = std::sin(c);
    rz.m[1][0] = -std::sin(c);
    rz.m[1][1] = std::cos(c);
    // The storage product: x * y is y . x, so this is T . Rx . Ry . Rz.
    HandMatrix = rz * (ry * (rx * t));
}

void CItemTemplate::LoadInventoryIcons()
{
    iteminit::LoadIcon(Item_inventory_icon, InventoryIconTexture);
    iteminit::LoadIcon(Item_background_inventory_icon, BackgroundIconTexture);
}

void CItemTemplate::ReleaseInventoryIcons()
{
    iteminit::ReleaseIcon(InventoryIconTexture);
    iteminit::ReleaseIcon(BackgroundIconTexture);
}

// A group reads as a value and a text, then repeatedly a value, a weight, a number and the next
// text, so a weight stands behind the text it belongs to: "#P 0 axe 0 3 0 bow 0 1 0 #" gives axe
// weight 3 and bow weight 1. S groups choose and raise the event in the same way but add no word
// to the result.
char* CItemTemplate::OnItemInit(CItemObject* item)
{
    // Leaving here keeps the item's previous result as it is.
    if (!Item_initializer || !item)
        return nullptr;
    const char* text = Item_initializer;
    // The item may be deleted by the script event; the link then clears itself.
    CObjectPointer held;
    held.Attach(item);
    std::string result;
    bool cut = false;
    bool surplus = false;
    int32_t n = 0;
    std::vector<iteminit::Choice> choices;
    choices.reserve(kMaxChoices);
    size_t at = 0;
    for (;;)
    {
        const char* mark = std::strchr(text + at, '#');
        if (!mark)
            break;
        // Stepping just past the mark lets "##P" still find its group at the second mark.
        at = static_cast<size_t>(mark - text) + 1;
        const char kind = *mark == '#' ? mark[1] : '\0';
        const bool pGroup = kind == 'P' || kind == 'p';
        if (!pGroup && kind != 'S' && kind != 's')
            continue;
        ++at;

        iteminit::CTokenReader reader(text, at);
        choices.clear();
        iteminit::Choice first;
        const bool readable = reader.ReadValue() && reader.ReadText(first.text);
        if (readable)
        {
            choices.push_back(std::move(first));
            for (;;)
            {
                float value = 0.0f;
                float weight = 0.0f;
                float number = 0.0f;
                iteminit::Choice next;
                if (!reader.ReadValue() || !reader.ReadNumber(weight) || !reader.ReadNumber(number))
                    break;
                (void)value;
                choices.back().weight = weight;
                if (!reader.ReadText(next.text))
                    break;
                if (static_cast<int32_t>(choices.size()) < kMaxChoices)
                    choices.push_back(std::move(next));
                else
                    surplus = true;
            }
        }
        cut = cut || reader.WasCut();
        // The reader may stop in the middle of a group, at a token it cannot use; the search for
        // the next "#" then skips the rest.
        at = reader.GetPosition();
        if (!readable)
        {
            // Unreadable groups are counted too, so forced fields keep matching groups by
            // position.
            ++n;
            continue;
        }

        int32_t d = -1;
        // A forced text rules out the random draw: too few fields, or a field equal to none of the
        // choices, leaves d at -1 and the group is skipped with an error and no event. S groups
        // use up a field as well, so with an S group followed by a P group the word for P is field
        // 1.
        if (item->Forced_initializer)
        {
            std::string field;
            if (iteminit::ForcedField(item->Forced_initializer, n, field, cut))
            {
                for (size_t i = 0; i < choices.size() && d < 0; ++i)
                    if (choices[i].text == field)
                        d = static_cast<int32_t>(i);
            }
        }
        else
        {
            float sum = 0.0f;
            for (const iteminit::Choice& choice : choices)
                sum += choice.weight;
            // Weights 3 and 1 give a sum of 4: r = 2.5 picks choice 0, as 3 >= 2.5, and r = 3.5
            // picks choice 1. With all weights 0, r is 0 and choice 0 wins at once.
            const float r = RandomFloat(4) * sum;
            float running = 0.0f;
            for (size_t i = 0; i < choices.size() && d < 0; ++i)
            {
                running += choices[i].weight;
                if (running >= r)
                    d = static_cast<int32_t>(i);
            }
            if (d < 0)
                d = static_cast<int32_t>(choices.size()) - 1;
        }
        if (d < 0)
        {
            ConsolePrint(COLOR_RED, "Error: Item %s has invalid forced initializer", item->Name);
            ++n;
            continue;
        }

        {
            CPerfCounter* timer = iteminit::ScriptTimer();
            if (timer)
                timer->Begin();
            // The handler runs before the chosen word is added, while the item's InitializerText
            // still holds the previous result.
            gLua.Play(item, "OnItemInit");
            if (timer)
                timer->End();
        }
        // The item must not be touched unless the link still points at it; otherwise the words
        // gathered so far are dropped and nothing is stored.
        if (held.GetTarget() != item)
            return nullptr;

        const std::string& chosen = choices[static_cast<size_t>(d)].text;
        if (pGroup && chosen != "*")
        {
            // With 1020 characters gathered, "axe " needs 4 and only 3 fit: "axe" is added without
            // its blank and cut is set.
            const size_t room =
                static_cast<size_t>(kMaxText) - std::min(result.size(), static_cast<size_t>(kMaxText));
            const std::string word = chosen + " ";
            cut = cut || word.size() > room;
            result.append(word, 0, std::min(room, word.size()));
        }
        ++n;
    }
    held.Detach();
    // One warning covers the whole run, since cut and surplus collect over all groups.
    if (cut || surplus)
        ConsolePrint(COLOR_YELLOW,
                     "Warning: initializer of item %s exceeds its limits (more than %d choices, "
                     "or a text over %d characters); the rest is ignored",
                     item->Name, kMaxChoices, kMaxText);
    CTextProperty::AssignText(item->InitializerText, result.empty() ? nullptr : result.c_str());
    return item->InitializerText;
}
