// The script and user-interface actions: their chunks, their property lists, and what
// each hands to the scripts or to the screen when it begins.
#include "cutscene/CutsceneActionScript.h"

#include "core/BoundingBox.h"
#include "cutscene/CutsceneHost.h"
#include "cutscene/CutsceneSchemas.h"
#include "cutscene/KeyCurve.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "schemas/SchemaBuilder.h"
#include "script/LuaSystem.h"

#include <cstring>
#include <string>

namespace
{
// The scripts of these actions run only in the game's script mode.
bool ScriptsRun()
{
    return gLua.Mode == 0;
}

// Turns empty text into null, so the other methods need only test Script against null to know
// whether there is anything to run.
void CopyScript(char*& target, const char* source)
{
    CTextProperty::AssignText(target, source != nullptr && source[0] != '\0' ? source : nullptr);
}

// The caller owns the result and must release it with delete[]. An empty text gives an array
// holding just the terminator, which is different from null.
char16_t* CopyWideText(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::char_traits<char16_t>::length(text);
    auto* copy = new char16_t[length + 1];
    // The extra element carries the terminator over.
    std::char_traits<char16_t>::copy(copy, text, length + 1);
    return copy;
}

bool IsKeyListTrim(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'';
}
} // namespace

// ---- Lua script -----------------------------------------------------------------------

CCutsceneActionLuaScript::CCutsceneActionLuaScript(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

CCutsceneActionLuaScript::~CCutsceneActionLuaScript()
{
    // Script comes from the CTextProperty allocator and has to go back through it, not through
    // delete[].
    CTextProperty::FreeText(Script);
}

const CPropertyList* CCutsceneActionLuaScript::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionLuaScript);
}

const char* CCutsceneActionLuaScript::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Lua script");
    return name;
}

void CCutsceneActionLuaScript::UpdateProperties()
{
    // An emptied text becomes null before the base rules run, which is the form RunScript and the
    // Begin methods take as nothing to do.
    CTextProperty::DropEmptyText(Script);
    CCutsceneAction::UpdateProperties();
}

void CCutsceneActionLuaScript::SetScript(const char* text)
{
    CopyScript(Script, text);
}

CCutsceneAction* CCutsceneActionLuaScript::Clone(CCutsceneAction* target) const
{
    target = CCutsceneAction::Clone(target);
    // The target gets its own allocation, because each action frees its Script in its destructor.
    if (auto* script = dynamic_cast<CCutsceneActionLuaScript*>(target))
        CopyScript(script->Script, Script);
    return target;
}

std::string CCutsceneActionLuaScript::ConvertLineBreaks(const char* script)
{
    std::string out;
    if (script == nullptr)
        return out;
    // Two characters are replaced by two others, so the result is exactly as long as the input and
    // this one reservation is enough.
    out.reserve(std::strlen(script));
    for (const char* at = script; *at != '\0'; ++at)
    {
        // Reading at[1] stays inside the text: after a final backslash it is the terminator. In a
        // text of two backslashes and an n, the first backslash is copied and the second forms the
        // pair with the n.
        if (at[0] == '\\' && at[1] == 'n')
        {
            out += "\r\n";
            // Steps over the n; the loop's own increment then passes on to the character after the
            // pair.
            ++at;
        }
        else
            out += *at;
    }
    return out;
}

void CCutsceneActionLuaScript::RunScript() const
{
    if (Script == nullptr || !ScriptsRun())
        return;
    // The host runs (and reports errors under) its own copy: the stored text stays as the
    // author wrote it, and the script may delete this action meanwhile.
    const std::string chunk = ConvertLineBreaks(Script);
    gLua.DoString(chunk.c_str());
}

void CCutsceneActionLuaScript::Begin(bool)
{
    RunScript();
}

int32_t CCutsceneActionLuaScript::Serialize(ChunkSaver& saver)
{
    CCutsceneAction::Serialize(saver);
    saver.SerializeHeapString("LSsc", &Script);
    // Only reading can bring in an empty text from outside, so saving leaves the member as it is.
    if (saver.GetMode() == ChunkSaver::MODE_READ)
        CTextProperty::DropEmptyText(Script);
    return 0;
}

void BuildCutsceneLuaScriptSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionLuaScript);
    SCHEMA_TEXT(builder, CCutsceneActionLuaScript, Script, true);
}

// The test is not symmetric: an other action with additional flags still matches, while the same
// two actions asked the other way round do not.
bool IsSameUserInterfaceKind(const CCutsceneAction& action, const CCutsceneAction& other)
{
    const int32_t flags = action.GetKindFlags();
    return (other.GetKindFlags() & flags) == flags;
}

// ---- ShowKeys -------------------------------------------------------------------------

CCutsceneActionShowKeyDesc::CCutsceneActionShowKeyDesc(CCutscene* cutscene)
    : CCutsceneActionLuaScript(cutscene)
{
    Length = SavedLength = 5.0f;
}

CCutsceneActionShowKeyDesc::~CCutsceneActionShowKeyDesc() = default;

const CPropertyList* CCutsceneActionShowKeyDesc::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionShowKeyDesc);
}

const char* CCutsceneActionShowKeyDesc::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("ShowKeys");
    return name;
}

// The list W, "Space", ,'E' gives W, Space and E: the quotes are stripped and the blank piece
// between the commas disappears. Quotes do not protect a comma, since the split comes before the
// trimming.
std::vector<std::string> CCutsceneActionShowKeyDesc::SplitKeyList(const char* list)
{
    std::vector<std::string> names;
    if (list == nullptr)
        return names;
    const char* at = list;
    for (;;)
    {
        const char* end = std::strchr(at, ',');
        // The last piece has no comma after it and runs to the terminator.
        const char* stop = end != nullptr ? end : at + std::strlen(at);
        const char* first = at;
        // The bound keeps the trimming inside this piece. For a piece made up only of blanks and
        // quotes, first reaches stop, the second loop ends at once and the name counts as empty.
        while (first < stop && IsKeyListTrim(*first))
            ++first;
        const char* last = stop;
        while (last > first && IsKeyListTrim(last[-1]))
            --last;
        if (last > first)
            names.emplace_back(first, last);
        // The exit comes after the piece is handled, so a list without commas still yields its one
        // name.
        if (end == nullptr)
            break;
        // After a trailing comma this points at the terminator; the next round finds an empty
        // piece, drops it and ends.
        at = end + 1;
    }
    return names;
}

// Script holds a key list here and not code, so the inherited RunScript is not used.
void CCutsceneActionShowKeyDesc::Begin(bool)
{
    if (Script == nullptr || !ScriptsRun())
        return;
    // The names travel as script strings, never as chunk text: a key list cannot change
    // what runs.
    gLua.PushStringList(SplitKeyList(Script));
    // The arguments are pushed in the order the function takes them, and the count passed to Call
    // must match the number of pushes.
    gLua.PushNumber(double(Length));
    gLua.Call(2, "showKeyDescription");
}

// ---- ShowUIText -----------------------------------------------------------------------

CCutsceneActionShowUIText::CCutsceneActionShowUIText(CCutscene* cutscene) : CCutsceneActionLuaScript(cutscene)
{
    Length = SavedLength = 5.0f;
}

CCutsceneActionShowUIText::~CCutsceneActionShowUIText()
{
    // Only the wide text is released here; the base destructor frees Script afterwards.
    delete[] ScreenText;
}

const CPropertyList* CCutsceneActionShowUIText::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionShowUIText);
}

const char* CCutsceneActionShowUIText::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("ShowUIText");
    return name;
}

// The text passed in must not point into the current ScreenText, which is freed before the copy is
// made.
void CCutsceneActionShowUIText::SetText(const char16_t* text)
{
    delete[] ScreenText;
    ScreenText = CopyWideText(text);
}

CCutsceneAction* CCutsceneActionShowUIText::Clone(CCutsceneAction* target) const
{
    target = CCutsceneActionLuaScript::Clone(target);
    // The base clone has already copied Script; this adds the wide text through SetText, so the
    // target owns a separate array.
    if (auto* text = dynamic_cast<CCutsceneActionShowUIText*>(target))
        text->SetText(ScreenText != nullptr && ScreenText[0] != u'\0' ? ScreenText : nullptr);
    return target;
}

void CCutsceneActionShowUIText::Begin(bool)
{
    // The script may delete this action: what the screen gets is taken first.
    const std::u16string text = ScreenText != nullptr ? std::u16string(ScreenText) : std::u16string();
    // Null and empty differ: null shows nothing, while an empty text still sends one empty
    // "LastUIText" line.
    const bool hasText = ScreenText != nullptr;
    const float duration = Length;
    RunScript();
    ICutsceneHost* host = GetCutsceneHost();
    if (!hasText || host == nullptr)
        return;
    size_t from = 0;
    // The text "A", line feed, "B" sends "A" as "UIText" and leaves "B" for the call after the
    // loop. If it ends in the line feed, that last call sends an empty line.
    for (size_t end = text.find(u'\n'); end != std::u16string::npos; end = text.find(u'\n', from))
    {
        const std::u16string line = text.substr(from, end - from);
        // A refusal by the host ends the whole display, so the lines after it and the closing
        // "LastUIText" are not sent either.
        if (!host->SetDialogText(nullptr, nullptr, line.c_str(), "UIText", duration))
            return;
        from = end + 1;
    }
    const std::u16string last = text.substr(from);
    host->SetDialogText(nullptr, nullptr, last.c_str(), "LastUIText", duration);
}

int32_t CCutsceneActionShowUIText::Serialize(ChunkSaver& saver)
{
    CCutsceneActionLuaScript::Serialize(saver);
    saver.SerializeWideString("SUIT", &ScreenText);
    return 0;
}

// ---- Lua object script ----------------------------------------------------------------

CCutsceneActionLuaObjectScript::CCutsceneActionLuaObjectScript(CCutscene* cutscene)
    : CCutsceneAction(cutscene)
{
}

CCutsceneActionLuaObjectScript::~CCutsceneActionLuaObjectScript()
{
    CTextProperty::FreeText(Script);
}

const CPropertyList* CCutsceneActionLuaObjectScript::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionLuaObjectScript);
}

const char* CCutsceneActionLuaObjectScript::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Lua object script");
    return name;
}

void CCutsceneActionLuaObjectScript::UpdateProperties()
{
    CTextProperty::DropEmptyText(Script);
    CCutsceneAction::UpdateProperties();
}

CBaseObject* CCutsceneActionLuaObjectScript::FindActor() const
{
    // No pointer to the object is kept in this class. Each use looks it up again by ActorName, so
    // callers must be ready for null every time.
    return FindActionActor(*this, ActorName);
}

void CCutsceneActionLuaObjectScript::GetBoundingBox(CBoundingBox& box) const
{
    CCutsceneMeshAction::GetActorBoundingBox(*this, box);
}

void CCutsceneActionLuaObjectScript::ResolveTargets()
{
    Ready = FindActor() != nullptr ? 1 : 0;
}

CCutsceneAction* CCutsceneActionLuaObjectScript::Clone(CCutsceneAction* target) const
{
    target = CCutsceneAction::Clone(target);
    // The name is set through the target below, so a failed base clone has to leave here.
    if (target == nullptr)
        return nullptr;
    // This goes through the virtual setter before the cast, so a target of another class is
    // offered the object name as well; only Script needs this exact class.
    target->SetActorName(ActorName);
    if (auto* script = dynamic_cast<CCutsceneActionLuaObjectScript*>(target))
        CopyScript(script->Script, Script);
    return target;
}

void CCutsceneActionLuaObjectScript::Begin(bool)
{
    CBaseObject* object = FindActor();
    // A missing object makes the action do nothing; the cutscene itself goes on.
    if (Script == nullptr || object == nullptr || !ScriptsRun())
        return;
    // The host reports errors under the name after the call, which may delete this action.
    const std::string name = Script;
    gLua.Play(object, name.c_str());
}

int32_t CCutsceneActionLuaObjectScript::Serialize(ChunkSaver& saver)
{
    CCutsceneAction::Serialize(saver);
    CCutsceneMeshAction::SerializeActorName(*this, saver);
    saver.SerializeHeapString("LOSs", &Script);
    if (saver.GetMode() == ChunkSaver::MODE_READ)
        CTextProperty::DropEmptyText(Script);
    return 0;
}

const char* CCutsceneActionLuaObjectScript::CheckTargets()
{
    return CCutsceneMeshAction::CheckActor(*this);
}

const char* CCutsceneActionLuaObjectScript::PlaceFromEditor(CCamera*)
{
    return CCutsceneMeshAction::PlaceActorFromEditor(*this);
}

void BuildCutsceneLuaObjectScriptSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionLuaObjectScript);
    using Action = CCutsceneActionLuaObjectScript;
    // ActorName is a fixed array inside the action, unlike the heap text Script, so it is
    // described by its offset and array type. The property is listed as "ObjectName", not under
    // the member's name.
    builder.Of<Action>().String<decltype(Action::ActorName)>("ObjectName", PROPERTY_OFFSET(Action, ActorName),
                                                             PROPERTY_FLAGS_HEADER);
    SCHEMA_TEXT(builder, Action, Script, true);
}
