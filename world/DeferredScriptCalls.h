// CDeferredScriptCalls (gDeferredScriptCalls): the gateway for script calls made by game
// code that reacts to physics events. Outside a physics step a call goes to the script
// host at once; during one it is queued and replayed in order after the step, so no
// script can change the scene while the step walks it.
#pragma once

#include "scene/ObjectLink.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBaseObject;

// One queued call.
struct CDeferredScriptCall
{
    // Kinds.
    static constexpr uint8_t kNoArgument = 0;
    static constexpr uint8_t kFlag = 1;
    static constexpr uint8_t kNumber = 2;
    static constexpr uint8_t kObject = 3;

    uint8_t kind = kNoArgument;
    // Copy of the method name; null when the given name was null or empty.
    std::unique_ptr<char[]> name;
    // self of the call and, for kObject, its argument: self-clearing links, so a call
    // whose object was deleted before the replay is skipped instead of reaching freed
    // memory.
    CObjectPointer object;
    bool flag = false;
    float number = 0.0f;
    CObjectPointer argument;
};

class CDeferredScriptCalls
{
public:
    CDeferredScriptCalls() = default;
    CDeferredScriptCalls(const CDeferredScriptCalls&) = delete;
    CDeferredScriptCalls& operator=(const CDeferredScriptCalls&) = delete;

    // Each returns 1 when the call went to the script host at once (which reports its
    // own failures), or the queue's new count when it was queued.
    int32_t CallObjectMethod(CBaseObject* object, const char* name);
    int32_t CallObjectMethodFlag(CBaseObject* object, const char* name, bool flag);
    int32_t CallObjectMethodInt(CBaseObject* object, const char* name, float number);
    int32_t CallObjectMethodObject(CBaseObject* object, const char* name, CBaseObject* argument);

    // Replays every queued call in order and empties the queue, freeing its buffer.
    void Flush();

    int32_t GetCount() const { return static_cast<int32_t>(m_queue.size()); }
    int32_t GetCapacity() const { return static_cast<int32_t>(m_queue.capacity()); }
    const CDeferredScriptCall* GetCall(int32_t index) const
    {
        return m_queue[static_cast<size_t>(index)].get();
    }

private:
    int32_t Enqueue(std::unique_ptr<CDeferredScriptCall> call, const char* name);
    static void Replay(const CDeferredScriptCall& call);

    std::vector<std::unique_ptr<CDeferredScriptCall>> m_queue;
};

extern CDeferredScriptCalls gDeferredScriptCalls;
