// CTimerCallList: the savegame section of the pending timed script calls.
#include "scene/TimerCallList.h"

#include "core/Console.h"
#include "files/ChunkSaver.h"

CTimerCallList gTimerCallList;

void CTimerCallList::SerializeTimerCalls(int32_t direction)
{
    ChunkSaver& file = gChunkSaver;
    int32_t active = 0;
    file.BeginChunkWithValue("Tick", active);
    file.EndChunk("Tick");
    int32_t paused = 0;
    file.BeginChunkWithValue("DiTi", paused);
    file.EndChunk("DiTi");
    if (direction != 0 && (active > 0 || paused > 0) && gConsole)
        gConsole->print(COLOR_RED, "Savegame holds %d timed script calls; none are restored",
                        active + paused);
}
