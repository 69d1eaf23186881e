// CutsceneActionScript: "Lua script", "Lua object script", "ShowKeys", "ShowUIText" cutscene actions. (Being built: the bodies follow.)
#pragma once

#include "cutscene/CutsceneAction.h"
#include "cutscene/CutsceneMeshAction.h"

class CCutsceneActionLuaScript : public CCutsceneAction
{
public:
    explicit CCutsceneActionLuaScript(CCutscene* cutscene);
    ~CCutsceneActionLuaScript() override;

    const char* GetClassName() const override { return "CCutsceneActionLuaScript"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
};

class CCutsceneActionLuaObjectScript : public CCutsceneAction
{
public:
    explicit CCutsceneActionLuaObjectScript(CCutscene* cutscene);
    ~CCutsceneActionLuaObjectScript() override;

    const char* GetClassName() const override { return "CCutsceneActionLuaObjectScript"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
};

class CCutsceneActionShowKeyDesc : public CCutsceneActionLuaScript
{
public:
    explicit CCutsceneActionShowKeyDesc(CCutscene* cutscene);
    ~CCutsceneActionShowKeyDesc() override;

    const char* GetClassName() const override { return "CCutsceneActionShowKeyDesc"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
};

class CCutsceneActionShowUIText : public CCutsceneActionLuaScript
{
public:
    explicit CCutsceneActionShowUIText(CCutscene* cutscene);
    ~CCutsceneActionShowUIText() override;

    const char* GetClassName() const override { return "CCutsceneActionShowUIText"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
};
