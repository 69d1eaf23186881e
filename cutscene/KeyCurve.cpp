// Key curves: their chunk form, their evaluation, their copy between actions, and the
// lookup of the scene object an action is bound to.
#include "cutscene/KeyCurve.h"

#include "cutscene/CutsceneAction.h"
#include "files/ChunkSaver.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/TreeWalk.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
// A key chunk holds two inner chunks of four bytes: 2 x (8 + 4) bytes plus its own header.
constexpr int64_t kKeyChunkBytes = 8 + 2 * (8 + 4);

// An object name compared as FindActionActor wants it: the bytes up to and including the
// terminator, or the whole name field when the name fills it. Names of one scene often
// share a prefix and differ in their numbered ends, so the eight bytes that end the
// compared span are tested first, as one word: that rejects almost every other object
// with one load, and only a candidate is compared in full.
class ActorNameMatch
{
public:
    static constexpr size_t kField = sizeof(CBaseObject::Name);
    static_assert(kField >= sizeof(uint64_t), "the tail word lies inside the name field");

    explicit ActorNameMatch(const char* name) : m_name(name), m_span(strnlen(name, kField))
    {
        if (m_span < kField)
            ++m_span; // the terminator must match too
        m_tailStart = m_span >= sizeof(uint64_t) ? m_span - sizeof(uint64_t) : 0;
        const size_t tailBytes = m_span - m_tailStart;
        std::memcpy(&m_tail, name + m_tailStart, tailBytes);
        m_mask = tailBytes == sizeof(uint64_t) ? ~uint64_t(0) : (uint64_t(1) << (8 * tailBytes)) - 1;
    }

    bool Matches(const CBaseObject& object) const
    {
        uint64_t tail;
        std::memcpy(&tail, object.Name + m_tailStart, sizeof(tail));
        return ((tail ^ m_tail) & m_mask) == 0 && std::memcmp(object.Name, m_name, m_span) == 0;
    }

private:
    const char* m_name;
    size_t m_span;
    size_t m_tailStart = 0;
    uint64_t m_tail = 0;
    uint64_t m_mask = 0;
};
} // namespace

bool SerializeKeyCurve(KeyCurve& curve, ChunkSaver& saver, const char*& error)
{
    const bool reading = saver.GetMode() == ChunkSaver::MODE_READ;
    int32_t count = curve.GetCount();
    saver.Process(ChunkSaver::OP_WHOLE, "ENVs", 4, &count);
    if (reading)
    {
        if (count < 0 || count > kMaxCurveKeys || count > saver.GetBytesLeft() / kKeyChunkBytes)
        {
            error = "Bad key count in a curve";
            return false;
        }
    }
    else if (count > kMaxCurveKeys)
        count = kMaxCurveKeys;
    for (int32_t i = 0; i < count; ++i)
    {
        // Two digits keep the tag four characters long.
        char tag[16];
        std::snprintf(tag, sizeof(tag), "EP%02d", i);
        if (reading && i >= curve.GetCount())
            curve.Append(CurveKey{});
        CurveKey& key = curve[i];
        saver.BeginChunk(tag);
        if (reading && saver.IsChunkMissing())
        {
            saver.EndChunk(tag);
            error = "Missing key chunk in a curve";
            return false;
        }
        saver.Process(ChunkSaver::OP_WHOLE, "EPtm", 4, &key.Time);
        saver.Process(ChunkSaver::OP_WHOLE, "EPfa", 4, &key.Value);
        saver.EndChunk(tag);
    }
    return true;
}

float EvaluateKeyCurve(const CCutsceneAction& action, int32_t index, float x)
{
    const KeyCurve* curve = const_cast<CCutsceneAction&>(action).GetCurve(index);
    if (curve == nullptr || curve->GetCount() == 0)
        return 0.0f;
    const KeyCurve& keys = *curve;
    const int32_t count = keys.GetCount();
    if (x < 0.0f)
        return keys[0].Value;
    if (x >= action.GetLength())
        return keys[count - 1].Value;
    const CurveKey* lower = nullptr;
    const CurveKey* upper = nullptr;
    for (int32_t i = 0; i < count && upper == nullptr; ++i)
    {
        if (keys[i].Time <= x)
            lower = &keys[i];
        else
            upper = &keys[i];
    }
    if (upper == nullptr)
        return keys[count - 1].Value;
    if (lower == nullptr)
        return keys[0].Value;
    return lower->Value + (x - lower->Time) / (upper->Time - lower->Time) * (upper->Value - lower->Value);
}

void CopyKeyCurves(const CCutsceneAction& source, CCutsceneAction& target)
{
    auto& from = const_cast<CCutsceneAction&>(source);
    for (int32_t i = 0;; ++i)
    {
        KeyCurve* to = target.GetCurve(i);
        if (to == nullptr)
            return;
        const KeyCurve* keys = from.GetCurve(i);
        if (keys == to)
            continue;
        to->RemoveAll();
        if (keys != nullptr)
            for (const CurveKey& key : *keys)
                to->Append(key);
    }
}

CBaseObject* FindActionActor(const CCutsceneAction& action, const char* name)
{
    if (name == nullptr || gObjectManager == nullptr)
        return nullptr;
    // The name rejects almost every object, so it is tested before the action's own test
    // of the object's kind; nothing here runs a script, so the plain walk is safe.
    const ActorNameMatch match(name);
    CBaseObject* root = gObjectManager->rootObject;
    for (CBaseObject* object = root; object != nullptr; object = NextInTree(object, root))
        if (match.Matches(*object) && action.AcceptsObject(*object))
            return object;
    return nullptr;
}
