// CItemObject: the scene object of an item (weapons and weapon modules derive from it).
// When play starts it runs its template's initializer and keeps the answer, which it saves
// with the object. A character carries items as its children: it takes them (the held bit),
// keeps them in its backpack or holds them in a hand, and drops them; a held item is drawn
// only while it is in a hand.
#pragma once

#include "mesh/MeshObject.h"

class CSceneCharacter;

class CItemObject : public CMeshObject
{
public:
    // Bits of `flags`: the item is not drawn; a character holds the item.
    static constexpr int32_t kItemNotDrawn = 0x01;
    static constexpr int32_t kItemHeld = 0x02;
    // Values of `HandState`.
    static constexpr int32_t kNowhere = 0;
    static constexpr int32_t kInBackpack = 1;
    static constexpr int32_t kInHand = 2;

    CItemObject();
    // Frees the forced initializer and the initializer result.
    ~CItemObject() override;

    const char* GetClassName() const override { return "CItemObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CItemObject)); }
    // The mesh object's naming, then the template loads its two inventory icons.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    // Kind 0 runs the template's initializer for the item ("OnItemInit"). Kind 1 of a new
    // game puts an item that starts under a character into its inventory (taken silently);
    // any other item is no longer held and is placed in the world.
    bool GameStart(const CGameTime& time, int32_t kind, bool flag) override;
    // The render data, then the physics brought in line with the held state (silently).
    void PrecacheRenderData(const CGameTime& time) override;
    // Items always take part in the update: their holder, scripts and the inventory ask them.
    bool NeedsUpdate() override { return true; }
    // Not drawn with the kItemNotDrawn bit, nor while held anywhere but in a hand;
    // otherwise the mesh object decides.
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t passFlags) override;
    // A carried item is lit as its holder is: the holding character, else the item itself.
    CMeshObject* GetAmbientSubject() override;
    // "iNam" (the initializer result) and "io_1" (12 bytes: the block marker, flags,
    // HandState) after the mesh object's chunks. An "io_1" of another size is skipped
    // with one logged line and the item keeps what it has.
    void Serialize(int32_t phase) override;
    // Leaving a character for another parent, the item first leaves that character's hands
    // and, as its current weapon, makes it hold none; then the object moves.
    void ChangeParent(CBaseObject* newParent, bool force, bool keepLocal) override;

    // ---- Held by a character.
    // The character the item belongs to; null under any other parent.
    CSceneCharacter* GetHolderCharacter() const;
    // The mount of the hand that holds the item: SFXM_HAND_L when the template has
    // Uses_left_hand set, else SFXM_HAND_R.
    int32_t GetHoldingHand() const;
    // Into the holding hand (the other one with otherHand): HandState 2 and the
    // character's hand reference points here, replacing what it held. Nothing unless the
    // parent is a character.
    virtual void GoToHand(bool otherHand);
    // Into the backpack: HandState 1, out of the character's hands, filed again in the
    // grid. Nothing unless the parent is a character.
    virtual void GoToBackpack();
    // The character took (held bit set) or dropped the item: a held item loses its
    // physics body, a dropped one gets one. Unless silent, a taken item stops the special
    // effects aimed at it and raises "OnPickedUp", a dropped one "OnDropped", with the
    // holder as the argument.
    virtual void NotifyHolderChange(CBaseObject* holder, bool silent);
    // Inventory answers: the group count (1 for a groupable item, else 0; a module's is its
    // bullets), the template's Item_inventory_priority, and whether the inventory shows it
    // (not a Virtual_item; a weapon adds its ammunition rule).
    virtual int32_t GetGroupCount() const;
    virtual float InventoryPriority() const;
    virtual bool VisibleInInventory() const;
    // An ammunition module of the holder goes away or is dropped: a weapon that has it
    // loaded lets go of it. Nothing for other items.
    virtual void UnloadModule(const class CWeaponModuleObject* module) { (void)module; }

    // The initializer choices this item must take: fields separated by ";", one per group
    // ("*" adds nothing); null draws every group by weight.
    char* Forced_initializer = nullptr;
    // The "io_1" record, saved as laid out here: this marker word, then flags and HandState.
    // The marker is a list entry that is never written to text.
    int32_t s_itemobject_blk1_begin = 0;
    // The kItem* bits (the script variable "flags").
    int32_t flags = 0;
    int32_t HandState = kNowhere;
    // The words the initializer chose (a heap text), null when none.
    char* InitializerText = nullptr;
};
