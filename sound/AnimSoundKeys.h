// CAnimSoundKeys: the sound keys of one animation slot, a time-sorted list of keys on the
// animation's time line (positions stored as bytes, 255 = the end). Keys are named from one
// shared key-name pool.
#pragma once

#include <cstdint>
#include <string>

#include "core/DynArray.h"

struct SoundKey
{
    // Index in the key-name pool; 0xFFFF for none.
    uint16_t Name = 0xFFFF;
    uint16_t FirstMaterial = 0;
    uint8_t MaterialCount = 0;
    // Position on the animation in steps of 1/255.
    uint8_t Time = 0;
    // Id in the global name pool; its "NONE" id for none.
    uint16_t Event = 0;
    // Run on the animated object when the key fires; empty for none.
    std::string Script;
};

class CAnimSoundKeys
{
public:
    CAnimSoundKeys() = default;
    CAnimSoundKeys(const CAnimSoundKeys&) = delete;
    CAnimSoundKeys& operator=(const CAnimSoundKeys&) = delete;

    // With reuse, the index of a key already named so (keys without a name never match);
    // else a new key at time (a fraction of the animation, stored as truncate(time x 255)),
    // placed before the keys of equal or later time, and its index.
    int32_t AddKey(const char* name, float time, bool reuse);
    int32_t GetKeyCount() const { return m_keys.GetCount(); }
    // Null out of range.
    const SoundKey* GetKey(int32_t index) const;
    // The key's name; "" for none.
    static const char* GetKeyName(const SoundKey& key);

private:
    CDynArray<SoundKey> m_keys;
};
