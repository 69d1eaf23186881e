// The Characters and PlayerCharacters lists' operations and the characters part the object
// manager runs them through.
#include "mesh/SceneCharacters.h"

#include "mesh/SceneCharacter.h"
#include "scene/LoadedListCheck.h"
#include "scene/ObjectListWalk.h"
#include "scene/ObjectLists.h"
#include "scene/ObjectManager.h"
#include "scene/SceneCharactersPart.h"

#include <memory>
#include <utility>

namespace
{

// Links characters into the object manager's two intrusive lists and runs those lists on the
// manager's behalf. The list ends live in the manager while the links and membership bytes live in
// each character, so the operations need both, and they share one list template fed with the link
// types made here. RegisterSceneCharacters hands over a maker, and the part it makes keeps a
// reference to its manager and passes calls on to the list functions. LeaveCharacterLists and
// JoinCharacterLists work as a pair: the membership the first answers is what the second needs to
// put a character back.
OBJECT_LIST_LINKS(PlayerCharacters, CSceneCharacter, member->id)
OBJECT_LIST_LINKS(Characters, CSceneCharacter, member->id)

// A character an object stands for; null for an object that is no character.
CSceneCharacter* AsCharacter(CBaseObject* object)
{
    // The type bit is tested first because static_cast checks nothing itself. The object must not
    // be null, since its type is read straight away.
    return (object->GetType() & TYPE_BASE_CHARACTER) != 0 ? static_cast<CSceneCharacter*>(object) : nullptr;
}

class CSceneCharacters final : public ISceneCharactersPart
{
public:
    explicit CSceneCharacters(CObjectManager& manager) : m_manager(manager) {}

    void GameUpdate(bool cutsceneActive) override;
    // Empties the player list alone; the same characters stay on the Characters list.
    void ClearPlayerCharacters() override { ClearPlayerCharactersList(m_manager); }
    void CollectPlayerCharacters(CDynArray<CBaseObject*>& list) const override;
    CharacterListMembership LeaveCharacterLists(CBaseObject* object) override;
    void JoinCharacterLists(CBaseObject* object, const CharacterListMembership& membership) override;
    void CheckListAfterLoad(const std::unordered_set<const CBaseObject*>& live,
                            const std::vector<CBaseObject*>& objects) override;

private:
    // Not owned: the manager has to outlive its part.
    CObjectManager& m_manager;
};

void CSceneCharacters::GameUpdate(bool cutsceneActive)
{
    CObjectManager& manager = m_manager;
    // The callbacks fetch the head, step to the next member, test membership and update one
    // character. The head comes from a call, not a stored value, so a changed Characters_first is
    // seen whenever the walk asks again. The held link is passed on as the update's self, so a
    // character deleted by its own script can be noticed there.
    WalkObjectList([&manager]() -> CBaseObject* { return manager.Characters_first; },
                   [](CBaseObject* object) -> CBaseObject*
                   { return static_cast<CSceneCharacter*>(object)->Characters_next; },
                   [](CBaseObject* object)
                   { return static_cast<CSceneCharacter*>(object)->IsOnCharactersList != 0; },
                   [cutsceneActive](CBaseObject* object, const CObjectLink& held)
                   { static_cast<CSceneCharacter*>(object)->GameUpdate(cutsceneActive, held); });
}

void CSceneCharacters::CollectPlayerCharacters(CDynArray<CBaseObject*>& list) const
{
    for (CSceneCharacter* player = m_manager.PlayerCharacters_first; player;
         player = player->PlayerCharacters_next)
    {
        // A negative answer means the player is not in the caller's list yet, so nothing is
        // appended twice. With B already in the list and players A, B, C, the result is B, A, C.
        if (list.Find(player) < 0)
            list.Append(player);
    }
}

CharacterListMembership CSceneCharacters::LeaveCharacterLists(CBaseObject* object)
{
    CharacterListMembership membership;
    CSceneCharacter* character = AsCharacter(object);
    if (!character)
        return membership;
    // Both bytes are read before the removals. Afterwards they would no longer show the old
    // membership, and JoinCharacterLists would have nothing to restore.
    membership.player = character->IsOnPlayerCharactersList != 0;
    membership.character = character->IsOnCharactersList != 0;
    RemoveFromPlayerCharactersList(m_manager, character);
    RemoveFromCharactersList(m_manager, character);
    return membership;
}

void CSceneCharacters::JoinCharacterLists(CBaseObject* object, const CharacterListMembership& membership)
{
    CSceneCharacter* character = AsCharacter(object);
    if (!character)
        return;
    // Adding appends, so a character comes back at the end and not in its old place: if A leaves
    // the list A, B and rejoins, the order is B, A. For players this also changes who is
    // PlayerCharacters_first, the one whose update steps the targetter.
    if (membership.player)
        AddToPlayerCharactersList(m_manager, character);
    if (membership.character)
        AddToCharactersList(m_manager, character);
}

// Checks the Characters list alone; PlayerCharacters is not touched here.
void CSceneCharacters::CheckListAfterLoad(const std::unordered_set<const CBaseObject*>& live,
                                          const std::vector<CBaseObject*>& objects)
{
    // Goes by the object's real class and not its type bits, and gives null for anything that is
    // no character.
    auto character = [](CBaseObject* object) { return dynamic_cast<CSceneCharacter*>(object); };
    // The flag is handed out by reference, so its user can write it as well as read it. The flag
    // and link callbacks use the cast's result unchecked and may be asked only about objects that
    // passed the first test. They refer to the local lambda above, so the view must not outlive
    // this call.
    const LoadedListView characters{
        "character", [&](CBaseObject* o) { return character(o) != nullptr; },
        [&](CBaseObject* o) -> uint8_t& { return character(o)->IsOnCharactersList; },
        [&](CBaseObject* o) -> CBaseObject* { return character(o)->Characters_next; },
        [&](CBaseObject* o) -> CBaseObject* { return character(o)->Characters_prev; }};
    // The head as the fix-up wrote it: a CBaseObject pointer (characters derive from
    // CBaseObject alone, so a real character has the same address either way).
    CBaseObject* first = reinterpret_cast<CBaseObject*>(m_manager.Characters_first);
    CBaseObject* last = reinterpret_cast<CBaseObject*>(m_manager.Characters_last);
    if (IsSoundLoadedList(first, last, live, objects, characters))
        return;
    ReportDamagedLoadedList(characters.name);
    // Both ends are cleared before any character is added again; otherwise the first append would
    // hang on to the damaged tail.
    m_manager.Characters_first = m_manager.Characters_last = nullptr;
    for (CBaseObject* object : objects)
    {
        CSceneCharacter* member = character(object);
        if (member == nullptr)
            continue;
        // Done for members and non-members alike, so no character keeps a stale link from the
        // damaged list.
        member->Characters_next = member->Characters_prev = nullptr;
        // The byte is zeroed before the add, because adding skips a character already marked as a
        // member. Given objects A, B, C with bytes 1, 0, 1, A and C are linked in that order and B
        // stays off. The new order is that of objects, not of the old list.
        if (std::exchange(member->IsOnCharactersList, uint8_t{0}) != 0)
            AddToCharactersList(m_manager, member);
    }
}

std::unique_ptr<ISceneCharactersPart> MakeSceneCharacters(CObjectManager& manager)
{
    return std::make_unique<CSceneCharacters>(manager);
}

} // namespace

// Writes six functions for one list by pasting Name into identifiers: with Characters,
// Name##_first becomes Characters_first, and #Name is the text for the log. Name must therefore
// match both the manager's fields and a links type made above. The two moves answer the member
// even when refused, so a caller cannot tell from the result.
#define CHARACTER_LIST_OPERATIONS(Name)                                                                      \
    CSceneCharacter* AddTo##Name##List(CObjectManager& manager, CSceneCharacter* member)                     \
    {                                                                                                        \
        return TObjectList<Name##Links>::Add(manager.Name##_first, manager.Name##_last, member);             \
    }                                                                                                        \
    void RemoveFrom##Name##List(CObjectManager& manager, CSceneCharacter* member)                            \
    {                                                                                                        \
        TObjectList<Name##Links>::Remove(manager.Name##_first, manager.Name##_last, member);                 \
    }                                                                                                        \
    void Clear##Name##List(CObjectManager& manager)                                                          \
    {                                                                                                        \
        TObjectList<Name##Links>::Clear(manager.Name##_first, manager.Name##_last);                          \
    }                                                                                                        \
    CSceneCharacter* FindIn##Name##List(const CObjectManager& manager, int32_t id)                           \
    {                                                                                                        \
        return TObjectList<Name##Links>::Find(manager.Name##_first, id);                                     \
    }                                                                                                        \
    CSceneCharacter* Move##Name##ListMemberAfter(CObjectManager& manager, CSceneCharacter* member,           \
                                                 CSceneCharacter* other)                                     \
    {                                                                                                        \
        if (!TObjectList<Name##Links>::MoveAfter(manager.Name##_first, manager.Name##_last, member, other))  \
            objectlists::ReportRefusedMove(#Name);                                                           \
        return member;                                                                                       \
    }                                                                                                        \
    CSceneCharacter* Move##Name##ListMemberToFront(CObjectManager& manager, CSceneCharacter* member)         \
    {                                                                                                        \
        if (!TObjectList<Name##Links>::MoveToFront(manager.Name##_first, manager.Name##_last, member))       \
            objectlists::ReportRefusedMove(#Name);                                                           \
        return member;                                                                                       \
    }

// Expanded outside the unnamed namespace, so the functions have the external linkage their header
// declarations need.
CHARACTER_LIST_OPERATIONS(PlayerCharacters)
CHARACTER_LIST_OPERATIONS(Characters)

#undef CHARACTER_LIST_OPERATIONS

CSceneCharacter* FindCharacterByClass(const CObjectManager& manager, const char* classExpression)
{
    for (CSceneCharacter* character = manager.Characters_first; character;
         character = character->Characters_next)
    {
        // The byte is tested first, so an excluded character never gets the class test.
        if (character->excluded == 0 && character->TestClass(classExpression))
            return character;
    }
    return nullptr;
}

void RegisterSceneCharacters()
{
    // The maker has internal linkage, so other files can reach it only through the pointer handed
    // over here.
    SetSceneCharactersPartMaker(&MakeSceneCharacters);
}
