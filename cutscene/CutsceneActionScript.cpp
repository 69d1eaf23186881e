#include "cutscene/CutsceneActionScript.h"

#include "cutscene/CutsceneSchemas.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

CCutsceneActionLuaScript::CCutsceneActionLuaScript(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

CCutsceneActionLuaScript::~CCutsceneActionLuaScript() = default;

const CPropertyList* CCutsceneActionLuaScript::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionLuaScript);
}

const char* CCutsceneActionLuaScript::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Lua script");
    return name;
}

void BuildCutsceneLuaScriptSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}

CCutsceneActionLuaObjectScript::CCutsceneActionLuaObjectScript(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

CCutsceneActionLuaObjectScript::~CCutsceneActionLuaObjectScript() = default;

const CPropertyList* CCutsceneActionLuaObjectScript::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionLuaObjectScript);
}

const char* CCutsceneActionLuaObjectScript::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("Lua object script");
    return name;
}

void BuildCutsceneLuaObjectScriptSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}

CCutsceneActionShowKeyDesc::CCutsceneActionShowKeyDesc(CCutscene* cutscene) : CCutsceneActionLuaScript(cutscene) {}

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

CCutsceneActionShowUIText::CCutsceneActionShowUIText(CCutscene* cutscene) : CCutsceneActionLuaScript(cutscene) {}

CCutsceneActionShowUIText::~CCutsceneActionShowUIText() = default;

const CPropertyList* CCutsceneActionShowUIText::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionShowUIText);
}

const char* CCutsceneActionShowUIText::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("ShowUIText");
    return name;
}
