// Gameplay template variables: "name value" lines up to "end-variables", read as template
// files read them into a weapon, an ammunition module, a vehicle, a test box, a path and a
// terrain tile template (fixed strings at their widths, identifiers over the unsigned
// range, enums past their names, the terrain's shader references), then written out again.
#include "files/InputFile.h"
#include "files/PropertyList.h"
#include "fuzz/FuzzSupport.h"
#include "mesh/VehicleTemplate.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "scene/BaseTemplate.h"
#include "schemas/PropertySchemas.h"
#include "world/PathTemplate.h"
#include "world/TerrainTileTemplate.h"
#include "world/TestBoxTemplate.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    BuildPropertySchemas();
    return 0;
}

namespace
{
void ReadThenWriteTemplate(CBaseTemplate& item, const std::string& path)
{
    item.SetDefaults();
    {
        CInputFile in;
        if (!in.Open(path.c_str(), false))
            return;
        item.GetPropertyList()->ReadVariables(&item, in);
    }
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
    if (stream != nullptr)
    {
        item.GetPropertyList()->WriteVariablesToStream(&item, stream);
        std::fclose(stream);
    }
    std::free(buffer);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("template.txt", data, size);
    CWeaponTemplate weapon(1, "Fuzz", nullptr);
    ReadThenWriteTemplate(weapon, path);
    CWeaponModuleTemplate module(2, "Fuzz", nullptr);
    ReadThenWriteTemplate(module, path);
    CVehicleTemplate vehicle(3, "Fuzz", nullptr);
    ReadThenWriteTemplate(vehicle, path);
    CTestBoxTemplate box(4, "Fuzz", nullptr);
    ReadThenWriteTemplate(box, path);
    CPathTemplate pathTemplate(5, "Fuzz", nullptr);
    ReadThenWriteTemplate(pathTemplate, path);
    CTerrainTileTemplate tile(6, "Fuzz", nullptr);
    ReadThenWriteTemplate(tile, path);
    return 0;
}
