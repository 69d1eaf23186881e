// Sound keys of animation slots and the key-name pool they share.
#include "sound/AnimSoundKeys.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/NamePool.h"
#include "files/InputFile.h"
#include "files/MaterialList.h"
#include "files/OutputFile.h"

#include <strings.h>

namespace
{

// gSoundKeyNames: names are added, never removed; a name's index is its place.
std::vector<std::string>& SoundKeyNames()
{
    // Built on first use and shared by all CAnimSoundKeys objects, so a name index means the same
    // in each of them.
    static std::vector<std::string> gSoundKeyNames;
    return gSoundKeyNames;
}

// Gives the index of an equal name already in the pool, or adds the name. The comparison is
// case-sensitive. 0xFFFF stands for no name and is the answer for null and empty text.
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
    // The pool stops at 0xFFFF names, so the highest index is 0xFFFE and no real name can get the
    // value that means none. Names already in the pool are still found when it is full.
    if (names.size() >= 0xFFFF)
        return 0xFFFF;
    names.emplace_back(name);
    return static_cast<uint16_t>(names.size() - 1);
}

// One set of hooks for the whole program. A hook may be unset, so it is tested before each call.
AnimationWaveHooks& WaveHooks()
{
    static AnimationWaveHooks hooks;
    return hooks;
}

int32_t RegisterAnimationWave(const char* file)
{
    if (!file || !file[0] || !WaveHooks().registerWave)
        return -1;
    const int32_t wave = WaveHooks().registerWave(file);
    // Callers store the result in 16 signed bits, so a wave above 0x7FFF would turn negative
    // there. It is reported as -1, no wave, instead.
    return wave < 0 || wave > 0x7FFF ? -1 : wave;
}

const char* GetAnimationWaveName(int32_t wave)
{
    return WaveHooks().waveName ? WaveHooks().waveName(wave) : nullptr;
}

void SoundLog(int32_t colour, const char* format, int32_t value)
{
    if (gConsole)
        gConsole->print(colour, format, value);
}

} // namespace

// Returns the hooks that were in place, so a caller can put them back later. The copy has to be
// taken before the assignment, because WaveHooks returns a reference to the one shared set.
AnimationWaveHooks SetAnimationWaveHooks(const AnimationWaveHooks& hooks)
{
    const AnimationWaveHooks previous = WaveHooks();
    WaveHooks() = hooks;
    return previous;
}

void CAnimSoundKeys::MarkWavesUsed() const
{
    if (!WaveHooks().markWaveUsed)
        return;
    // A wave used by several sounds is reported once for each of them.
    for (const SoundKeySound& sound : m_sounds)
    {
        if (sound.Wave != -1)
            WaveHooks().markWaveUsed(sound.Wave);
    }
}

// Keeps the keys ordered by time and returns the place of the new one. Keys from that place on
// move up by one, so indexes obtained earlier may no longer fit.
int32_t CAnimSoundKeys::AddKey(const char* name, float time, bool reuse)
{
    const uint16_t nameIndex = InternSoundKeyName(name);
    // A key found by name is returned as it is and the given time is ignored. Keys without a name
    // are never matched with each other.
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
    // The position 0..1 is cut to a byte: 0.5 becomes 127.5 and is stored as 127.
    key.Time = static_cast<uint8_t>(clamped * 255.0f);
    key.Event = static_cast<uint16_t>(gNoneNameId);
    int32_t at = 0;
    // Stops at the first key that is not earlier, so a new key goes in front of those with the
    // same time. With times 10, 50, 50 a new 50 lands at index 1.
    while (at < m_keys.GetCount() && m_keys[at].Time < key.Time)
        ++at;
    // The key's material range begins where the previous key's range ends. AddMaterialGroup relies
    // on this to insert a first group at the right place.
    key.FirstMaterial =
        at > 0 ? static_cast<uint16_t>(m_keys[at - 1].FirstMaterial + m_keys[at - 1].MaterialCount)
               : uint16_t(0);
    // The key is appended and then swapped down to its place, which leaves the order of the others
    // unchanged.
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
    // The pool never holds more than 0xFFFF names, so the no-name index fails this test and gives
    // an empty string. The pointer leads into the pool and should be used before another name is
    // added, since growth can move the strings.
    return key.Name < names.size() ? names[key.Name].c_str() : "";
}

const SoundKeySound* CAnimSoundKeys::GetSound(int32_t index) const
{
    return index >= 0 && index < m_sounds.GetCount() ? &m_sounds[index] : nullptr;
}

namespace
{

// Limits the value to 0..1 and cuts it to a byte. The -1 that ReadOldFormat passes for a value not
// given becomes 0.
uint8_t UnitToByte(float value)
{
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return static_cast<uint8_t>(clamped * 255.0f);
}

// Lines up to one that reads exactly "*endblock"; the rest of the current line is the
// first of them.
void SkipToEndBlock(CInputFile& in)
{
    char line[4096];
    // ReadLine answers true at the end of the input too: the end is tested first.
    while (!in.IsEof() && in.ReadLine(line, sizeof(line)))
    {
        size_t n = std::strlen(line);
        // Removes either line ending, so a block end written with "\r\n" matches too. Spaces and
        // tabs stay, so an indented mark does not count.
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        if (std::strcmp(line, "*endblock") == 0)
            return;
    }
}

// A record count as the text gives it, refused when negative or beyond what the 16-bit
// indexes of the records can address.
bool ReadRecordCount(CInputFile& in, int32_t& count)
{
    count = 0;
    if (in.Scanf("%d", &count) != 1)
        return false;
    if (count < 0 || count > 0xFFFF)
    {
        SoundLog(COLOR_YELLOW, "Warning! Sound keys: record count %d refused\n", count);
        count = 0;
        return false;
    }
    return true;
}

} // namespace

// Reads the text form that Write produces. Sections may come in any order, and each replaces its
// list only after its count was accepted; a list whose section is absent keeps its content. With
// any version but 1 nothing changes.
void CAnimSoundKeys::Read(CInputFile& in)
{
    int32_t version = 0;
    if (in.Scanf(" *version %d", &version) != 1 || version != 1)
        return;
    std::string word;
    while (in.Scanf("%s", &word) == 1)
    {
        int32_t count = 0;
        if (word == "*soundKeys")
        {
            if (ReadRecordCount(in, count))
            {
                m_keys.RemoveAll();
                for (int32_t i = 0; i < count; ++i)
                {
                    SoundKey key;
                    // Write leaves out the event when there is none, so the absence of the word
                    // has to mean none here.
                    key.Event = static_cast<uint16_t>(gNoneNameId);
                    // The record ends at its end mark. A word that matches no branch is passed
                    // over, and its value is then read as a word and normally passed over too.
                    while (in.Scanf("%s", &word) == 1 && word != "*soundKeyEnd")
                    {
                        std::string value;
                        float time = 0.0f;
                        int32_t number = 0;
                        if (word == "*name" && in.Scanf("%s", &value) == 1)
                            key.Name = InternSoundKeyName(value.c_str());
                        else if (word == "*time" && in.Scanf("%f", &time) == 1)
                            key.Time = static_cast<uint8_t>(static_cast<int32_t>(time * 255.0f));
                        else if (word == "*firstMat" && in.Scanf("%d", &number) == 1)
                            key.FirstMaterial = static_cast<uint16_t>(number);
                        else if (word == "*matCount" && in.Scanf("%d", &number) == 1)
                            key.MaterialCount = static_cast<uint8_t>(number);
                        else if (word == "*event" && in.Scanf("%s", &value) == 1)
                            key.Event = static_cast<uint16_t>(gNamePool.AddName(value.c_str()));
                        else if (word == "*script" && in.Scanf("%s", &value) == 1)
                            key.Script = value;
                    }
                    m_keys.Append(key);
                }
            }
            // Runs after a refused count as well, so that the records of that section are not
            // taken for section names.
            SkipToEndBlock(in);
        }
        else if (word == "*materials")
        {
            if (ReadRecordCount(in, count))
            {
                m_materials.RemoveAll();
                for (int32_t i = 0; i < count; ++i)
                {
                    SoundKeyMaterial group;
                    while (in.Scanf("%s", &word) == 1 && word != "*keyMaterialEnd")
                    {
                        std::string value;
                        int32_t number = 0;
                        if (word == "*name" && in.Scanf("%s", &value) == 1)
                        {
                            const int32_t found = gMaterialList.FindIndex(value.c_str());
                            // The file names the material, and the lookup gives its place in the
                            // present list. Only 0 to 254 fit beside 255, which means no material,
                            // so an unknown name or a higher index becomes 255.
                            group.Material = found >= 0 && found < 255 ? static_cast<uint8_t>(found) : 255;
                        }
                        else if (word == "*firstSound" && in.Scanf("%d", &number) == 1)
                            group.FirstSound = static_cast<uint16_t>(number);
                        else if (word == "*soundCount" && in.Scanf("%d", &number) == 1)
                            group.SoundCount = static_cast<uint8_t>(number);
                    }
                    m_materials.Append(group);
                }
            }
            SkipToEndBlock(in);
        }
        else if (word == "*sounds")
        {
            if (ReadRecordCount(in, count))
            {
                m_sounds.RemoveAll();
                for (int32_t i = 0; i < count; ++i)
                {
                    SoundKeySound sound;
                    while (in.Scanf("%s", &word) == 1 && word != "*soundEnd")
                    {
                        std::string value;
                        float number = 0.0f;
                        // The wave is registered while reading; without a register hook the sound
                        // is kept with wave -1.
                        if (word == "*file" && in.Scanf("%s", &value) == 1)
                            sound.Wave = static_cast<int16_t>(RegisterAnimationWave(value.c_str()));
                        else if (word == "*vol" && in.Scanf("%f", &number) == 1)
                            sound.Volume = UnitToByte(number);
                        else if (word == "*frqRnd" && in.Scanf("%f", &number) == 1)
                            sound.FrequencyRandomizer = UnitToByte(number);
                    }
                    m_sounds.Append(sound);
                }
            }
            SkipToEndBlock(in);
        }
        else if (word == "*end")
        {
            // Stops right after the mark, leaving whatever follows in the input for the caller.
            return;
        }
        else
        {
            // An unknown section is skipped as a whole, so the sections after it are still read.
            SkipToEndBlock(in);
        }
    }
}

// Builds the three lists step by step from a flat, case-insensitive text. A material word sets the
// material for the keys that follow it, and each key is added through AddKey, AddMaterialGroup and
// AddSoundToGroup. The existing lists are not cleared.
void CAnimSoundKeys::ReadOldFormat(CInputFile& in)
{
    std::string word;
    // Keys that come before any material word go to the group without a material.
    int32_t material = -1;
    while (in.Scanf("%s", &word) == 1 && strcasecmp(word.c_str(), "*end") != 0)
    {
        if (strcasecmp(word.c_str(), "*block") == 0)
        {
            std::string name;
            in.Scanf("%s", &name);
            material = gMaterialList.FindIndex(name.c_str());
            continue;
        }
        if (strcasecmp(word.c_str(), "*activatesOnMaterial") == 0)
        {
            std::string name;
            in.Scanf("%s", &name);
            material = gMaterialList.FindIndex(name.c_str());
            continue;
        }
        if (strcasecmp(word.c_str(), "*key") != 0)
            continue;
        std::string name;
        float time = 0.0f;
        in.Scanf("%s %f", &name, &time);
        // With reuse on, a key named again under another material stays one key and gets a second
        // material group. Its time remains that of the first mention.
        const int32_t key = AddKey(name.c_str(), time, true);
        const int32_t group = AddMaterialGroup(key, material);
        std::string file;
        float volume = -1.0f;
        float randomizer = -1.0f;
        int32_t sounds = 0;
        // At most eight sounds are taken from one key entry. What is left after the eighth is
        // passed over by the outer loop, which reacts only to the words it knows.
        while (sounds < 8 && in.Scanf("%s", &word) == 1 && strcasecmp(word.c_str(), "*endkey") != 0)
        {
            std::string value;
            if (strcasecmp(word.c_str(), "*wavename") == 0)
                in.Scanf("%s", &file);
            else if (strcasecmp(word.c_str(), "*volume") == 0)
                in.Scanf("%f", &volume);
            else if (strcasecmp(word.c_str(), "*freqRandomizer") == 0)
                in.Scanf("%f", &randomizer);
            else if (strcasecmp(word.c_str(), "*event") == 0 && in.Scanf("%s", &value) == 1)
                m_keys[key].Event = static_cast<uint16_t>(gNamePool.AddName(value.c_str()));
            else if (strcasecmp(word.c_str(), "*script") == 0 && in.Scanf("%s", &value) == 1)
                m_keys[key].Script = value;
            else if (strcasecmp(word.c_str(), "*waveprob") == 0)
            {
                // This word completes a sound. Its number is read and dropped, then the sound is
                // stored with the values gathered so far and these are reset, so that the next
                // sound does not inherit them.
                in.Scanf("%*d");
                AddSoundToGroup(group, file.c_str(), volume, randomizer);
                ++sounds;
                file.clear();
                volume = randomizer = -1.0f;
            }
        }
    }
    // A key entry that stored no sound has still made a material group; such empty groups are
    // dropped here.
    Compact();
}

// Finds or inserts the group of a material within one key's range and returns its index in
// m_materials. The ranges of all keys lie one after another in key order, so an insertion has to
// shift the later ones.
int32_t CAnimSoundKeys::AddMaterialGroup(int32_t key, int32_t material)
{
    SoundKey& owner = m_keys[key];
    // No material is stored as 255 but compared as -1, so that group sorts before the others of
    // its key.
    const auto asSigned = [](uint8_t m) { return m == 255 ? -1 : static_cast<int32_t>(m); };
    int32_t at = owner.FirstMaterial;
    for (int32_t i = 0; i < owner.MaterialCount; ++i)
    {
        const int32_t index = owner.FirstMaterial + i;
        if (asSigned(m_materials[index].Material) == material)
            return index;
        // Ends just past the last group with a lower material. With groups for 2 and 7, a new 5
        // goes between them.
        if (asSigned(m_materials[index].Material) < material)
            at = index + 1;
    }
    SoundKeyMaterial group;
    group.Material = material < 0 || material >= 255 ? 255 : static_cast<uint8_t>(material);
    // A new group has no sounds yet, so its range starts where the preceding group's ends, even if
    // that group belongs to another key.
    group.FirstSound =
        at > 0 ? static_cast<uint16_t>(m_materials[at - 1].FirstSound + m_materials[at - 1].SoundCount)
               : uint16_t(0);
    m_materials.Append(group);
    for (int32_t i = m_materials.GetCount() - 1; i > at; --i)
        std::swap(m_materials[i], m_materials[i - 1]);
    ++owner.MaterialCount;
    // If this key had groups 0 and 1 and the next key started at 2, the next one now starts at 3.
    // Without the shift, later keys would point one group too low.
    for (int32_t k = key + 1; k < m_keys.GetCount(); ++k)
        ++m_keys[k].FirstMaterial;
    return at;
}

// Puts the sound at the end of the group's range, keeping the order of arrival. A file that cannot
// be registered still gives a sound, with wave -1.
void CAnimSoundKeys::AddSoundToGroup(int32_t group, const char* file, float volume, float randomizer)
{
    SoundKeySound sound;
    sound.Wave = static_cast<int16_t>(RegisterAnimationWave(file));
    sound.Volume = UnitToByte(volume);
    sound.FrequencyRandomizer = UnitToByte(randomizer);
    SoundKeyMaterial& owner = m_materials[group];
    // With group 0 holding sounds 0 and 1, the new sound goes to index 2, and group 1, which
    // started at 2, is moved to 3 below.
    const int32_t at = owner.FirstSound + owner.SoundCount;
    m_sounds.Append(sound);
    for (int32_t i = m_sounds.GetCount() - 1; i > at; --i)
        std::swap(m_sounds[i], m_sounds[i - 1]);
    ++owner.SoundCount;
    for (int32_t g = group + 1; g < m_materials.GetCount(); ++g)
        ++m_materials[g].FirstSound;
}

void CAnimSoundKeys::Compact()
{
    // Runs from the last group to the first, so removing one does not move those still to be
    // visited.
    for (int32_t group = m_materials.GetCount() - 1; group >= 0; --group)
    {
        if (m_materials[group].SoundCount != 0)
            continue;
        for (SoundKey& key : m_keys)
        {
            // The owning key loses one group, and keys that start later move down by one. If one
            // key has groups 0 and 1 and the next starts at 2, removing group 1 leaves a count of
            // 1 and a start of 1. An empty group owns no sounds, so the sound indexes stay valid.
            if (group >= key.FirstMaterial && group < key.FirstMaterial + key.MaterialCount)
                --key.MaterialCount;
            else if (key.FirstMaterial > group)
                --key.FirstMaterial;
        }
        m_materials.RemoveAt(group);
    }
}

// Removes empty groups first, so writing can change this object and the group indexes held by a
// caller. The words and end marks must match those that Read looks for.
void CAnimSoundKeys::Write(COutputFile& out)
{
    Compact();
    out.Printf("*version %d\n", 1);
    out.Printf("*soundKeys %d\n", m_keys.GetCount());
    for (const SoundKey& key : m_keys)
    {
        out.Printf("\t*name %s\n", GetKeyName(key));
        out.Printf("\t*time %f\n", static_cast<double>(key.Time) / 255.0);
        out.Printf("\t*firstMat %d\n", key.FirstMaterial);
        out.Printf("\t*matCount %d\n", key.MaterialCount);
        if (key.Event != static_cast<uint16_t>(gNoneNameId))
            out.Printf("\t*event %s\n", gNamePool.GetName(key.Event));
        // An empty script is left out because Read would take the next word of the file as its
        // value.
        if (!key.Script.empty())
            out.Printf("\t*script %s\n", key.Script.c_str());
        out.Printf("*soundKeyEnd\n");
    }
    // Written at the start of a line with nothing after it, because SkipToEndBlock compares the
    // whole line.
    out.Printf("*endblock\n");
    out.Printf("*materials %d\n", m_materials.GetCount());
    for (const SoundKeyMaterial& group : m_materials)
    {
        if (group.Material != 255)
            out.Printf("\t*name %s\n",
                       gMaterialList.GetName(group.Material) ? gMaterialList.GetName(group.Material) : "");
        out.Printf("\t*firstSound %d\n", group.FirstSound);
        out.Printf("\t*soundCount %d\n", group.SoundCount);
        out.Printf("*keyMaterialEnd\n");
    }
    out.Printf("*endblock\n");
    out.Printf("*sounds %d\n", m_sounds.GetCount());
    for (const SoundKeySound& sound : m_sounds)
    {
        // A sound without a wave, or whose wave has no name, is written without a file, so that
        // the group's sound count still matches the list.
        if (sound.Wave != -1)
        {
            if (const char* name = GetAnimationWaveName(sound.Wave))
                out.Printf("\t*file %s\n", name);
        }
        out.Printf("\t*vol %f\n", static_cast<double>(sound.Volume) / 255.0);
        out.Printf("\t*frqRnd %f\n", static_cast<double>(sound.FrequencyRandomizer) / 255.0);
        out.Printf("*soundEnd\n");
    }
    out.Printf("*endblock\n");
    out.Printf("*end\n");
}
