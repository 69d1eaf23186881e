// Glue-only pieces of the ski-jumping package (ski/bindings/ski.pkg): its opening
// step, the making of player records for scripts, and the accessors of the records'
// texts. Included by the generated glue and by ski/SkiBindings.cpp only.
#pragma once

#include "ski/SkiRecords.h"

struct lua_State;

// Opens the binding layer and makes the package's user types in the package's order
// (their type tags follow it). Types other packages made already keep their tags.
void OpenSkiPackage(lua_State* L);

// PlayerInfo:instance(): a fresh record with empty texts; the glue hands scripts a copy
// they own.
inline PlayerInfo NewPlayerInfoForScript()
{
    return PlayerInfo();
}

// The records' texts are declared with the user type `string`, whose generated accessors
// cannot read them; they are switched off and these take their place (a text reads as a
// script string and takes a script string or a `string` value).
#define TOLUA_DISABLE_tolua_get_PlayerInfo_name
#define TOLUA_DISABLE_tolua_set_PlayerInfo_name
#define TOLUA_DISABLE_tolua_get_PlayerInfo_surname
#define TOLUA_DISABLE_tolua_set_PlayerInfo_surname
#define TOLUA_DISABLE_tolua_get_SkoczniaInfo_name
#define TOLUA_DISABLE_tolua_set_SkoczniaInfo_name
#define TOLUA_DISABLE_tolua_get_SkoczniaInfo_recordHolder
#define TOLUA_DISABLE_tolua_set_SkoczniaInfo_recordHolder
#define TOLUA_DISABLE_tolua_get_SkoczniaInfo_sceneFile
#define TOLUA_DISABLE_tolua_set_SkoczniaInfo_sceneFile
#define TOLUA_DISABLE_tolua_get_SponsorInfo_name
#define TOLUA_DISABLE_tolua_set_SponsorInfo_name
#define TOLUA_DISABLE_tolua_get_StuffInfo_name
#define TOLUA_DISABLE_tolua_set_StuffInfo_name

int tolua_get_PlayerInfo_name(lua_State* L);
int tolua_set_PlayerInfo_name(lua_State* L);
int tolua_get_PlayerInfo_surname(lua_State* L);
int tolua_set_PlayerInfo_surname(lua_State* L);
int tolua_get_SkoczniaInfo_name(lua_State* L);
int tolua_set_SkoczniaInfo_name(lua_State* L);
int tolua_get_SkoczniaInfo_recordHolder(lua_State* L);
int tolua_set_SkoczniaInfo_recordHolder(lua_State* L);
int tolua_get_SkoczniaInfo_sceneFile(lua_State* L);
int tolua_set_SkoczniaInfo_sceneFile(lua_State* L);
int tolua_get_SponsorInfo_name(lua_State* L);
int tolua_set_SponsorInfo_name(lua_State* L);
int tolua_get_StuffInfo_name(lua_State* L);
int tolua_set_StuffInfo_name(lua_State* L);
