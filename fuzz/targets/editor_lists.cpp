// The editor lists: the input's first byte picks "Material.set" or "Categories.set" in the
// "globals" mount, the rest is that file, read by the list's own loader into a fresh list
// (as the editor's start-up reads them), then every name and entry is looked at. The
// category table runs in the game mode, so a file the input leaves out is never created.
#include "core/EngineMode.h"
#include "files/CategoryTable.h"
#include "files/MaterialList.h"
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("globals");
    gEngineMode = ENGINE_LOCAL_GAME;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool materials = data[0] % 2 == 0;
    const std::string path = fuzz::WriteFile(materials ? "Material.set" : "Categories.set", data + 1, size - 1);
    if (materials)
    {
        CMaterialList list;
        list.Load();
        for (int32_t i = 0; i < list.GetCount(); ++i)
        {
            if (const char* name = list.GetName(i))
                list.FindIndex(name);
            list.GetParent(i);
        }
        list.Add("fuzz:child");
    }
    else
    {
        auto table = std::make_unique<CCategoryTable>();
        table->Load();
        char text[64];
        for (int32_t category = 0; category < table->GetCategoryCount(); ++category)
        {
            for (int32_t entry = 0; entry < table->GetEntryCount(category); ++entry)
            {
                table->GetEntryText(category, entry, text, sizeof text);
                table->FindEntry(category, table->GetEntry(category, entry));
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
