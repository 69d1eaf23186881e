// CBaseObject's savegame chunks: one routine serves both directions, each block encoded
// field by field (little-endian) from the object's present values and decoded back after
// the chunk call, so a chunk that is missing from an older savegame leaves the field alone.
#include "scene/BaseObject.h"

#include "core/ByteOrder.h"
#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "files/MainFeel.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"

#include <cfloat>
#include <cstring>

namespace baseobjectpersistence
{

constexpr int32_t kBlock1Size = 124;
constexpr int32_t kBlock2Size = 4;
constexpr int32_t kMatrixSize = 64;
constexpr int32_t kBlendSize = 72;
constexpr int32_t kChannelSize = 32;
// The joined scene path of "OScN", without its terminator.
constexpr size_t kScenePathLimit = 1023;

void EncodeBlock1(const CBaseObject& object, uint8_t (&block)[kBlock1Size])
{
    std::memset(block, 0, sizeof(block));
    // Bytes after the name's terminator may hold an older, longer name: they stay zero.
    const size_t length = strnlen(object.Name, sizeof(object.Name) - 1);
    std::memcpy(block + 4, object.Name, length);
    PutLeVector4(block + 64, object.Position);
    PutLeVector4(block + 80, object.Rotation);
    PutLeVector4(block + 96, object.Scale);
    PutLeI32(block + 112, object.Hidden);
    PutLeI32(block + 116, object.Optimized);
    PutLeI32(block + 120, object.Optimized_source);
}

void DecodeBlock1(CBaseObject& object, const uint8_t (&block)[kBlock1Size])
{
    char name[sizeof(object.Name)];
    std::memcpy(name, block + 4, sizeof(name));
    EndStoredText(name, sizeof(name), "Name", "blk1");
    if (std::strcmp(name, object.Name) != 0)
    {
        // While the name index is live the object must not stay filed under its old name.
        const bool indexed = gObjectManager && !gObjectManager->IsNameIndexStale();
        if (indexed)
            gObjectManager->RemoveFromNameIndex(&object);
        std::memcpy(object.Name, name, sizeof(name));
        if (indexed)
            gObjectManager->AddToNameIndex(&object);
    }
    object.Position = GetLeVector4(block + 64);
    object.Rotation = GetLeVector4(block + 80);
    object.Scale = GetLeVector4(block + 96);
    object.Hidden = GetLeI32(block + 112);
    object.Optimized = GetLeI32(block + 116);
    object.Optimized_source = GetLeI32(block + 120);
}

void SerializeMatrix(ChunkSaver& file, const char* tag, Matrix& matrix)
{
    uint8_t bytes[kMatrixSize];
    uint8_t* out = bytes;
    for (const float* row : matrix.m)
        WriteLeFloats(out, row, 4);
    file.Process(ChunkSaver::OP_WHOLE, tag, kMatrixSize, bytes);
    if (file.GetMode() != ChunkSaver::MODE_READ)
        return;
    const uint8_t* in = bytes;
    for (float* row : matrix.m)
        ReadLeFloats(in, row, 4);
}

void EncodeChannel(const BlendChannel& channel, uint8_t* at)
{
    at[0] = channel.active;
    const int64_t ticks = channel.start.GetTicks();
    PutLeValue(at + 8, ticks);
    PutLeValue(at + 16, channel.duration);
    PutLeValue(at + 20, channel.from);
    PutLeValue(at + 24, channel.target);
}

void DecodeChannel(BlendChannel& channel, const uint8_t* at)
{
    channel.active = at[0];
    channel.start.SetTicks(GetLeValue<int64_t>(at + 8));
    channel.duration = GetLeValue<float>(at + 16);
    channel.from = GetLeValue<float>(at + 20);
    channel.target = GetLeValue<float>(at + 24);
}

// Membership byte, then (for a member) the next and previous links.
void SerializeListLinks(ChunkSaver& file, const char* tags[3], uint8_t& member, CBaseObject*& next,
                        CBaseObject*& previous)
{
    file.Process(ChunkSaver::OP_WHOLE, tags[0], 1, &member);
    if (member == 0)
        return;
    file.SerializeObjectRef(tags[1], &next);
    file.SerializeObjectRef(tags[2], &previous);
}

// The folder "OScN" paths are stored relative to.
const char* ScenesDirectory()
{
    return gEngineGlobals.MainFeel ? gEngineGlobals.MainFeel->GetScenesDirectory() : "";
}

} // namespace baseobjectpersistence

void CBaseObject::Serialize(int32_t phase)
{
    using namespace baseobjectpersistence;
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;

    int32_t storedId = id;
    file.Process(ChunkSaver::OP_WHOLE, "$id$", 4, &storedId);
    file.SerializeObjectRef("$par", &belongsTo);
    file.SerializeObjectRef("$mnt", &mountTarget);

    uint8_t block1[kBlock1Size];
    EncodeBlock1(*this, block1);
    file.Process(ChunkSaver::OP_WHOLE, "blk1", kBlock1Size, block1);
    if (reading)
        DecodeBlock1(*this, block1);

    uint8_t block2[kBlock2Size] = {flagByte0, flagByte1, flagByte2, TotallyDisabledCounter};
    file.Process(ChunkSaver::OP_WHOLE, "blk2", kBlock2Size, block2);
    if (reading)
    {
        flagByte0 = block2[0];
        flagByte1 = block2[1];
        flagByte2 = block2[2];
        TotallyDisabledCounter = block2[3];
    }

    file.SerializeHeapString("CLAS", &CurrentClass);
    file.SerializeHeapString("LuCl", &LUA_class);
    file.SerializeRelativeHeapPath("OScN", &OriginalSceneName, ScenesDirectory());
    if (reading && OriginalSceneName && std::strlen(OriginalSceneName) > kScenePathLimit)
        OriginalSceneName[kScenePathLimit] = '\0';
    SerializeMatrix(file, "rMat", renderMatrix);
    SerializeMatrix(file, "iMat", inverseRenderMatrix);

    if (reading)
    {
        if (objectTemplate && TotallyDisabledCounter > 0)
            objectTemplate->AddDisabledRef();
        SavedInGame = 1;
        if (storedId != id)
            SetID(storedId);
    }

    static const char* kUpdateTags[3] = {"^Up1", "^Up2", "^Up3"};
    static const char* kLuaUpdateTags[3] = {"^LU1", "^LU2", "^LU3"};
    SerializeListLinks(file, kUpdateTags, IsOnUpdateList, Update_next, Update_prev);
    SerializeListLinks(file, kLuaUpdateTags, IsOnLuaUpdateList, LuaUpdate_next, LuaUpdate_prev);

    uint8_t blendBlock[kBlendSize] = {};
    EncodeChannel(blend[0], blendBlock + 8);
    EncodeChannel(blend[1], blendBlock + 8 + kChannelSize);
    file.Process(ChunkSaver::OP_WHOLE, "blen", kBlendSize, blendBlock);
    if (reading)
    {
        DecodeChannel(blend[0], blendBlock + 8);
        DecodeChannel(blend[1], blendBlock + 8 + kChannelSize);
    }

    if (phase == 1 && reading && IsAlwaysVisible())
        RefreshGridPlacement();
}

void CBaseObject::RestoreAfterLoad()
{
    fadeState = 1;
    fadedOut = 0;
    fadeDistance = FLT_MAX;
    fadeAlpha = 1.0f;
    // --- Mount record ---
    // A damaged savegame may name as mount target an object that is no mesh or does not
    // list this one; such a record would outlive its target, so it is dropped.
    if (mountTarget && !mountTarget->HoldsMountedObject(this))
        mountTarget = nullptr;
    // --- End of mount record ---
    // A saved parent that no longer exists resolves to none; the object then stays where
    // it was created, under the root, and must say so.
    if (belongsTo || !gObjectManager || !gObjectManager->rootObject || gObjectManager->rootObject == this)
        return;
    for (CBaseObject* child = gObjectManager->rootObject->objfirst; child; child = child->next)
    {
        if (child == this)
        {
            belongsTo = gObjectManager->rootObject;
            return;
        }
    }
}
