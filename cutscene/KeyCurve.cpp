// Key curves: their chunk form, their evaluation, their copy between actions, and the
// lookup of the scene object an action is bound to.
#include "cutscene/KeyCurve.h"

#include "cutscene/CutsceneAction.h"
#include "files/ChunkSaver.h"
#include "scene/BaseObject.h"
#include "scene/SceneIterator.h"

#include <cstdio>
#include <cstring>

namespace
{
// A key chunk holds two inner chunks of four bytes: 2 x (8 + 4) bytes plus its own header.
constexpr int64_t kKeyChunkBytes = 8 + 2 * (8 + 4);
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
    if (name == nullptr)
        return nullptr;
    CSceneIterator walk(CSceneIterator::kWalkAll);
    for (CBaseObject* object = walk.Next(); object != nullptr; object = walk.Next())
        if (action.AcceptsObject(*object) && std::strncmp(object->Name, name, sizeof(object->Name)) == 0)
            return object;
    return nullptr;
}
