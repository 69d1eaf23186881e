// The frame's queue of materials.
#include "render/RenderQueue.h"

#include "core/DynArray.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"

uint32_t gRenderQueueFlags = kDefaultRenderQueueFlags;

namespace renderqueue
{
constexpr int32_t kInitialCapacity = 1000;

CDynArray<CMaterial*>& Queue()
{
    static CDynArray<CMaterial*> queue = []
    {
        CDynArray<CMaterial*> initial;
        initial.SetCapacity(kInitialCapacity);
        return initial;
    }();
    return queue;
}
} // namespace renderqueue

int32_t QueueMaterial(CMaterial* material)
{
    if (material == nullptr || material->ranges == nullptr || material->ranges->GetElementCount() == 0)
        return -1;
    CDynArray<CMaterial*>& queue = renderqueue::Queue();
    // Doubles when full or more than 90 % full, so a frame's queue settles quickly.
    if (queue.GetCount() >= queue.GetCapacity() || queue.GetCount() * 10 > queue.GetCapacity() * 9)
        queue.SetCapacity(queue.GetCapacity() == 0 ? 2 : queue.GetCapacity() * 2);
    const int32_t position = queue.Add(1, false, false);
    queue[position] = material;
    return position;
}

int32_t GetRenderQueueLength()
{
    return renderqueue::Queue().GetCount();
}

CMaterial* GetQueuedMaterial(int32_t position)
{
    CDynArray<CMaterial*>& queue = renderqueue::Queue();
    if (position < 0 || position >= queue.GetCount())
        return nullptr;
    return queue[position];
}

void ClearRenderQueue()
{
    CDynArray<CMaterial*>& queue = renderqueue::Queue();
    while (queue.GetCount() > 0)
        queue.RemoveAt(queue.GetCount() - 1);
}
