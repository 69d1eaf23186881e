// The scene's characters: the operations of the object manager's Characters and
// PlayerCharacters lists, whose ends the manager holds (scripts read them) and whose links
// each character carries, the lookup by class, and the characters part of every manager
// (scene/SceneCharactersPart.h) that runs them for the frame, the level switch and the
// savegame.
#pragma once

#include <cstdint>

class CObjectManager;
class CSceneCharacter;

// The operations of the manager's other lists (scene/ObjectManager.h): AddTo appends unless
// already a member. RemoveFrom unlinks a member, leaving its own links as they were. Clear
// removes from the front until empty. FindIn answers the member nearest the front with the
// id. MoveAfter / MoveToFront re-link a member (refused, logged, unless both are distinct
// members). A character's own IsOn...List byte tells its membership.
CSceneCharacter* AddToPlayerCharactersList(CObjectManager& manager, CSceneCharacter* member);
void RemoveFromPlayerCharactersList(CObjectManager& manager, CSceneCharacter* member);
void ClearPlayerCharactersList(CObjectManager& manager);
CSceneCharacter* FindInPlayerCharactersList(const CObjectManager& manager, int32_t id);
CSceneCharacter* MovePlayerCharactersListMemberAfter(CObjectManager& manager, CSceneCharacter* member,
                                                     CSceneCharacter* other);
CSceneCharacter* MovePlayerCharactersListMemberToFront(CObjectManager& manager, CSceneCharacter* member);

CSceneCharacter* AddToCharactersList(CObjectManager& manager, CSceneCharacter* member);
void RemoveFromCharactersList(CObjectManager& manager, CSceneCharacter* member);
void ClearCharactersList(CObjectManager& manager);
CSceneCharacter* FindInCharactersList(const CObjectManager& manager, int32_t id);
CSceneCharacter* MoveCharactersListMemberAfter(CObjectManager& manager, CSceneCharacter* member,
                                               CSceneCharacter* other);
CSceneCharacter* MoveCharactersListMemberToFront(CObjectManager& manager, CSceneCharacter* member);

// The first Characters member that is not excluded and matches the class expression; null
// when none does.
CSceneCharacter* FindCharacterByClass(const CObjectManager& manager, const char* classExpression);

// Installs the maker of every object manager's characters part (RegisterMeshKinds does it
// at start-up).
void RegisterSceneCharacters();
