// ISceneCharactersPart: the scene's characters as the object manager, the level switch and
// the savegame use them. The manager holds the ends of the Characters and PlayerCharacters
// lists (scripts read them), each character its own links; the mesh folder, which owns the
// character class and the lists' operations, owns the concrete part and installs its maker
// at start-up. Each object manager makes one part and owns it. Without a maker the manager
// has no part and the scene runs as one without characters: none is updated, carried to
// the next level or checked after a load, and a new game leaves the lists as they are.
#pragma once

#include "core/DynArray.h"

#include <memory>
#include <unordered_set>
#include <vector>

class CBaseObject;
class CObjectManager;

// The character lists an object carried to the next level was on.
struct CharacterListMembership
{
    bool player = false;
    bool character = false;
};

class ISceneCharactersPart
{
public:
    virtual ~ISceneCharactersPart() = default;

    // The frame's step: each Characters member's own update, front to back, with the game's
    // cutscene flag. Its scripts may delete any object, the walked characters included.
    virtual void GameUpdate(bool cutsceneActive) = 0;
    // A new game starts without player characters.
    virtual void ClearPlayerCharacters() = 0;

    // --- Level switch ----------------------------------------------------------------------
    // Appends each PlayerCharacters member, front to back, that the list does not hold yet.
    virtual void CollectPlayerCharacters(CDynArray<CBaseObject*>& list) const = 0;
    // The object leaves the manager's character lists; answers those it was on (none for an
    // object that is no character).
    virtual CharacterListMembership LeaveCharacterLists(CBaseObject* object) = 0;
    // The object joins the lists of the membership (nothing for one that is no character).
    virtual void JoinCharacterLists(CBaseObject* object, const CharacterListMembership& membership) = 0;

    // --- Savegame --------------------------------------------------------------------------
    // After a load, the Characters list as the file's fix-ups left it is checked against the
    // scene's objects (live holds every one of them); a damaged list is reported and built
    // again from its members' flags.
    virtual void CheckListAfterLoad(const std::unordered_set<const CBaseObject*>& live,
                                    const std::vector<CBaseObject*>& objects) = 0;
};

// Makes the part of a new object manager; installed by the mesh folder at start-up.
using SceneCharactersPartMaker = std::unique_ptr<ISceneCharactersPart> (*)(CObjectManager& manager);
// Null uninstalls.
void SetSceneCharactersPartMaker(SceneCharactersPartMaker maker);
SceneCharactersPartMaker GetSceneCharactersPartMaker();
// A part from the installed maker; null without one.
std::unique_ptr<ISceneCharactersPart> MakeSceneCharactersPart(CObjectManager& manager);
