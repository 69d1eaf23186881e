// Deferred script calls: made at once outside a physics step, queued during one.
#include "world/DeferredScriptCalls.h"

#include "core/Console.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <cstring>

CDeferredScriptCalls gDeferredScriptCalls;

int32_t CDeferredScriptCalls::CallObjectMethod(CBaseObject* object, const char* name)
{
    if (!gPhysicsWorld.IsInCallback())
    {
        gLua.Play(object, name);
        return 1;
    }
    auto call = std::make_unique<CDeferredScriptCall>();
    call->kind = CDeferredScriptCall::kNoArgument;
    call->object.Attach(object);
    return Enqueue(std::move(call), name);
}

int32_t CDeferredScriptCalls::CallObjectMethodFlag(CBaseObject* object, const char* name, bool flag)
{
    if (!gPhysicsWorld.IsInCallback())
    {
        gLua.PlayWithFlag(object, name, flag);
        return 1;
    }
    auto call = std::make_unique<CDeferredScriptCall>();
    call->kind = CDeferredScriptCall::kFlag;
    call->object.Attach(object);
    call->flag = flag;
    return Enqueue(std::move(call), name);
}

int32_t CDeferredScriptCalls::CallObjectMethodInt(CBaseObject* object, const char* name, float number)
{
    if (!gPhysicsWorld.IsInCallback())
    {
        gLua.PlayWithNumber(object, name, number);
        return 1;
    }
    auto call = std::make_unique<CDeferredScriptCall>();
    call->kind = CDeferredScriptCall::kNumber;
    call->object.Attach(object);
    call->number = number;
    return Enqueue(std::move(call), name);
}

int32_t CDeferredScriptCalls::CallObjectMethodObject(CBaseObject* object, const char* name,
                                                     CBaseObject* argument)
{
    if (!gPhysicsWorld.IsInCallback())
    {
        gLua.PlayWithObject(object, name, argument);
        return 1;
    }
    auto call = std::make_unique<CDeferredScriptCall>();
    call->kind = CDeferredScriptCall::kObject;
    call->object.Attach(object);
    call->argument.Attach(argument);
    return Enqueue(std::move(call), name);
}

int32_t CDeferredScriptCalls::Enqueue(std::unique_ptr<CDeferredScriptCall> call, const char* name)
{
    if (name && name[0])
    {
        const size_t size = std::strlen(name) + 1;
        call->name = std::make_unique<char[]>(size);
        std::memcpy(call->name.get(), name, size);
    }
    // The engine's growable-array rule: doubled (2 when empty) when full or more than
    // 90 % used.
    const size_t capacity = m_queue.capacity();
    if (m_queue.size() >= capacity || m_queue.size() * 10 > capacity * 9)
        m_queue.reserve(capacity == 0 ? 2 : capacity * 2);
    m_queue.push_back(std::move(call));
    return GetCount();
}

void CDeferredScriptCalls::Replay(const CDeferredScriptCall& call)
{
    // Every caller names its method; a record without one has nothing to call.
    if (!call.name)
    {
        ConsolePrint(COLOR_RED, "Deferred script call without a method name skipped.");
        return;
    }
    CBaseObject* object = call.object.GetTarget();
    if (object == nullptr)
    {
        ConsolePrint(COLOR_YELLOW, "Deferred script call %s skipped: its object was deleted.",
                     call.name.get());
        return;
    }
    switch (call.kind)
    {
    case CDeferredScriptCall::kNoArgument:
        gLua.Play(object, call.name.get());
        break;
    case CDeferredScriptCall::kFlag:
        gLua.PlayWithFlag(object, call.name.get(), call.flag);
        break;
    case CDeferredScriptCall::kNumber:
        gLua.PlayWithNumber(object, call.name.get(), call.number);
        break;
    case CDeferredScriptCall::kObject:
        // A deleted argument goes as nil: the event still happened.
        gLua.PlayWithObject(object, call.name.get(), call.argument.GetTarget());
        break;
    default:
        break;
    }
}

void CDeferredScriptCalls::Flush()
{
    // Taken out first: a call queued while the replay runs (only possible with the flag
    // set again) stays for the next flush instead of being lost.
    std::vector<std::unique_ptr<CDeferredScriptCall>> calls;
    calls.swap(m_queue);
    for (const auto& call : calls)
        Replay(*call);
}
