// The cutscene actions that hand work to the scripts and the user-interface screen when
// they begin: "Lua script" runs its text as a chunk, "ShowKeys" hands its key list to the
// script function showKeyDescription, "ShowUIText" runs its text and then shows its wide
// text line by line on the screen, and "Lua object script" calls a script method of a named
// scene object. None acts in Update or Finish. The scripts run only in the game's script
// mode (0); in the editing mode only the screen text is shown.
#pragma once

#include "cutscene/CutsceneAction.h"
#include "cutscene/CutsceneMeshAction.h"

#include <string>
#include <vector>

// Kind flags of the two user-interface actions.
constexpr int32_t CUTSCENE_KIND_KEY_DESCRIPTION = 0x200;
constexpr int32_t CUTSCENE_KIND_UI_TEXT = 0x400;

class CCutsceneActionLuaScript : public CCutsceneAction
{
public:
    explicit CCutsceneActionLuaScript(CCutscene* cutscene);
    ~CCutsceneActionLuaScript() override;

    const char* GetClassName() const override { return "CCutsceneActionLuaScript"; }
    const CPropertyList* GetPropertyList() const override;
    // An emptied Script becomes none, then the base rules.
    void UpdateProperties() override;
    const char* GetTypeName() const override;
    bool HasAdjustableLength() const override { return false; }
    bool IsSameKind(const CCutsceneAction&) const override { return false; }
    // The base clone, then a copy of Script (none when empty).
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // In the game's script mode: Script with every backslash-n turned into a line break is
    // run as a chunk. The stored Script is left as it is.
    void Begin(bool alreadyOver) override;
    // The common chunks, then "LSsc" (Script).
    int32_t Serialize(ChunkSaver& saver) override;

    // Replaces Script by a copy of text (none for null or empty).
    void SetScript(const char* text);
    // Script with every pair backslash, "n" turned into carriage return and line feed;
    // any other backslash stays.
    static std::string ConvertLineBreaks(const char* script);

    // Owned heap text (CTextProperty's allocator), or none.
    char* Script = nullptr;

protected:
    // Runs Script (converted) as a chunk in the game's script mode. Anything the script
    // does may delete this action: callers touch nothing of it afterwards.
    void RunScript() const;
};

// The user-interface rule shared by ShowKeys and ShowUIText: the other action carries every
// kind flag of this one.
bool IsSameUserInterfaceKind(const CCutsceneAction& action, const CCutsceneAction& other);

class CCutsceneActionShowKeyDesc : public CCutsceneActionLuaScript
{
public:
    explicit CCutsceneActionShowKeyDesc(CCutscene* cutscene);
    ~CCutsceneActionShowKeyDesc() override;

    const char* GetClassName() const override { return "CCutsceneActionShowKeyDesc"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    int32_t GetKindFlags() const override
    {
        return CUTSCENE_KIND_ACTION | CUTSCENE_KIND_USER_INTERFACE | CUTSCENE_KIND_KEY_DESCRIPTION;
    }
    bool HasAdjustableLength() const override { return true; }
    bool IsSameKind(const CCutsceneAction& other) const override
    {
        return IsSameUserInterfaceKind(*this, other);
    }
    // In the game's script mode: showKeyDescription(keys, Length), keys being the table of
    // the names of Script's comma-separated list.
    void Begin(bool alreadyOver) override;

    // The names of a key list: split at commas, each stripped of blanks and quotes at both
    // ends; empty names are left out.
    static std::vector<std::string> SplitKeyList(const char* list);
};

class CCutsceneActionShowUIText : public CCutsceneActionLuaScript
{
public:
    explicit CCutsceneActionShowUIText(CCutscene* cutscene);
    ~CCutsceneActionShowUIText() override;

    const char* GetClassName() const override { return "CCutsceneActionShowUIText"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    int32_t GetKindFlags() const override
    {
        return CUTSCENE_KIND_ACTION | CUTSCENE_KIND_USER_INTERFACE | CUTSCENE_KIND_UI_TEXT;
    }
    bool HasAdjustableLength() const override { return true; }
    bool IsSameKind(const CCutsceneAction& other) const override
    {
        return IsSameUserInterfaceKind(*this, other);
    }
    // The Lua script clone, then a copy of ScreenText (none when empty).
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // Runs Script as the Lua script does, then hands every line of ScreenText to the
    // screen's dialog text, whatever the script mode: "UIText" for each line that ends in a
    // line feed, "LastUIText" for the rest after the last one (possibly empty), each shown
    // for Length seconds.
    void Begin(bool alreadyOver) override;
    // The Lua script's chunks, then "SUIT" (ScreenText).
    int32_t Serialize(ChunkSaver& saver) override;
    bool HasText() const override { return true; }
    const char16_t* GetText() const override { return ScreenText; }
    // Replaces ScreenText by a copy of text (none for null).
    void SetText(const char16_t* text) override;

    // Owned wide text (new[] / delete[]), or none; line feeds separate its lines.
    char16_t* ScreenText = nullptr;
};

class CCutsceneActionLuaObjectScript : public CCutsceneAction
{
public:
    explicit CCutsceneActionLuaObjectScript(CCutscene* cutscene);
    ~CCutsceneActionLuaObjectScript() override;

    const char* GetClassName() const override { return "CCutsceneActionLuaObjectScript"; }
    const CPropertyList* GetPropertyList() const override;
    void UpdateProperties() override;
    const char* GetTypeName() const override;
    int32_t GetKindFlags() const override { return CUTSCENE_KIND_ACTION | CUTSCENE_KIND_OBJECT; }
    bool HasAdjustableLength() const override { return false; }
    bool IsSameKind(const CCutsceneAction&) const override { return false; }
    // The object's global box when it is found, else the empty box.
    void GetBoundingBox(CBoundingBox& box) const override;
    // Ready when the object is in the scene.
    void ResolveTargets() override;
    // The base clone, then the object name and a copy of Script.
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // In the game's script mode, with the object found: the object's script method named
    // Script is called with the object as self (Script holding "(" or "=" is run as a
    // chunk with self bound to the object).
    void Begin(bool alreadyOver) override;
    // The common chunks, "AarN" (the 60-byte name field), then "LOSs" (Script); a missing
    // object appends "%s: can't find %s: %s," to the check text while reading.
    int32_t Serialize(ChunkSaver& saver) override;
    // Null when the object is found, else "%s:: Unknown %s: %s" in the check text.
    const char* CheckTargets() override;
    // Takes the one selected object as the object: "%s:Too many selected objects" when a
    // second selected object is met (the first one is named all the same), "%s: You have
    // to select %s" when none is selected; null on success.
    const char* PlaceFromEditor(CCamera* camera) override;

    bool AcceptsObject(const CBaseObject&) const override { return true; }
    const char* GetActorKindName() const override { return "BaseObject"; }
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }
    // The object named ActorName; null without a match.
    CBaseObject* FindActor() const;

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
    // Owned heap text (CTextProperty's allocator), or none.
    char* Script = nullptr;
};
