// Chunk files: the input's first bytes are a small program of chunk operations (every
// payload kind, nesting, raw reads) run by a reader over the rest of the input, so the
// fuzzer explores both the file and the order in which a loader asks for its chunks.
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

namespace
{
// Tags the seeds and the dictionary use; an operation names one by index.
const char* const kTags[] = {"ROOT", "name", "data", "list", "elem", "vals", "objs", "pair", "text", "wide"};
constexpr size_t kTagCount = sizeof kTags / sizeof kTags[0];

void RunProgram(ChunkSaver& saver, const uint8_t* program, size_t length)
{
    std::vector<const char*> open;
    for (size_t i = 0; i + 1 < length; i += 2)
    {
        const char* tag = kTags[program[i + 1] % kTagCount];
        switch (program[i] % 14)
        {
        case 0:
            saver.BeginChunk(tag);
            open.push_back(tag);
            break;
        case 1:
            if (!open.empty())
            {
                saver.EndChunk(open.back());
                open.pop_back();
            }
            break;
        case 2:
        {
            int32_t value = 0;
            saver.BeginChunkWithValue(tag, value);
            open.push_back(tag);
            break;
        }
        case 3:
        {
            char buffer[32];
            saver.SerializeString(tag, buffer);
            break;
        }
        case 4:
        {
            // Read twice into one slot: the second read replaces or keeps the first text.
            char* text = nullptr;
            saver.SerializeHeapString(tag, &text);
            saver.SerializeHeapString(tag, &text);
            CTextProperty::FreeText(text);
            break;
        }
        case 5:
        {
            char16_t* text = nullptr;
            saver.SerializeWideString(tag, &text);
            delete[] text;
            break;
        }
        case 6:
        {
            char16_t buffer[16];
            saver.SerializeWideStringBuffer(tag, buffer);
            break;
        }
        case 7:
        {
            float values[8] = {};
            ChunkFloatArray array{values, 8};
            saver.SerializeFloatArray(tag, array);
            break;
        }
        case 8:
        {
            CBaseObject* object = nullptr;
            saver.SerializeObjectRef(tag, &object);
            break;
        }
        case 9:
        {
            ChunkObjectValuePair pair{nullptr, 0};
            saver.SerializeObjectValuePair(tag, pair);
            break;
        }
        case 10:
        {
            int32_t nameId = 0;
            saver.SerializePooledName(tag, nameId);
            break;
        }
        case 11:
        {
            uint8_t raw[64];
            saver.Process(ChunkSaver::OP_WHOLE, tag, static_cast<int32_t>(program[i + 1] % sizeof raw), raw);
            break;
        }
        case 12:
        {
            uint8_t raw[64];
            saver.Process(ChunkSaver::OP_RAW, tag, static_cast<int32_t>(program[i + 1] % sizeof raw), raw);
            break;
        }
        default:
        {
            char path[64];
            saver.SerializeRelativePath(tag, path, "data\\");
            break;
        }
        }
        (void)saver.GetBytesLeft();
    }
    while (!open.empty())
    {
        saver.EndChunk(open.back());
        open.pop_back();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // First byte: the program's length in operations (two bytes each).
    const size_t programLength = std::min<size_t>(size - 1, static_cast<size_t>(data[0]) * 2);
    std::vector<uint8_t> file(data + 1 + programLength, data + size);
    ChunkSaver saver;
    if (saver.OpenMemory(ChunkSaver::MODE_READ, file))
    {
        RunProgram(saver, data + 1, programLength);
        saver.Close();
    }
    return 0;
}
