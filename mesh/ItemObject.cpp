// CItemObject: the item's type bit, its initializer run at game start, its saved
// initializer result, and what it does when a character takes, holds, stows or drops it.
#include "mesh/ItemObject.h"

#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "mesh/ItemTemplate.h"
#include "mesh/SceneCharacter.h"
#include "scene/FixedChunk.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

namespace itemobject
{
// The size of "io_1": the block marker, flags and HandState.
constexpr int32_t kRecordSize = 12;

// The record is the members from the block marker on, in their declared order: the marker
// with the two 32-bit words right after it, nothing between them.
constexpr bool RecordMatchesMarkerBlock()
{
    // Counted from the marker, flags must start at byte 4 and HandState end at byte 12. Serialize
    // asserts this, so a member declared between them stops the build.
    constexpr int32_t begin = PROPERTY_OFFSET(CItemObject, s_itemobject_blk1_begin);
    return sizeof(CItemObject::s_itemobject_blk1_begin) == 4 && sizeof(CItemObject::flags) == 4 &&
           sizeof(CItemObject::HandState) == 4 && PROPERTY_OFFSET(CItemObject, flags) == begin + 4 &&
           PROPERTY_OFFSET(CItemObject, HandState) + 4 - begin == kRecordSize;
}
} // namespace itemobject

CItemObject::CItemObject()
{
    typeBits |= TYPE_ITEM;
}

CItemObject::~CItemObject()
{
    CTextProperty::FreeText(Forced_initializer);
    CTextProperty::FreeText(InitializerText);
}

const CPropertyList* CItemObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CItemObject);
}

void CItemObject::MakeDefaultName(CBaseTemplate* objectTemplate)
{
    CMeshObject::MakeDefaultName(objectTemplate);
    // FinishNewObject leads here for each item it completes, so the icons are loaded again with
    // every new item. A template of another class gives null and is passed over.
    if (auto* itemTemplate = dynamic_cast<CItemTemplate*>(GetTemplate()))
        itemTemplate->LoadInventoryIcons();
}

bool CItemObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    // The base raises "GameStart" and the initializer "OnItemInit": either handler may
    // delete the item.
    CObjectPointer self;
    self.Attach(this);
    const bool result = CMeshObject::GameStart(time, kind, flag);
    // Once the pointer is empty, `this` is gone: only the local result may still be used.
    if (self.GetTarget() == nullptr)
        return result;
    if (kind == 0)
    {
        // OnItemInit raises script events too, so no member is read after this call. Its answer
        // can be ignored because it also stores the words in the item.
        if (auto* itemTemplate = dynamic_cast<CItemTemplate*>(GetTemplate()))
            itemTemplate->OnItemInit(this);
    }
    else if (kind == 1 && !flag)
    {
        // Items a character starts with are in its inventory from the first frame on.
        if (CSceneCharacter* holder = GetHolderCharacter())
        {
            holder->TakeItem(this, true, static_cast<float>(time.tonumber()));
        }
        else
        {
            // Only the held bit goes: flags 0x03 become 0x01, so an item marked as not drawn stays
            // hidden. The bit is cleared first, so PlaceItem already runs on an item that nobody
            // holds.
            flags &= ~kItemHeld;
            PlaceItem();
        }
    }
    return result;
}

void CItemObject::PrecacheRenderData(const CGameTime& time)
{
    CMeshObject::PrecacheRenderData(time);
    NotifyHolderChange(GetHolderCharacter(), true);
}

bool CItemObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t passFlags)
{
    // HandState counts only together with the held bit: flags 2 with HandState 1 hides the item,
    // while flags 0 with HandState 1 leaves the answer to the mesh object.
    if ((flags & kItemNotDrawn) != 0 || ((flags & kItemHeld) != 0 && HandState != kInHand))
        return false;
    return CMeshObject::IsVisibleInFrustum(frustum, passKind, passFlags);
}

CMeshObject* CItemObject::GetAmbientSubject()
{
    if (CSceneCharacter* holder = GetHolderCharacter())
        return holder;
    return this;
}

void CItemObject::Serialize(int32_t phase)
{
    CMeshObject::Serialize(phase);
    gChunkSaver.SerializeHeapString("iNam", &InitializerText);
    const bool reading = gChunkSaver.GetMode() == ChunkSaver::MODE_READ;
    static_assert(itemobject::RecordMatchesMarkerBlock(),
                  "\"io_1\" holds the 12 bytes from s_itemobject_blk1_begin: the marker, flags, HandState");
    // The record is filled with the current values in both modes and copied back only after a
    // successful read, so a failed one leaves all three members as they were. Offsets 0, 4 and 8
    // hold little-endian words: flags 2 is stored as 02 00 00 00.
    uint8_t record[itemobject::kRecordSize] = {};
    PutLeI32(record + 0, s_itemobject_blk1_begin);
    PutLeI32(record + 4, flags);
    PutLeI32(record + 8, HandState);
    if (SerializeFixedChunk(gChunkSaver, "io_1", record, itemobject::kRecordSize, "CItemObject") && reading)
    {
        s_itemobject_blk1_begin = GetLeI32(record + 0);
        flags = GetLeI32(record + 4);
        HandState = GetLeI32(record + 8);
    }
}

void CItemObject::ChangeParent(CBaseObject* newParent, bool force, bool keepLocal)
{
    // Taken before the base call, which moves the object. A move to the character that already
    // holds the item skips LetGoOfItem; a move to a null parent does not.
    CSceneCharacter* holder = GetHolderCharacter();
    if (holder != nullptr && holder != newParent)
    {
        // Letting go may run the weapon's "OnDisable" handlers, which may delete this item.
        CObjectPointer self;
        self.Attach(this);
        holder->LetGoOfItem(this);
        if (self.GetTarget() == nullptr)
            return;
    }
    CMeshObject::ChangeParent(newParent, force, keepLocal);
}

CSceneCharacter* CItemObject::GetHolderCharacter() const
{
    return dynamic_cast<CSceneCharacter*>(belongsTo);
}

int32_t CItemObject::GetHoldingHand() const
{
    const auto* itemTemplate = dynamic_cast<const CItemTemplate*>(GetTemplate());
    return itemTemplate != nullptr && itemTemplate->Uses_left_hand ? SFXM_HAND_L : SFXM_HAND_R;
}

void CItemObject::GoToHand(bool otherHand)
{
    CSceneCharacter* holder = GetHolderCharacter();
    if (holder == nullptr)
        return;
    HandState = kInHand;
    int32_t hand = GetHoldingHand();
    // HandState is 2 for either hand, so it does not tell which one holds the item. A left-handed
    // template with otherHand set gives SFXM_HAND_R.
    if (otherHand)
        hand = hand == SFXM_HAND_L ? SFXM_HAND_R : SFXM_HAND_L;
    holder->SetHandItem(hand, this);
}

void CItemObject::GoToBackpack()
{
    CSceneCharacter* holder = GetHolderCharacter();
    if (holder == nullptr)
        return;
    HandState = kInBackpack;
    holder->ClearHandItem(this);
    RefreshGridPlacement();
}

void CItemObject::NotifyHolderChange(CBaseObject* holder, bool silent)
{
    // The caller must have set or cleared the held bit beforehand, since the bit, and not the
    // holder argument, decides between taken and dropped.
    if (flags & kItemHeld)
    {
        ReleasePhysics();
        if (silent)
            return;
        StopSpecialEffects();
        gLua.PlayWithObject(this, "OnPickedUp", holder);
        return;
    }
    // A body that already exists is kept, so repeated calls make no second one. This comes ahead
    // of "OnDropped" because the handler may delete the item.
    if (physicsDoll == nullptr)
        CreatePhysics(false);
    if (!silent)
        gLua.PlayWithObject(this, "OnDropped", holder);
}

int32_t CItemObject::GetGroupCount() const
{
    const auto* itemTemplate = dynamic_cast<const CItemTemplate*>(GetTemplate());
    return itemTemplate != nullptr && itemTemplate->Item_groupable ? 1 : 0;
}

float CItemObject::InventoryPriority() const
{
    const auto* itemTemplate = dynamic_cast<const CItemTemplate*>(GetTemplate());
    return itemTemplate != nullptr ? itemTemplate->Item_inventory_priority : 0.0f;
}

bool CItemObject::VisibleInInventory() const
{
    const auto* itemTemplate = dynamic_cast<const CItemTemplate*>(GetTemplate());
    // Unlike the count and the priority, which fall back to 0, the answer without an item template
    // is yes.
    return itemTemplate == nullptr || itemTemplate->Virtual_item == 0;
}
