// The ski data lists and result records: the input's first byte picks one list file, the
// rest is that file, read by the data store's own loader into an empty store (the binary
// replay list and players, the computer players' binary or text form, hills, sponsors,
// equipment, random names and the six record files), then queried. The file goes again
// after each input, so the loaders that prefer one form never see the other's leftovers.
#include "fuzz/FuzzSupport.h"
#include "ski/SkiDataContainer.h"

#include <cstdio>
#include <string>

namespace
{
struct ListFile
{
    const char* file; // below the temporary folder, mounted as "Locals" and "Scenes"
    int32_t loader;
};
const ListFile kFiles[] = {
    {"autoreplays.list", 0}, {"players.list", 1},    {"comPlayers.list", 2}, {"comPlayers2.list", 2},
    {"skocznias2.list", 3},  {"sponsors.list", 4},   {"stuff2.list", 5},     {"randomNames.list", 6},
    {"recWins.list", 7},     {"recPodiums.list", 7}, {"recRows.list", 7},    {"recSeason.list", 7},
    {"recLongest.list", 7},  {"recHighest.list", 7},
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("Locals");
    fuzz::MountTempDir("Scenes");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const ListFile& list = kFiles[data[0] % (sizeof kFiles / sizeof kFiles[0])];
    const std::string path = fuzz::WriteFile(list.file, data + 1, size - 1);
    SkiDataContainer store{SkiDataContainer::Empty{}};
    switch (list.loader)
    {
    case 0:
        store.LoadSaveFiles();
        break;
    case 1:
        store.LoadPlayers(0);
        for (int32_t i = 0; i < store.GetPlayersSize(0); ++i)
            store.GetPlayerByListIndex(0, i);
        break;
    case 2:
        store.LoadPlayers2();
        store.GetPlayerName(1, 1);
        break;
    case 3:
        store.LoadSkocznias();
        for (const char* scene = store.GetNextSkoczniaSceneFile(); scene != nullptr;
             scene = store.GetNextSkoczniaSceneFile())
        {
        }
        break;
    case 4:
        store.LoadSponsors();
        store.GetSponsorName(1);
        break;
    case 5:
        store.LoadStuff();
        store.GetStuffName(StuffInfo::kFirstSkiId);
        break;
    case 6:
        store.LoadRandomNames();
        for (int32_t nationality = 0; nationality <= SkiDataContainer::kNationalities + 1; ++nationality)
        {
            store.GetRandomName(nationality);
            store.GetRandomSurname(nationality);
        }
        break;
    default:
        store.LoadRecords();
        store.GetRecords(1);
        break;
    }
    std::remove(path.c_str());
    return 0;
}
