// CBaseObject: the script class an object is handed to scripts under, its class words and
// the class expressions that test and change them, the switches of the per-object script
// callbacks, its timer calls and the script events the base object raises.
#include "scene/BaseObject.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseTemplate.h"
#include "scene/ClassWords.h"
#include "scene/ObjectManager.h"
#include "scene/TimerCallList.h"
#include "script/LuaSystem.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace BaseObjectScript
{
// Class texts come from scene files and scripts; one longer than the limit is refused.
bool IsWithinLimit(const CBaseObject& object, const char* text)
{
    // A null text passes, and so does one of exactly kClassTextLimit characters; only a longer one
    // is reported and refused.
    if (text == nullptr || std::strlen(text) <= CBaseObject::kClassTextLimit)
        return true;
    ConsolePrint(COLOR_RED, "%s: class text of %zu characters refused (limit %zu)", object.Name,
                 std::strlen(text), CBaseObject::kClassTextLimit);
    return false;
}

// Takes off a single leading sign, so "-Door" and "+Door" both give "Door". A lone "-" becomes an
// empty string, which ModifyClass has to skip.
std::string StripSign(const std::string& word)
{
    return (!word.empty() && (word[0] == '-' || word[0] == '+')) ? word.substr(1) : word;
}
} // namespace BaseObjectScript

// The object's own LUA_class wins over the template's, and an empty string counts as unset on both
// levels. For these two the stored text itself is returned, so the pointer is good only while that
// text stays in place.
const char* CBaseObject::GetScriptClassName() const
{
    if (LUA_class && LUA_class[0])
        return LUA_class;
    if (objectTemplate == nullptr)
        return "CBaseObject";
    if (objectTemplate->LUA_class && objectTemplate->LUA_class[0])
        return objectTemplate->LUA_class;
    return objectTemplate->GetObjectClassName();
}

// All words of the expression must hold together: "Door -Locked" is true for a text with Door and
// without Locked. A null, empty or "*" expression matches any object, even one without class
// words.
bool CBaseObject::TestClass(const char* classExpression, const char* classText) const
{
    if (classExpression == nullptr || classExpression[0] == '\0' || std::strcmp(classExpression, "*") == 0)
        return true;
    const char* words = classText ? classText : CurrentClass;
    if (!BaseObjectScript::IsWithinLimit(*this, classExpression) ||
        !BaseObjectScript::IsWithinLimit(*this, words))
        return false;
    // The spaces around the text and around each searched word make the search match whole words:
    // " Door " is not found in " DoorFrame ". Semicolons become spaces first, so "A;B" reads as
    // two words.
    std::string haystack = std::string(" ") + (words ? words : "") + " ";
    std::replace(haystack.begin(), haystack.end(), ';', ' ');
    for (const std::string& word : SplitClassWords(classExpression))
    {
        // A "-" word fails when it is present, any other word when it is missing; both cases come
        // down to the two booleans being equal.
        const bool mustBeAbsent = word[0] == '-';
        const bool present =
            haystack.find(" " + BaseObjectScript::StripSign(word) + " ") != std::string::npos;
        if (present == mustBeAbsent)
            return false;
    }
    return true;
}

// An object without a modifier fails every expression, "*" included. The null test is needed
// because TestClass takes a null text to mean CurrentClass and would test the wrong words.
bool CBaseObject::TestClassModifier(const char* classExpression) const
{
    if (Object_class_modifier == nullptr)
        return false;
    return TestClass(classExpression, Object_class_modifier);
}

// Splits CurrentClass into a word list, applies the expression's words from left to right and
// writes the list back as one text. " A B " changed by "-A C" becomes " B C ". A null or "*"
// expression changes nothing.
void CBaseObject::ModifyClass(const char* classExpression)
{
    if (classExpression == nullptr || std::strcmp(classExpression, "*") == 0)
        return;
    if (!BaseObjectScript::IsWithinLimit(*this, classExpression))
        return;
    std::vector<std::string> words = SplitClassWords(CurrentClass);
    // Holds the size the rebuilt text will have: one leading space, then each word with its
    // trailing space, so " A BC " counts 1 + 2 + 3 = 6. Each erase and push below must adjust it,
    // or the limit test goes wrong.
    size_t length = 1;
    for (const std::string& word : words)
        length += word.size() + 1;
    for (const std::string& word : SplitClassWords(classExpression))
    {
        const std::string bare = BaseObjectScript::StripSign(word);
        if (bare.empty())
            continue;
        const auto found = std::find(words.begin(), words.end(), bare);
        if (word[0] == '-')
        {
            if (found != words.end())
            {
                length -= found->size() + 1;
                words.erase(found);
            }
            continue;
        }
        // Words without "#" are left alone: "#Red" applied to " A #Blue " gives " A #Red ".
        if (bare[0] == '#')
        {
            // An exclusive word replaces every earlier one.
            for (auto it = words.begin(); it != words.end();)
            {
                if ((*it)[0] == '#')
                {
                    length -= it->size() + 1;
                    it = words.erase(it);
                }
                else
                {
                    ++it;
                }
            }
        }
        // A word already in the list is not added twice, so repeating a call does not make the
        // text grow.
        if (std::find(words.begin(), words.end(), bare) != words.end())
            continue;
        // Only this word is dropped; the rest of the expression is still applied. The limit
        // matters because TestClass refuses to search a longer text.
        if (length + bare.size() + 1 > kClassTextLimit)
        {
            ConsolePrint(COLOR_RED, "%s: class word %s refused, the class text is full", Name, bare.c_str());
            continue;
        }
        words.push_back(bare);
        length += bare.size() + 1;
    }
    // A text of one space would still count as a class text in NeedsUpdate, so an empty list frees
    // the text instead.
    if (words.empty())
    {
        ResetClass();
        return;
    }
    std::string text = " ";
    for (const std::string& word : words)
        text += word + " ";
    CTextProperty::AssignText(CurrentClass, text.c_str());
}

void CBaseObject::ResetClass()
{
    CTextProperty::FreeText(CurrentClass);
}

bool CBaseObject::IsUnique() const
{
    return objectTemplate && objectTemplate->Unique != 0;
}

// One non-empty class or script text on the object or its template is enough, as is a targetable
// template or a usable object. GameStart and TotalDisable ask this before they put the object on
// the update list.
bool CBaseObject::NeedsUpdate()
{
    const auto has = [](const char* text) { return text != nullptr && text[0] != '\0'; };
    if (objectTemplate && (has(objectTemplate->Object_class) || has(objectTemplate->LUA_class) ||
                           has(objectTemplate->LUA_params_def) || objectTemplate->Object_targetable != 0 ||
                           has(objectTemplate->LUA_initializer)))
        return true;
    return has(Object_class_modifier) || has(CurrentClass) || (flagByte2 & OBJFLAG2_USABLE) != 0 ||
           has(LUA_initializer);
}

// --- Script callbacks and timer calls -------------------------------------------------------

void CBaseObject::EnableLUAGameUpdateCallback(bool enable)
{
    if (gObjectManager == nullptr)
        return;
    if (enable)
        gObjectManager->AddToLuaUpdateList(this);
    else
        gObjectManager->RemoveFromLuaUpdateList(this);
}

void CBaseObject::EnableLUALocationUpdateCallback(bool enable)
{
    if (enable)
        flagByte1 |= OBJFLAG1_LOCATION_CALLBACK;
    else
        flagByte1 &= static_cast<uint8_t>(~OBJFLAG1_LOCATION_CALLBACK);
}

void CBaseObject::EnableLUARenderCallback(bool enable)
{
    if (enable)
        flagByte2 |= OBJFLAG2_RENDER_CALLBACK;
    else
        flagByte2 &= static_cast<uint8_t>(~OBJFLAG2_RENDER_CALLBACK);
}

// The delay is turned into a due time counted from the present game time; the delay itself is
// handed on as well. A call without a function name is dropped.
void CBaseObject::AddTimerCall(const char* functionName, float delaySeconds, int32_t flags)
{
    if (functionName == nullptr || functionName[0] == '\0')
        return;
    const CGameTime due = CTimerCallList::DueTimeAfter(gGlobalTimer.GetGameTime(), delaySeconds);
    gTimerCallList.AddTimerCall(this, due, functionName, flags, delaySeconds);
}

// An empty name is passed on as null, so scripts may give either one with the same result.
void CBaseObject::DeleteTimerCalls(const char* functionName)
{
    gTimerCallList.RemoveTimerCalls(this, functionName && functionName[0] ? functionName : nullptr);
}

// --- Script events -------------------------------------------------------------------------

void CBaseObject::OnRenderingDeviceLost()
{
    gLua.Play(this, "OnRenderingDeviceLost");
}

// The script is called only in the two game passes and only after EnableLUARenderCallback has set
// the flag bit; the second argument is not used.
void CBaseObject::RenderCallback(int32_t passKind, int32_t)
{
    if ((passKind == RENDER_PASS_GAME || passKind == RENDER_PASS_GAME_SECONDARY) &&
        (flagByte2 & OBJFLAG2_RENDER_CALLBACK))
        gLua.Play(this, "RenderCallback");
}
