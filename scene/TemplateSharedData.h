// CTemplateSharedData: what a template manager keeps beside its templates for the template
// classes of the folders above (mesh/'s animation clip registry, which the mesh templates
// share). The folder registers its maker at start-up; each template manager makes one and
// frees it with itself. Without a maker a manager keeps none, as if the folder were absent.
#pragma once

#include <memory>

class CTemplateSharedData
{
public:
    virtual ~CTemplateSharedData() = default;
    // Frees what no template uses any more; asked once a level's unused templates are gone.
    virtual void ReleaseUnused() {}
    // A template file has been read: what it queued for itself (clip loads) is dropped.
    virtual void EndTemplateRead() {}
};

using TemplateSharedDataMaker = std::unique_ptr<CTemplateSharedData> (*)();

// Registers (or with null removes) the maker.
void RegisterTemplateSharedDataMaker(TemplateSharedDataMaker maker);
// A new shared data of the registered maker; null when none is registered.
std::unique_ptr<CTemplateSharedData> MakeTemplateSharedData();
