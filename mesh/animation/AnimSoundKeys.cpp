// Sound keys of animation slots and the key-name pool they share.
#include "mesh/animation/AnimSoundKeys.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GameTime.h"
#include "core/NamePool.h"
#include "files/GameDebugFeel.h"
#include "files/InputFile.h"
#include "files/MaterialList.h"
#include "files/OutputFile.h"
#include "scene/BaseObject.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"

#include <cmath>

#include <strings.h>

// Words are compared as views: the length first, then the bytes, all inline.
using namespace std::string_view_literals;

namespace
{

// gSoundKeyNames: names are added, never removed; a name's index is its place.
std::vector<std::string>& SoundKeyNames()
{
    // A static inside the function is built on the first call, so the pool is ready even for code
    // that runs during static initialisation.
    static std::vector<std::string> gSoundKeyNames;
    return gSoundKeyNames;
}

// Finds the name by a linear, case-sensitive search or appends it. The result 0xFFFF stands for no
// name and comes back for null, for empty text and when the pool is full.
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
    // The pool stops at 65535 names, with indexes 0 to 65534, so that no real name gets the index
    // 0xFFFF.
    if (names.size() >= 0xFFFF)
        return 0xFFFF;
    names.emplace_back(name);
    return static_cast<uint16_t>(names.size() - 1);
}

AnimationWaveHooks& WaveHooks()
{
    static AnimationWaveHooks hooks;
    return hooks;
}

// Uses the hook when one is set and the sound engine otherwise. The answer is a wave index, or -1
// for no name or a failed registration.
int32_t RegisterAnimationWave(const char* file)
{
    if (!file || !file[0])
        return -1;
    int32_t wave = -1;
    if (WaveHooks().registerWave)
        wave = WaveHooks().registerWave(file);
    else if (!ObjectSoundEngine().RegisterWave(file, true, &wave))
        wave = -1;
    // Callers store the index in an int16_t. An index such as 40000 would turn negative there, so
    // whatever lies above 0x7FFF becomes -1 here.
    return wave < 0 || wave > 0x7FFF ? -1 : wave;
}

void MarkAnimationWaveUsed(int32_t wave)
{
    if (WaveHooks().markWaveUsed)
        WaveHooks().markWaveUsed(wave);
    else
        ObjectSoundEngine().MarkWaveUsed(wave);
}

const char* GetAnimationWaveName(int32_t wave)
{
    if (WaveHooks().waveName)
        return WaveHooks().waveName(wave);
    // The returned name lives in this buffer, one for each thread, and the next call on the same
    // thread overwrites it. Use or copy the name before calling again.
    static thread_local char name[CSoundEngine::kMaxSoundFileName + 1];
    return ObjectSoundEngine().GetWaveName(wave, name) && name[0] ? name : nullptr;
}

// The longest word kept of a key, material or wave name and of a script; longer words
// are cut with a warning.
constexpr size_t kMaxWordLength = 255;
// Event names are written into 67-character fields elsewhere.
constexpr size_t kMaxEventLength = 67;

// A stored material index as compared: 255 (no material) counts as -1.
int32_t SignedMaterial(uint8_t material)
{
    // As -1, no material compares lower than material 0, which AddMaterialGroup uses for its
    // ordering.
    return material == 255 ? -1 : static_cast<int32_t>(material);
}

std::string CutWord(const std::string& word, size_t limit, const char* what)
{
    // A word of exactly the limit passes uncut: with 255, a word of 255 characters stays whole and
    // one of 256 loses its last.
    if (word.size() <= limit)
        return word;
    ConsolePrint(COLOR_YELLOW, "Warning! Sound keys: %s '%.40s...' longer than %d characters, cut", what,
                 word.c_str(), static_cast<int32_t>(limit));
    return word.substr(0, limit);
}

void SoundLog(int32_t colour, const char* format, int32_t value)
{
    ConsolePrint(colour, format, value);
}

} // namespace

// Replaces the whole set of hooks and returns a copy of the one before, which a caller can pass
// back to restore it. A hook left empty sends its calls to the sound engine.
AnimationWaveHooks SetAnimationWaveHooks(const AnimationWaveHooks& hooks)
{
    const AnimationWaveHooks previous = WaveHooks();
    WaveHooks() = hooks;
    return previous;
}

void CAnimSoundKeys::MarkWavesUsed() const
{
    for (const SoundKeySound& sound : m_sounds)
    {
        // A sound without a registered wave has nothing to mark.
        if (sound.Wave != -1)
            MarkAnimationWaveUsed(sound.Wave);
    }
}

// Returns the index of the key. With reuse, a key that already has this name is returned as it is
// and the given time is ignored. Otherwise a key without materials is inserted by time, which
// moves later keys up by one, so indexes a caller holds may change.
int32_t CAnimSoundKeys::AddKey(const char* name, float time, bool reuse)
{
    const uint16_t nameIndex = InternSoundKeyName(name);
    // Nameless keys all carry 0xFFFF; without this test they would be taken for one another.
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
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
    key.Time = static_cast<uint8_t>(clamped * 255.0f);
    key.Event = static_cast<uint16_t>(gNoneNameId);
    int32_t at = 0;
    // The strict comparison puts a new key before those that already have the same time.
    while (at < m_keys.GetCount() && m_keys[at].Time < key.Time)
        ++at;
    // The empty range starts where the previous key's ends: a first index of 2 with 3 groups gives
    // 5. Later keys need no shift, as no group is added yet.
    key.FirstMaterial =
        at > 0 ? static_cast<uint16_t>(m_keys[at - 1].FirstMaterial + m_keys[at - 1].MaterialCount)
               : uint16_t(0);
    m_keys.Append(key);
    // The key is appended and then swapped down to its place, which keeps the others in their
    // order.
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
    // The index 0xFFFF also ends up at "", because the pool never holds more than 65535 names.
    return key.Name < names.size() ? names[key.Name].c_str() : "";
}

const SoundKeySound* CAnimSoundKeys::GetSound(int32_t index) const
{
    return index >= 0 && index < m_sounds.GetCount() ? &m_sounds[index] : nullptr;
}

namespace
{

uint8_t UnitToByte(float value)
{
    // The old format's -1 for a volume or randomiser that was not given becomes 0 through this
    // clamp.
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return static_cast<uint8_t>(clamped * 255.0f);
}

// A volume or randomiser of 0..1 to its step, truncated as ever; the small allowance only
// takes a written value (its byte / 255 with six decimals) back to the step it came from
// instead of the one below.
uint8_t WrittenUnitToByte(float value)
{
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    // Byte 85 is written as 0.333333, which times 255 is 84.999915 and would be cut to 84; with
    // the allowance it comes back as 85.
    const float steps = clamped * 255.0f + 0.001f;
    return static_cast<uint8_t>(steps > 255.0f ? 255.0f : steps);
}

// A written time (its byte / 255 with six decimals) read back to the step it came from,
// clamped to 0..255.
uint8_t TimeToByte(float value)
{
    // Rounding undoes the six-decimal loss without an allowance. It differs from AddKey, which
    // truncates: 0.5 becomes 128 here and 127 there.
    const float steps = std::round(value * 255.0f);
    return static_cast<uint8_t>(steps < 0.0f ? 0.0f : (steps > 255.0f ? 255.0f : steps));
}

std::string Trimmed(const char* line)
{
    const char* begin = line;
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    const char* end = begin + std::strlen(begin);
    // The test against begin stops a blank line from being walked past its start; such a line
    // gives an empty string.
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
        --end;
    return std::string(begin, end);
}

// How a skip or a record ended.
enum class BlockEnd
{
    EndBlock, // "*endblock" read
    End,      // "*end" read: the keys' text is over
    Slot,     // the slot's "end-slot" is next (left unread for the slot reader)
    File,     // the file ended
};

// Lines up to one that reads "*endblock" (blanks around it ignored); the rest of the
// current line is the first of them. Never past the keys' "*end" or the slot's "end-slot".
BlockEnd SkipToEndBlock(CInputFile& in)
{
    char line[4096];
    for (;;)
    {
        // The position is taken before each line, so that "end-slot" can be handed back to the
        // slot reader. A negative position cannot be sought and is left alone.
        const int32_t at = in.Tell();
        // ReadLine answers true at the end of the input too: the end is tested first.
        if (in.IsEof() || !in.ReadLine(line, sizeof(line)))
            return BlockEnd::File;
        const std::string text = Trimmed(line);
        if (text == "*endblock"sv)
            return BlockEnd::EndBlock;
        if (text == "*end"sv)
            return BlockEnd::End;
        if (text == "end-slot"sv)
        {
            if (at >= 0)
                in.Seek(at, 0);
            return BlockEnd::Slot;
        }
    }
}

// The next word of a record; false at the end of the file or at a word that closes more
// than the record ("*endblock", "*end", "end-slot"), which is left unread.
bool ReadRecordWord(CInputFile& in, std::string& word)
{
    // Remembered so that a closing word can be put back; the loops over blocks and records rely on
    // finding it again.
    const int32_t at = in.Tell();
    if (in.Scanf("%s", &word) != 1)
        return false;
    if (word == "*endblock"sv || word == "*end"sv || word == "end-slot"sv)
    {
        if (at >= 0)
            in.Seek(at, 0);
        return false;
    }
    return true;
}

// A record count as the text gives it, refused when negative or beyond what the 16-bit
// indexes of the records can address.
bool ReadRecordCount(CInputFile& in, int32_t& count)
{
    // The count is 0 whenever the answer is false, so a caller never sees a refused number.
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

// A record index or count as read: outside 0..limit it becomes a value the invariant
// check refuses.
int32_t ReadIndex(CInputFile& in, int32_t limit)
{
    int32_t number = 0;
    // A word that is not a number gives the same -1 as a number out of range, so callers need a
    // single test.
    if (in.Scanf("%d", &number) != 1)
        return -1;
    return number < 0 || number > limit ? -1 : number;
}

} // namespace

void CAnimSoundKeys::Clear()
{
    // The arrays are emptied together because their indexes point into one another. Three empty
    // arrays pass CheckInvariants.
    m_keys.RemoveAll();
    m_materials.RemoveAll();
    m_sounds.RemoveAll();
}

// Checks that the keys' ranges cover m_materials in order without gap or overlap, and that the
// groups' ranges cover m_sounds likewise. Two keys with 2 and 1 groups must start at 0 and 2, with
// exactly 3 groups in the array. The methods that add and remove entries rely on this when they
// shift indexes.
bool CAnimSoundKeys::CheckInvariants() const
{
    int32_t nextGroup = 0;
    for (const SoundKey& key : m_keys)
    {
        if (key.FirstMaterial != nextGroup)
            return false;
        nextGroup = key.FirstMaterial + key.MaterialCount;
    }
    if (nextGroup != m_materials.GetCount())
        return false;
    int32_t nextSound = 0;
    for (const SoundKeyMaterial& group : m_materials)
    {
        if (group.FirstSound != nextSound)
            return false;
        nextSound = group.FirstSound + group.SoundCount;
    }
    return nextSound == m_sounds.GetCount();
}

void CAnimSoundKeys::Read(CInputFile& in)
{
    int32_t version = 0;
    // With another version, or none, the contents stay as they were.
    if (in.Scanf(" *version %d", &version) != 1 || version != 1)
        return;
    std::string word;
    // Indexes read out of range are kept as -1 until the check below refuses them.
    bool indexesValid = true;
    BlockEnd ended = BlockEnd::EndBlock;
    // Another block is tried only after the last one closed with "*endblock". A closing word ends
    // the loop unread and is dealt with below it.
    while (ended == BlockEnd::EndBlock && ReadRecordWord(in, word))
    {
        int32_t count = 0;
        if (word == "*soundKeys"sv)
        {
            // The old records go only once a usable count is read. A refused count leaves the
            // array alone, and the block is still skipped to its end.
            if (ReadRecordCount(in, count))
            {
                m_keys.RemoveAll();
                for (int32_t i = 0; i < count; ++i)
                {
                    SoundKey key;
                    key.Event = static_cast<uint16_t>(gNoneNameId);
                    // Words that are not known are passed over one at a time. A closing word stays
                    // unread, so if the block holds fewer records than its count, the remaining
                    // turns append records with their default fields, and the check at the end
                    // judges the result.
                    while (ReadRecordWord(in, word) && word != "*soundKeyEnd"sv)
                    {
                        std::string value;
                        float time = 0.0f;
                        if (word == "*name"sv && in.Scanf("%s", &value) == 1)
                            key.Name = InternSoundKeyName(CutWord(value, kMaxWordLength, "key name").c_str());
                        else if (word == "*time"sv && in.Scanf("%f", &time) == 1)
                            key.Time = TimeToByte(time);
                        else if (word == "*firstMat"sv)
                        {
                            const int32_t number = ReadIndex(in, 0xFFFF);
                            indexesValid = indexesValid && number >= 0;
                            // A bad index is stored as 0, which might happen to fit its
                            // neighbours. The flag is what makes sure the keys are dropped all the
                            // same.
                            key.FirstMaterial = static_cast<uint16_t>(number < 0 ? 0 : number);
                        }
                        else if (word == "*matCount"sv)
                        {
                            // The limit is 0xFF because the count is kept in one byte; the first
                            // index above has 16 bits.
                            const int32_t number = ReadIndex(in, 0xFF);
                            indexesValid = indexesValid && number >= 0;
                            key.MaterialCount = static_cast<uint8_t>(number < 0 ? 0 : number);
                        }
                        else if (word == "*event"sv && in.Scanf("%s", &value) == 1)
                            key.Event = static_cast<uint16_t>(
                                gNamePool.AddName(CutWord(value, kMaxEventLength, "event name").c_str()));
                        else if (word == "*script"sv && in.Scanf("%s", &value) == 1)
                            key.Script = CutWord(value, kMaxWordLength, "script");
                    }
                    m_keys.Append(key);
                }
            }
            // Passes over whatever follows the last record, and the whole block after a refused
            // count. Its answer decides whether the outer loop goes on.
            ended = SkipToEndBlock(in);
        }
        else if (word == "*materials"sv)
        {
            if (ReadRecordCount(in, count))
            {
                m_materials.RemoveAll();
                for (int32_t i = 0; i < count; ++i)
                {
                    SoundKeyMaterial group;
                    while (ReadRecordWord(in, word) && word != "*keyMaterialEnd"sv)
                    {
                        std::string value;
                        if (word == "*name"sv && in.Scanf("%s", &value) == 1)
                        {
                            group.Name = CutWord(value, kMaxWordLength, "material name");
                            const int32_t found = gMaterialList.FindIndex(group.Name.c_str());
                            // A material that is not listed, or whose index does not fit below
                            // 255, is kept as 255. The group's Name still holds the word, so Write
                            // can put it out again.
                            group.Material = found >= 0 && found < 255 ? static_cast<uint8_t>(found) : 255;
                        }
                        else if (word == "*firstSound"sv)
                        {
                            const int32_t number = ReadIndex(in, 0xFFFF);
                            indexesValid = indexesValid && number >= 0;
                            group.FirstSound = static_cast<uint16_t>(number < 0 ? 0 : number);
                        }
                        else if (word == "*soundCount"sv)
                        {
                            const int32_t number = ReadIndex(in, 0xFF);
                            indexesValid = indexesValid && number >= 0;
                            group.SoundCount = static_cast<uint8_t>(number < 0 ? 0 : number);
                        }
                    }
                    m_materials.Append(group);
                }
            }
            ended = SkipToEndBlock(in);
        }
        else if (word == "*sounds"sv)
        {
            if (ReadRecordCount(in, count))
            {
                m_sounds.RemoveAll();
                for (int32_t i = 0; i < count; ++i)
                {
                    SoundKeySound sound;
                    while (ReadRecordWord(in, word) && word != "*soundEnd"sv)
                    {
                        std::string value;
                        float number = 0.0f;
                        if (word == "*file"sv && in.Scanf("%s", &value) == 1)
                        {
                            sound.File = CutWord(value, kMaxWordLength, "wave name");
                            // File keeps the name even when registration fails and Wave is -1:
                            // Play then passes over the sound, while Write still saves its name.
                            sound.Wave = static_cast<int16_t>(RegisterAnimationWave(sound.File.c_str()));
                        }
                        else if (word == "*vol"sv && in.Scanf("%f", &number) == 1)
                            sound.Volume = WrittenUnitToByte(number);
                        else if (word == "*frqRnd"sv && in.Scanf("%f", &number) == 1)
                            sound.FrequencyRandomizer = WrittenUnitToByte(number);
                    }
                    m_sounds.Append(sound);
                }
            }
            ended = SkipToEndBlock(in);
        }
        else
        {
            // An unknown block is skipped as a whole, so that its words are not taken for block
            // names.
            ended = SkipToEndBlock(in);
        }
    }
    // The keys' own "*end" closes the text; anything else was cut short.
    if (ended == BlockEnd::EndBlock)
    {
        // The loop stops without consuming the word that ended it, so it is read here. A word
        // other than "*end" is put back for the reader that follows.
        std::string last;
        const int32_t at = in.Tell();
        if (in.Scanf("%s", &last) == 1 && last == "*end"sv)
            ended = BlockEnd::End;
        else if (at >= 0)
            in.Seek(at, 0);
    }
    // A missing "*end" alone does not discard anything: what was read is kept if its indexes
    // match.
    if (ended != BlockEnd::End)
        ConsolePrint(COLOR_RED, "Error! Sound keys: the text ends without \"*end\"; read up to there");
    // The ranges can be judged only after all blocks are in, since keys refer to materials and
    // materials to sounds. Keeping a mismatch would let later lookups run outside the arrays.
    if (!indexesValid || !CheckInvariants())
    {
        ConsolePrint(COLOR_RED, "Error! Sound keys: key, material and sound indexes do not match; "
                                "the slot's sound keys are dropped");
        Clear();
    }
}

// Builds the arrays from the older text by way of the adding methods, which work out the indexes
// themselves. Its words are compared without regard to case. A "*block" or "*activatesOnMaterial"
// sets the material for the keys that follow it, until the next one.
void CAnimSoundKeys::ReadOldFormat(CInputFile& in)
{
    std::string word;
    // Keys before the first material word go into the group without a material.
    int32_t material = -1;
    while (in.Scanf("%s", &word) == 1 && strcasecmp(word.c_str(), "*end") != 0)
    {
        if (strcasecmp(word.c_str(), "*block") == 0)
        {
            std::string name;
            in.Scanf("%s", &name);
            material = gMaterialList.FindIndex(CutWord(name, kMaxWordLength, "block name").c_str());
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
        // Reuse joins keys of one name: "step" under two different materials becomes one key with
        // two groups, at the time given first.
        const int32_t key = AddKey(CutWord(name, kMaxWordLength, "key name").c_str(), time, true);
        // Both indexes stay right through the loop below, because it adds sounds but no keys or
        // groups.
        const int32_t group = AddMaterialGroup(key, material);
        std::string file;
        float volume = -1.0f;
        float randomizer = -1.0f;
        int32_t sounds = 0;
        // The count is tested before a word is read, so after the eighth sound nothing more is
        // taken here. The outer loop then passes over the key's remaining words, "*endkey"
        // included.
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
                m_keys[key].Event = static_cast<uint16_t>(
                    gNamePool.AddName(CutWord(value, kMaxEventLength, "event name").c_str()));
            else if (strcasecmp(word.c_str(), "*script") == 0 && in.Scanf("%s", &value) == 1)
                m_keys[key].Script = CutWord(value, kMaxWordLength, "script");
            else if (strcasecmp(word.c_str(), "*waveprob") == 0)
            {
                // This word completes a sound: its number is read and thrown away, the collected
                // values are added, and they are reset so that the next sound does not inherit
                // them.
                in.Scanf("%*d");
                AddSoundToGroup(group, file.c_str(), volume, randomizer);
                ++sounds;
                file.clear();
                volume = randomizer = -1.0f;
            }
        }
    }
    // A key without any "*waveprob" may have left an empty group behind; this removes it.
    Compact();
}

// Returns the index of the key's group for the material, making the group if it is absent, or -1
// for a bad key. A new group goes into the key's own range, so the ranges of the keys after it
// move up.
int32_t CAnimSoundKeys::AddMaterialGroup(int32_t key, int32_t material)
{
    if (key < 0 || key >= m_keys.GetCount())
        return -1;
    SoundKey& owner = m_keys[key];
    // The place starts at the front of the range and moves behind each group with a lower
    // material. With materials -1, 3 and 7 at 10 to 12, material 5 goes to 12. For a key without
    // groups, the start of its empty range is already the place.
    int32_t at = owner.FirstMaterial;
    for (int32_t i = 0; i < owner.MaterialCount; ++i)
    {
        const int32_t index = owner.FirstMaterial + i;
        if (SignedMaterial(m_materials[index].Material) == material)
            return index;
        if (SignedMaterial(m_materials[index].Material) < material)
            at = index + 1;
    }
    SoundKeyMaterial group;
    // The byte 255 is reserved for no material, so 254 is the highest index a group can hold.
    group.Material = material < 0 || material >= 255 ? 255 : static_cast<uint8_t>(material);
    if (group.Material != 255 && gMaterialList.GetName(group.Material))
        group.Name = gMaterialList.GetName(group.Material);
    // Taken from the group in front while the array is still in its old order. As the new group
    // has no sounds, later groups keep their FirstSound.
    group.FirstSound =
        at > 0 ? static_cast<uint16_t>(m_materials[at - 1].FirstSound + m_materials[at - 1].SoundCount)
               : uint16_t(0);
    m_materials.Append(group);
    for (int32_t i = m_materials.GetCount() - 1; i > at; --i)
        std::swap(m_materials[i], m_materials[i - 1]);
    ++owner.MaterialCount;
    // The inserted group pushes those behind it up by one, so a later key that started at 4 now
    // starts at 5.
    for (int32_t k = key + 1; k < m_keys.GetCount(); ++k)
        ++m_keys[k].FirstMaterial;
    return at;
}

int32_t CAnimSoundKeys::AddSound(int32_t key, int32_t material, const char* file, float volume,
                                 float randomizer)
{
    // The group must exist already; a missing one is answered with 4 and not created.
    const int32_t group = FindMaterialGroup(key, material);
    return group < 0 ? 4 : AddSoundToGroup(group, file, volume, randomizer);
}

// Adds the sound at the end of the group, which must be a valid index. The volume and randomiser
// are clamped to 0..1 and stored as bytes.
int32_t CAnimSoundKeys::AddSoundToGroup(int32_t group, const char* file, float volume, float randomizer)
{
    SoundKeySound sound;
    if (file && file[0])
        sound.File = CutWord(file, kMaxWordLength, "wave name");
    sound.Wave = static_cast<int16_t>(RegisterAnimationWave(sound.File.c_str()));
    sound.Volume = UnitToByte(volume);
    sound.FrequencyRandomizer = UnitToByte(randomizer);
    SoundKeyMaterial& owner = m_materials[group];
    // The place just behind the group's last sound: with FirstSound 4 and 2 sounds it is 6.
    const int32_t at = owner.FirstSound + owner.SoundCount;
    m_sounds.Append(sound);
    for (int32_t i = m_sounds.GetCount() - 1; i > at; --i)
        std::swap(m_sounds[i], m_sounds[i - 1]);
    ++owner.SoundCount;
    // The later groups' sounds have moved up by one, and their ranges must follow.
    for (int32_t g = group + 1; g < m_materials.GetCount(); ++g)
        ++m_materials[g].FirstSound;
    // The sound is in the list either way; 4 tells the caller that its wave was not registered.
    return sound.Wave == -1 ? 4 : 0;
}

// Removes groups without sounds and then gives back spare capacity. Keys that lose their last
// group stay, as they may still carry an event or a script. Group indexes obtained earlier may no
// longer be right afterwards.
void CAnimSoundKeys::Compact()
{
    // Going from the back, a removal moves only groups that have been dealt with.
    for (int32_t group = m_materials.GetCount() - 1; group >= 0; --group)
    {
        if (m_materials[group].SoundCount != 0)
            continue;
        for (SoundKey& key : m_keys)
        {
            // The owner loses one group and the keys behind it move down. With ranges of 2 groups
            // at 0 and 1 group at 2, removing group 1 leaves 1 at 0 and 1 at 1. Sound indexes need
            // no change, since the group had none.
            if (group >= key.FirstMaterial && group < key.FirstMaterial + key.MaterialCount)
                --key.MaterialCount;
            else if (key.FirstMaterial > group)
                --key.FirstMaterial;
        }
        m_materials.RemoveAt(group);
    }
    const auto shrink = [](auto& array)
    {
        int32_t capacity = array.GetCapacity();
        if (array.GetCount() * 2 >= capacity)
            return;
        // Halves for as long as the entries still fit: 3 entries in a capacity of 16 go to 8 and
        // then 4, where another halving would leave room for only 2. Arrays at least half full
        // returned above.
        while (capacity > 2 && capacity / 2 >= array.GetCount())
            capacity /= 2;
        if (capacity != array.GetCapacity())
            array.SetCapacity(capacity);
    };
    shrink(m_keys);
    shrink(m_materials);
    shrink(m_sounds);
}

// Returns an index into m_materials, or -1 when the key is bad or has no such group. It does not
// fall back to another material as Play does.
int32_t CAnimSoundKeys::FindMaterialGroup(int32_t key, int32_t material) const
{
    if (key < 0 || key >= m_keys.GetCount())
        return -1;
    // Materials outside 0..254 are looked up as no material, matching what AddMaterialGroup stores
    // for them.
    const int32_t wanted = material < 0 || material >= 255 ? -1 : material;
    const SoundKey& owner = m_keys[key];
    for (int32_t i = 0; i < owner.MaterialCount; ++i)
    {
        if (SignedMaterial(m_materials[owner.FirstMaterial + i].Material) == wanted)
            return owner.FirstMaterial + i;
    }
    return -1;
}

// Removes the n-th sound of a group, counted from 0 within the group; a bad key, material or n
// changes nothing. A group emptied this way stays until Compact runs.
void CAnimSoundKeys::RemoveSound(int32_t key, int32_t material, int32_t n)
{
    const int32_t group = FindMaterialGroup(key, material);
    if (group < 0 || n < 0 || n >= m_materials[group].SoundCount)
        return;
    m_sounds.RemoveAt(m_materials[group].FirstSound + n);
    --m_materials[group].SoundCount;
    // One sound fewer in front of them, so the later groups start one lower.
    for (int32_t g = group + 1; g < m_materials.GetCount(); ++g)
        --m_materials[g].FirstSound;
}

// Takes a group and its sounds out and closes both gaps. The group must lie in the range of the
// given key, because that key's count is lowered.
void CAnimSoundKeys::RemoveGroupAt(int32_t key, int32_t group)
{
    const int32_t sounds = m_materials[group].SoundCount;
    // The same place is removed each time, because the next sound moves down into it.
    for (int32_t i = 0; i < sounds; ++i)
        m_sounds.RemoveAt(m_materials[group].FirstSound);
    // Done before the group itself goes, while the indexes still match the loop. With 3 sounds
    // removed, a later group that started at 7 starts at 4.
    for (int32_t g = group + 1; g < m_materials.GetCount(); ++g)
        m_materials[g].FirstSound = static_cast<uint16_t>(m_materials[g].FirstSound - sounds);
    m_materials.RemoveAt(group);
    --m_keys[key].MaterialCount;
    // Keys behind the owner had their groups moved down by one place.
    for (int32_t k = key + 1; k < m_keys.GetCount(); ++k)
        --m_keys[k].FirstMaterial;
}

void CAnimSoundKeys::RemoveMaterialGroup(int32_t key, int32_t material)
{
    const int32_t group = FindMaterialGroup(key, material);
    if (group >= 0)
        RemoveGroupAt(key, group);
}

void CAnimSoundKeys::RemoveKey(int32_t key)
{
    if (key < 0 || key >= m_keys.GetCount())
        return;
    // Each call lowers MaterialCount, which ends the loop, and brings the next group to the same
    // first index. Afterwards the key's range is empty, so removing the key leaves the other
    // ranges in step.
    while (m_keys[key].MaterialCount > 0)
        RemoveGroupAt(key, m_keys[key].FirstMaterial);
    m_keys.RemoveAt(key);
}

// Changes a key's time and returns its index afterwards, which may be a new one, or -1 for a bad
// key.
int32_t CAnimSoundKeys::MoveKey(int32_t key, float time)
{
    if (key < 0 || key >= m_keys.GetCount())
        return -1;
    const float clamped = time < 0.0f ? 0.0f : (time > 1.0f ? 1.0f : time);
    const uint8_t steps = static_cast<uint8_t>(clamped * 255.0f);
    // If the new time still lies between the neighbours, equal times included, only the byte
    // changes and the groups and sounds stay in place. The time is cut to a byte just as in
    // AddKey, so both ways store the same value.
    const bool afterPrevious = key == 0 || m_keys[key - 1].Time <= steps;
    const bool beforeNext = key + 1 == m_keys.GetCount() || steps <= m_keys[key + 1].Time;
    if (afterPrevious && beforeNext)
    {
        m_keys[key].Time = steps;
        return key;
    }
    // Taken out with its groups and sounds, then put in again at the new time.
    const SoundKey moved = m_keys[key];
    // Copies are needed because RemoveKey deletes the originals and shifts the indexes that
    // pointed to them.
    std::vector<SoundKeyMaterial> groups;
    std::vector<std::vector<SoundKeySound>> sounds;
    for (int32_t i = 0; i < moved.MaterialCount; ++i)
    {
        const SoundKeyMaterial& group = m_materials[moved.FirstMaterial + i];
        groups.push_back(group);
        sounds.emplace_back();
        for (int32_t j = 0; j < group.SoundCount; ++j)
            sounds.back().push_back(m_sounds[group.FirstSound + j]);
    }
    RemoveKey(key);
    // Added without a name and without reuse, so that no other key can be returned; the old name
    // index is then put back directly.
    const int32_t at = AddKey(nullptr, time, false);
    m_keys[at].Name = moved.Name;
    m_keys[at].Event = moved.Event;
    m_keys[at].Script = moved.Script;
    for (size_t i = 0; i < groups.size(); ++i)
    {
        const int32_t group = AddMaterialGroup(at, SignedMaterial(groups[i].Material));
        // AddMaterialGroup takes names from the material list alone, so the name of an unlisted
        // material would be lost without this.
        m_materials[group].Name = groups[i].Name;
        for (const SoundKeySound& sound : sounds[i])
        {
            // The sound is inserted as it is instead of through AddSoundToGroup, which would
            // register its wave again and convert the volume and randomiser once more.
            const int32_t end = m_materials[group].FirstSound + m_materials[group].SoundCount;
            m_sounds.Append(sound);
            for (int32_t j = m_sounds.GetCount() - 1; j > end; --j)
                std::swap(m_sounds[j], m_sounds[j - 1]);
            ++m_materials[group].SoundCount;
            for (int32_t g = group + 1; g < m_materials.GetCount(); ++g)
                ++m_materials[g].FirstSound;
        }
    }
    return at;
}

void CAnimSoundKeys::Assign(const CAnimSoundKeys& other)
{
    if (this == &other)
        return;
    // The key names live in the one shared pool, so their indexes stay right.
    m_keys = other.m_keys;
    // The three arrays have to come from the same object, as their indexes fit only one another.
    m_materials = other.m_materials;
    m_sounds = other.m_sounds;
}

// Writes the text that Read takes back. Compact comes first, so writing may change the object:
// empty groups are gone from it too, and the written indexes already account for that.
void CAnimSoundKeys::Write(COutputFile& out)
{
    Compact();
    out.Printf("*version %d\n", 1);
    out.Printf("*soundKeys %d\n", m_keys.GetCount());
    for (const SoundKey& key : m_keys)
    {
        out.Printf("\t*name %s\n", GetKeyName(key));
        // Byte 128 is written as 0.501961, which TimeToByte rounds back to 128.
        out.Printf("\t*time %f\n", static_cast<double>(key.Time) / 255.0);
        out.Printf("\t*firstMat %d\n", key.FirstMaterial);
        out.Printf("\t*matCount %d\n", key.MaterialCount);
        // A key without an event leaves the word out, and Read starts each key with the same none
        // id.
        if (key.Event != static_cast<uint16_t>(gNoneNameId))
            out.Printf("\t*event %s\n", gNamePool.GetName(key.Event));
        // An empty script must be left out: on reading, "*script" would take the following word as
        // its value.
        if (!key.Script.empty())
            out.Printf("\t*script %s\n", key.Script.c_str());
        out.Printf("*soundKeyEnd\n");
    }
    out.Printf("*endblock\n");
    out.Printf("*materials %d\n", m_materials.GetCount());
    for (const SoundKeyMaterial& group : m_materials)
    {
        // A material without a name to write would swallow the next word when read back.
        const char* listed = group.Material != 255 ? gMaterialList.GetName(group.Material) : nullptr;
        // The group's own name comes first, so a material that the list does not know keeps its
        // name through reading and writing.
        const char* name = !group.Name.empty() ? group.Name.c_str() : listed;
        if (name && name[0])
            out.Printf("\t*name %s\n", name);
        out.Printf("\t*firstSound %d\n", group.FirstSound);
        out.Printf("\t*soundCount %d\n", group.SoundCount);
        out.Printf("*keyMaterialEnd\n");
    }
    out.Printf("*endblock\n");
    out.Printf("*sounds %d\n", m_sounds.GetCount());
    for (const SoundKeySound& sound : m_sounds)
    {
        // The stored file name is preferred; a sound that has only a wave index asks for the
        // wave's name. With neither, the word is omitted, so that the next one is not read as a
        // file name.
        if (!sound.File.empty())
            out.Printf("\t*file %s\n", sound.File.c_str());
        else if (sound.Wave != -1)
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

const SoundKeyMaterial* CAnimSoundKeys::GetMaterialGroup(int32_t index) const
{
    return index >= 0 && index < m_materials.GetCount() ? &m_materials[index] : nullptr;
}

int32_t CAnimSoundKeys::GetKeyIndexByEvent(const char* eventName) const
{
    // A name nobody interned is no key's event; an empty one would match the keys
    // without an event (id 0). Looking up does not intern the name.
    const int32_t id = eventName != nullptr && eventName[0] != '\0' ? gNamePool.FindId(eventName) : -1;
    if (id < 0 || id == gNoneNameId)
        return -1;
    // When several keys share the event, the one with the lowest index is returned.
    for (int32_t i = 0; i < m_keys.GetCount(); ++i)
    {
        if (m_keys[i].Event == static_cast<uint16_t>(id))
            return i;
    }
    return -1;
}

const SoundKey* CAnimSoundKeys::FindKeyByEvent(const char* eventName) const
{
    // GetKey turns the -1 for not found into null.
    return GetKey(GetKeyIndexByEvent(eventName));
}

// Starts at most one sound for each key whose time lies in a..b or c..d, lower ends included and
// upper ends not. A key at b is thus left for a call whose window starts there, and a key inside
// both windows still plays once.
void CAnimSoundKeys::Play(CSoundStub* stub, const CGameTime& time, float a, float b, float c, float d) const
{
    constexpr float kStep = 1.0f / 255.0f;
    // Without a stub the material counts as -1, the same value a group without a material gives.
    const int32_t material = stub ? stub->Material.load(std::memory_order_relaxed) : -1;
    for (const SoundKey& key : m_keys)
    {
        const float t = static_cast<float>(key.Time) * kStep;
        if (!((a <= t && t < b) || (c <= t && t < d)))
            continue;
        if (key.MaterialCount == 0)
            continue;
        // The key's first group is used when none matches the material. After AddMaterialGroup's
        // ordering, that is the group without a material if the key has one.
        const SoundKeyMaterial* group = &m_materials[key.FirstMaterial];
        for (int32_t i = 0; i < key.MaterialCount; ++i)
        {
            const SoundKeyMaterial& candidate = m_materials[key.FirstMaterial + i];
            if (SignedMaterial(candidate.Material) == material)
            {
                group = &candidate;
                break;
            }
        }
        // Sounds without a wave are left out of the count, so they do not use up a share of the
        // random choice. The test for 0 also keeps the division below from failing.
        int32_t playable = 0;
        for (int32_t i = 0; i < group->SoundCount; ++i)
            playable += m_sounds[group->FirstSound + i].Wave != -1 ? 1 : 0;
        if (playable == 0)
            continue;
        int32_t pick = SoundRandom() % playable;
        const SoundKeySound* chosen = nullptr;
        for (int32_t i = 0; i < group->SoundCount && !chosen; ++i)
        {
            const SoundKeySound& sound = m_sounds[group->FirstSound + i];
            // The pick goes down only at sounds with a wave. For waves 5, -1 and 9 with a pick of
            // 1, wave 5 lowers it to 0, -1 is passed over, and wave 9 is chosen.
            if (sound.Wave != -1 && pick-- == 0)
                chosen = &sound;
        }
        CSoundEngine& engine = ObjectSoundEngine();
        const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
        // The played sound is reported only with the debug option on and a console present.
        if (debug && debug->Report_played_sounds_in_sound_blocks_from_animations && gConsole)
        {
            char wave[CSoundEngine::kMaxSoundFileName + 1] = "";
            engine.CopyWaveName(chosen->Wave, wave);
            ConsolePrint(COLOR_YELLOW, "(%xh: %s) Playing sound \"%s\"",
                         static_cast<unsigned>(reinterpret_cast<uintptr_t>(stub)),
                         stub ? stub->GetOwnerName() : "", wave);
        }
        // The volume and randomiser go from bytes back to 0..1, so a volume of 255 plays at about
        // 1.
        engine.StartWave(stub, time, chosen->Wave, false, !engine.OwnClock.load(), chosen->Volume * kStep,
                         chosen->FrequencyRandomizer * kStep, true, -1, -1);
    }
}

// Hands the object the scripts of keys whose time falls between p and q, kept within s and e. A p
// above q means the span runs over the end and starts again at s, which makes two windows.
void CAnimSoundKeys::FireScripts(CBaseObject* object, float p, float q, float s, float e) const
{
    if (object == nullptr)
        return;
    // Windows include their lower end and exclude their upper end.
    float windows[2][2];
    int32_t count = 0;
    if (p <= q)
    {
        // The span is cut to s and e: 0.1 to 0.9 within 0.2 to 0.8 becomes 0.2 to 0.8. If the two
        // do not overlap, the lower end is not below the upper and no key matches.
        windows[count][0] = p > s ? p : s;
        windows[count++][1] = q < e ? q : e;
    }
    else
    {
        // With p 0.9, q 0.1, s 0 and e 1, the windows are 0 to 0.1 and 0.9 to 1. These ends are
        // not cut to s and e as in the other branch.
        windows[count][0] = s;
        windows[count++][1] = q;
        windows[count][0] = p;
        windows[count++][1] = e;
    }
    constexpr float kStep = 1.0f / 255.0f;
    for (const SoundKey& key : m_keys)
    {
        if (key.Script.empty())
            continue;
        const float t = static_cast<float>(key.Time) * kStep;
        for (int32_t w = 0; w < count; ++w)
        {
            if (windows[w][0] <= t && t < windows[w][1])
            {
                // The script is passed on as a timer call with a delay argument of 0. Leaving the
                // loop afterwards keeps a key that lies in both windows from being called twice.
                object->AddTimerCall(key.Script.c_str(), 0.0f, 0);
                break;
            }
        }
    }
}
