// Sound keys of animation slots and the key-name pool they share.
#include "sound/AnimSoundKeys.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/NamePool.h"

namespace
{

// gSoundKeyNames: names are added, never removed; a name's index is its place.
std::vector<std::string>& SoundKeyNames()
{
    static std::vector<std::string> gSoundKeyNames;
    return gSoundKeyNames;
}

uint16_t InternSoundKeyName(const char* name)
{
    if (!name || !name[0])
        return 0xFFFF;
    std::vector<std::string>& names = SoundKeyNames();
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (names[i] == name)
            return static_cast<uint16_t>(i);
    }
    if (names.size() >= 0xFFFF)
        return 0xFFFF;
    names.emplace_back(name);
    return static_cast<uint16_t>(names.size() - 1);
}

} // namespace

int32_t CAnimSoundKeys::AddKey(const char* name, float time, bool reuse)
{
    const uint16_t nameIndex = InternSoundKeyName(name);
    if (reuse && nameIndex != 0xFFFF)
    {
        for (int32_t i = 0; i < m_keys.GetCount(); ++i)
        {
            if (m_keys[i].Name == nameIndex)
                return i;
        }
    }
    const float clamped = time < 0.0f ? 0.0f : (time > 1.0f ? 1.0f : time);
    SoundKey key;
    key.Name = nameIndex;
    key.Time = static_cast<uint8_t>(clamped * 255.0f);
    key.Event = static_cast<uint16_t>(gNoneNameId);
    int32_t at = 0;
    while (at < m_keys.GetCount() && m_keys[at].Time < key.Time)
        ++at;
    key.FirstMaterial =
        at > 0 ? static_cast<uint16_t>(m_keys[at - 1].FirstMaterial + m_keys[at - 1].MaterialCount)
               : uint16_t(0);
    m_keys.Append(key);
    for (int32_t i = m_keys.GetCount() - 1; i > at; --i)
        std::swap(m_keys[i], m_keys[i - 1]);
    return at;
}

const SoundKey* CAnimSoundKeys::GetKey(int32_t index) const
{
    return index >= 0 && index < m_keys.GetCount() ? &m_keys[index] : nullptr;
}

const char* CAnimSoundKeys::GetKeyName(const SoundKey& key)
{
    const std::vector<std::string>& names = SoundKeyNames();
    return key.Name < names.size() ? names[key.Name].c_str() : "";
}
