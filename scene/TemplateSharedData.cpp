// The maker of a template manager's shared data, registered at start-up.
#include "scene/TemplateSharedData.h"

#include <atomic>

namespace
{
std::atomic<TemplateSharedDataMaker> gMaker{nullptr};
} // namespace

void RegisterTemplateSharedDataMaker(TemplateSharedDataMaker maker)
{
    gMaker.store(maker);
}

std::unique_ptr<CTemplateSharedData> MakeTemplateSharedData()
{
    const TemplateSharedDataMaker maker = gMaker.load();
    return maker ? maker() : nullptr;
}
