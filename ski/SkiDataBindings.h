// Glue-only pieces of the ski data store's script bindings (ski/bindings/
// datacontainer_part.pkg and dirbrowser_part.pkg): the making of containers and browsers
// for scripts, the operations that check a player list number, and the functions whose
// results the generator cannot express (references that keep their container alive and
// die with their entries, nil for a missing record or an unread value). Included by the
// generated glue and by ski/SkiDataBindings.cpp only.
#pragma once

#include "ski/SkiDataContainer.h"
#include "ski/SkiDirBrowser.h"

#include <cstdint>

struct lua_State;

// instance(): a container loaded from the files; the glue hands scripts a copy they own.
inline SkiDataContainer NewSkiDataContainerForScript()
{
    return SkiDataContainer();
}

inline SkiDirBrowser NewSkiDirBrowserForScript(const char* directory, const char* pattern)
{
    return SkiDirBrowser(directory, pattern);
}

// Pushes a reference to `entry`, a part of the owner at stack index 1 (nil for a null
// entry): the reference keeps the owner's user value alive, and when the tracker hears that
// the entry is gone every script value holding it is cleared, so a later use raises
// "invalid 'self' ..." instead of touching freed memory.
void SkiPushTrackedReference(lua_State* L, SkiReferenceTracker& tracker, void* entry, const char* className);

// The operations on a player list raise "#ferror in function '<name>'." for a list
// number other than 0 or 1, as for arguments that do not fit.
inline namespace skidatascript
{
bool LoadPlayers(SkiDataContainer* self, lua_State* L, int32_t which, const char* fileName);
bool SavePlayers(SkiDataContainer* self, lua_State* L, int32_t which, const char* fileName);
bool AddPlayersFromFile(SkiDataContainer* self, lua_State* L, int32_t which, const char* fileName);
bool DeleteEntryFromPlayers(SkiDataContainer* self, lua_State* L, int32_t which, PlayerInfo& player,
                            bool save);
bool AddEntryToPlayers(SkiDataContainer* self, lua_State* L, int32_t which, PlayerInfo& player,
                       const char* name, const char* surname, bool save);
bool AddEntryToPlayersEnd(SkiDataContainer* self, lua_State* L, int32_t which, PlayerInfo& player,
                          const char* name, const char* surname, bool save);
void ResetPlayersIndex(SkiDataContainer* self, lua_State* L, int32_t which);
const char* GetPlayerName(SkiDataContainer* self, lua_State* L, int32_t which);
const char* GetPlayerName(SkiDataContainer* self, lua_State* L, int32_t which, int32_t id);
const char* GetNextPlayerSurname(SkiDataContainer* self, lua_State* L, int32_t which);
const char* GetPlayerSurname(SkiDataContainer* self, lua_State* L, int32_t which, int32_t id);
int32_t GetPlayersSize(SkiDataContainer* self, lua_State* L, int32_t which);
} // namespace skidatascript

// Checks a hand-written method's arguments: self of `className` at 1, then `required`
// numbers and up to `optional` more, nothing after them. Raises as the generated glue
// does ("#ferror in function '<name>'.", "invalid 'self' ..."); answers self.
void* SkiCheckScriptCall(lua_State* L, const char* className, const char* function, int required, int optional);

// Written by hand in place of the generator's.
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetPlayer00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetPlayer01
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetPlayerByListIndex00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetSkocznia00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetSkocznia01
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetSponsor00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetStuff00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetWinsRecord00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetPodiumsRecord00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetRowRecord00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetSeasonRecord00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetLongestRecord00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_GetHighestRecord00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_ReadShort00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_ReadFloat00
#define TOLUA_DISABLE_tolua_ski_SkiDataContainer_ReadString00
#define TOLUA_DISABLE_tolua_ski_SkiDirBrowser_GetNextFile00

int tolua_ski_SkiDataContainer_GetPlayer00(lua_State* L);
int tolua_ski_SkiDataContainer_GetPlayer01(lua_State* L);
int tolua_ski_SkiDataContainer_GetPlayerByListIndex00(lua_State* L);
int tolua_ski_SkiDataContainer_GetSkocznia00(lua_State* L);
int tolua_ski_SkiDataContainer_GetSkocznia01(lua_State* L);
int tolua_ski_SkiDataContainer_GetSponsor00(lua_State* L);
int tolua_ski_SkiDataContainer_GetStuff00(lua_State* L);
int tolua_ski_SkiDataContainer_GetWinsRecord00(lua_State* L);
int tolua_ski_SkiDataContainer_GetPodiumsRecord00(lua_State* L);
int tolua_ski_SkiDataContainer_GetRowRecord00(lua_State* L);
int tolua_ski_SkiDataContainer_GetSeasonRecord00(lua_State* L);
int tolua_ski_SkiDataContainer_GetLongestRecord00(lua_State* L);
int tolua_ski_SkiDataContainer_GetHighestRecord00(lua_State* L);
int tolua_ski_SkiDataContainer_ReadShort00(lua_State* L);
int tolua_ski_SkiDataContainer_ReadFloat00(lua_State* L);
int tolua_ski_SkiDataContainer_ReadString00(lua_State* L);
int tolua_ski_SkiDirBrowser_GetNextFile00(lua_State* L);
