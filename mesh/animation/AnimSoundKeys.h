// CAnimSoundKeys: the sound keys of one animation slot, a time-sorted list of keys on the
// animation's time line (positions stored as bytes, 255 = the end). Keys are named from one
// shared key-name pool.
#pragma once

#include <cstdint>
#include <string>

#include "core/DynArray.h"

class CBaseObject;
class CGameTime;
class CInputFile;
class COutputFile;
class CSoundStub;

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

// One material group of a key: the key's sounds for one surface material.
struct SoundKeyMaterial
{
    // Index in the material list; 255 for no material.
    uint8_t Material = 255;
    uint8_t SoundCount = 0;
    uint16_t FirstSound = 0;
    // The material's name as the text gave it, kept so a name the list does not know is
    // written back unchanged; empty for no material.
    std::string Name;
};

struct SoundKeySound
{
    // Volume and frequency randomiser in steps of 1/255.
    uint8_t Volume = 255;
    uint8_t FrequencyRandomizer = 0;
    // Index in the wave table; -1 for none.
    int16_t Wave = -1;
    // The wave's file name as given, kept so a wave that could not be registered is
    // written back unchanged; empty for none.
    std::string File;
};

// The wave table's side of the keys: registering a wave by file name (its index, -1 when
// it cannot be registered), a wave's file name (null for none) and marking a wave in use.
// Tools and tests install their own; without them the keys use the objects' sound engine.
struct AnimationWaveHooks
{
    int32_t (*registerWave)(const char* file) = nullptr;
    const char* (*waveName)(int32_t wave) = nullptr;
    void (*markWaveUsed)(int32_t wave) = nullptr;
};
// Returns the hooks installed before.
AnimationWaveHooks SetAnimationWaveHooks(const AnimationWaveHooks& hooks);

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

    // The versioned text form after "AnimSounds": nothing is read unless its first line is
    // "*version 1"; reads up to "*end" or the end of the file.
    void Read(CInputFile& in);
    // The old block form after "Sounds", up to "*end".
    void ReadOldFormat(CInputFile& in);
    // Drops the groups without sounds, then writes the versioned form.
    void Write(COutputFile& out);
    // Drops the groups without sounds; then halves the capacity of every array used less
    // than half, while it stays above 2 and not below the count.
    void Compact();
    // With reuse semantics: the key's group of that material (-1 for none), else a new
    // one placed in ascending order of material; its index.
    int32_t AddMaterialGroup(int32_t key, int32_t material);
    // Marks the wave of every sound that has one in use.
    void MarkWavesUsed() const;
    // With the key's group of that material: appends a sound of the wave (registered 3D),
    // volume and randomiser clamped to 0..1. 0, or 4 when the group does not exist or the
    // wave cannot be registered (the sound stays then, without wave).
    int32_t AddSound(int32_t key, int32_t material, const char* file, float volume, float randomizer);
    // The key's group of that material; -1 for none.
    int32_t FindMaterialGroup(int32_t key, int32_t material) const;
    // Removes the n-th sound of the key's group of that material.
    void RemoveSound(int32_t key, int32_t material, int32_t n);
    // Removes the key's group of that material with its sounds.
    void RemoveMaterialGroup(int32_t key, int32_t material);
    // Removes the key with its groups and sounds.
    void RemoveKey(int32_t key);
    // Moves the key to time; it keeps its place when that stays between its neighbours,
    // else it is taken out and put in again at the new time with everything it holds.
    // The key's new index.
    int32_t MoveKey(int32_t key, float time);
    // Every key, group and sound becomes a copy of the other's.
    void Assign(const CAnimSoundKeys& other);

    // Sound thread: starts one sound of every key whose time lies in [a, b) or [c, d),
    // chosen from the key's group of the stub's material (else its first group).
    void Play(CSoundStub* stub, const CGameTime& time, float a, float b, float c, float d) const;
    // Game thread: schedules on the object the script of every key passed between the
    // positions p and q within the played part s..e (all fractions of the animation).
    void FireScripts(CBaseObject* object, float p, float q, float s, float e) const;
    // The first key carrying the event (the name is interned); null for none.
    const SoundKey* FindKeyByEvent(const char* eventName) const;
    int32_t GetKeyIndexByEvent(const char* eventName) const;
    const SoundKeyMaterial* GetMaterialGroup(int32_t index) const;

    int32_t GetMaterialCount() const { return m_materials.GetCount(); }
    int32_t GetSoundCount() const { return m_sounds.GetCount(); }
    const SoundKeySound* GetSound(int32_t index) const;

private:
    int32_t AddSoundToGroup(int32_t group, const char* file, float volume, float randomizer);
    // Removes a group and its sounds, keeping the indexes of the later records right.
    void RemoveGroupAt(int32_t key, int32_t group);
    // True when the keys, groups and sounds index each other consistently.
    bool CheckInvariants() const;
    void Clear();

    CDynArray<SoundKey> m_keys;
    CDynArray<SoundKeyMaterial> m_materials;
    CDynArray<SoundKeySound> m_sounds;
};
