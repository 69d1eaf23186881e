// What the script host asks of the layers above it: the performance counter of a
// statistics panel, the current scene's folder, the object manager, what it needs to know
// of a scene object, and the scene's objects. The layers above set the hooks once at
// start-up; an unset hook answers as if there were no game and no scene.
#pragma once

#include "core/DynArray.h"

#include <cstdint>

class CBaseObject;
class CPerfCounter;

struct SScriptHooks
{
    // The timer of a statistics panel (FindStatisticsPanel); null times nothing.
    CPerfCounter* (*StatisticsCounter)(int32_t panel) = nullptr;
    // The folder of the current scene, which scene scripts load from; null reads as "".
    const char* (*CurrentSceneFolder)() = nullptr;
    // The object manager, whose GameClose the host calls on closing; null when there is
    // none.
    void* (*ObjectManager)() = nullptr;
    // The class an object is handed to scripts under.
    const char* (*ObjectScriptClass)(const CBaseObject* object) = nullptr;
    // The object's name (always terminated) and id.
    const char* (*ObjectName)(const CBaseObject* object) = nullptr;
    int32_t (*ObjectId)(const CBaseObject* object) = nullptr;
    // Appends every object of the scene, in the scene's walk order.
    void (*CollectSceneObjects)(CDynArray<CBaseObject*>& objects) = nullptr;
    // Appends the objects a pending scene switch carries over, with all their
    // descendants, each once.
    void (*CollectTransferHierarchy)(CDynArray<CBaseObject*>& objects) = nullptr;
};

extern SScriptHooks gScriptHooks;

// The hooks' answers, with the answer of a missing game and scene when a hook is unset.
namespace scripthooks
{
inline CPerfCounter* StatisticsCounter(int32_t panel)
{
    return panel >= 0 && gScriptHooks.StatisticsCounter ? gScriptHooks.StatisticsCounter(panel) : nullptr;
}

inline const char* CurrentSceneFolder()
{
    const char* folder = gScriptHooks.CurrentSceneFolder ? gScriptHooks.CurrentSceneFolder() : nullptr;
    return folder ? folder : "";
}

inline void* ObjectManager()
{
    return gScriptHooks.ObjectManager ? gScriptHooks.ObjectManager() : nullptr;
}

// "CBaseObject", the root class, when no hook says otherwise.
inline const char* ObjectScriptClass(const CBaseObject* object)
{
    const char* name = gScriptHooks.ObjectScriptClass ? gScriptHooks.ObjectScriptClass(object) : nullptr;
    return name ? name : "CBaseObject";
}

inline const char* ObjectName(const CBaseObject* object)
{
    const char* name = gScriptHooks.ObjectName ? gScriptHooks.ObjectName(object) : nullptr;
    return name ? name : "";
}

inline int32_t ObjectId(const CBaseObject* object)
{
    return gScriptHooks.ObjectId ? gScriptHooks.ObjectId(object) : -1;
}

inline void CollectSceneObjects(CDynArray<CBaseObject*>& objects)
{
    if (gScriptHooks.CollectSceneObjects)
        gScriptHooks.CollectSceneObjects(objects);
}

inline void CollectTransferHierarchy(CDynArray<CBaseObject*>& objects)
{
    if (gScriptHooks.CollectTransferHierarchy)
        gScriptHooks.CollectTransferHierarchy(objects);
}
} // namespace scripthooks
