// Template files (".tmpdata"): the four-line header the template manager registers a file
// by, then the whole file read into a group template (variables, the grouping section and
// the group file it names beside the template) as a template loads.
#include "fuzz/FuzzSupport.h"
#include "scene/GroupTemplate.h"
#include "scene/TemplateFile.h"
#include "schemas/PropertySchemas.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    BuildPropertySchemas();
    // The group file a grouping section may name beside the template.
    const char group[] = "\n  based-on-template Barrel\n  variables\n  end-variables\n";
    fuzz::WriteFile("grouped.group", reinterpret_cast<const uint8_t*>(group), sizeof group - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("fuzz.tmpdata", data, size);
    TemplateFileHeader header;
    ReadTemplateFileHeader(path.c_str(), header);
    CGroupTemplate item(0, "Fuzz", path.c_str());
    item.SetDefaults();
    ReadTemplateFile(item);
    return 0;
}
