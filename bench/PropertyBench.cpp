// The variables text form at work: writing and reading 10,000 objects of a 40-variable
// list through the file handles (target: under 0.5 µs per line each way), and looking up
// the deepest name of a 6-list chain of 30 descriptors each (target: under 1 µs).
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace PropertyBenchData
{
namespace fs = std::filesystem;

// With the 40 variables of BenchList this counts as 400,000 lines per benchmark iteration, in each
// direction.
constexpr int kObjects = 10000;
constexpr const char* kMount = "propertybench";

// Forty variables of the kinds settings and objects use most.
struct BenchObject
{
    // The array lengths here are repeated as loop bounds in BenchList and FillObject, and
    // BenchList derives each descriptor's offset from these members, so a change of size or type
    // has to be made in all three places.
    int32_t ints[12];
    float floats[10];
    float vectors[6][4];
    char strings[4][60];
    // Owned strings: FillObject assigns them and FreeObject releases them, so a plain copy of the
    // struct would share the pointers.
    char* texts[3];
    int32_t flags[3];
    uint32_t masks[2];
};

// Builds the list on the first call and returns the same one afterwards; a non-empty list is the
// sign that it was already built. Each descriptor is placed at the byte offset of its member
// inside BenchObject, which lets one list serve every object.
CPropertyList& BenchList()
{
    static CPropertyList list;
    if (list.GetHead())
        return list;
    char name[64];
    auto add = [](CPropertyDescriptor* descriptor, size_t offset)
    {
        descriptor->Place(static_cast<int32_t>(offset));
        list.Append(descriptor);
    };
    for (int i = 0; i < 12; ++i)
    {
        std::snprintf(name, sizeof(name), "Integer_variable_%d", i);
        add(new CIntProperty(name), offsetof(BenchObject, ints) + i * sizeof(int32_t));
    }
    for (int i = 0; i < 10; ++i)
    {
        std::snprintf(name, sizeof(name), "Float_variable_%d", i);
        add(new CFloatProperty(name), offsetof(BenchObject, floats) + i * sizeof(float));
    }
    for (int i = 0; i < 6; ++i)
    {
        std::snprintf(name, sizeof(name), "Colour_variable_%d", i);
        // A vector takes four floats, so variable 2 sits 2 * 4 * 4 = 32 bytes past the start of
        // the array.
        add(new CVectorProperty(name), offsetof(BenchObject, vectors) + i * 4 * sizeof(float));
    }
    for (int i = 0; i < 4; ++i)
    {
        std::snprintf(name, sizeof(name), "Directory_variable_%d", i);
        // The 60 is both the length given to the property and the stride between strings, and must
        // match the second dimension of the strings member.
        add(new CStringProperty(name, 60), offsetof(BenchObject, strings) + i * 60);
    }
    for (int i = 0; i < 3; ++i)
    {
        std::snprintf(name, sizeof(name), "Script_variable_%d", i);
        add(new CTextProperty(name), offsetof(BenchObject, texts) + i * sizeof(char*));
    }
    for (int i = 0; i < 3; ++i)
    {
        std::snprintf(name, sizeof(name), "Switch_variable_%d", i);
        add(new CFlagProperty(name), offsetof(BenchObject, flags) + i * sizeof(int32_t));
    }
    for (int i = 0; i < 2; ++i)
    {
        std::snprintf(name, sizeof(name), "Mask_variable_%d", i);
        add(new CIdentifierProperty(name, 0), offsetof(BenchObject, masks) + i * sizeof(uint32_t));
    }
    return list;
}

// Values depend only on the seed, so every run writes the same text. The object must not hold
// texts yet: the memset clears the pointers without releasing them.
void FillObject(BenchObject& object, int seed)
{
    std::memset(&object, 0, sizeof(object));
    for (int i = 0; i < 12; ++i)
        object.ints[i] = seed * 31 + i;
    for (int i = 0; i < 10; ++i)
        object.floats[i] = static_cast<float>(seed) * 0.37f + static_cast<float>(i);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 4; ++c)
            object.vectors[i][c] = static_cast<float>((seed + i * 4 + c) % 100) / 100.0f;
    for (int i = 0; i < 4; ++i)
        std::snprintf(object.strings[i], 60, "Folder %d of object %d", i, seed);
    for (int i = 0; i < 3; ++i)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "OnEvent%d(self, %d)", i, seed);
        CTextProperty::AssignText(object.texts[i], text);
    }
    for (int i = 0; i < 3; ++i)
        object.flags[i] = (seed + i) & 1;
    // One mask has every bit set, the widest value for the type; the other differs from object to
    // object.
    object.masks[0] = 0xFFFFFFFFu;
    object.masks[1] = static_cast<uint32_t>(seed);
}

void FreeObject(BenchObject& object)
{
    for (char*& text : object.texts)
        CTextProperty::FreeText(text);
}

std::string MakeBenchFolder()
{
    std::string pattern = (fs::temp_directory_path() / "propertybench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so on success the pattern itself is the folder's
    // path. An empty string reports failure.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}
} // namespace PropertyBenchData

static void BM_VariablesTextRoundTrip(benchmark::State& state)
{
    using namespace PropertyBenchData;
    const std::string folder = MakeBenchFolder();
    if (folder.empty() || !gFileSystem.MountDirectory(kMount, folder.c_str()))
    {
        state.SkipWithError("cannot mount a temporary folder");
        return;
    }
    CPropertyList& list = BenchList();
    const int linesPerObject = list.GetCount();
    std::vector<BenchObject> objects(kObjects);
    for (int i = 0; i < kObjects; ++i)
        FillObject(objects[i], i);
    std::vector<BenchObject> loaded(kObjects);
    for (BenchObject& object : loaded)
        std::memset(&object, 0, sizeof(object));

    double writeSeconds = 0.0;
    double readSeconds = 0.0;
    int64_t lines = 0;
    for (auto _ : state)
    {
        // The write time covers opening and closing the file as well as the lines themselves.
        auto start = std::chrono::steady_clock::now();
        COutputFile out;
        if (!out.Open("objects", false, "txt", kMount))
        {
            state.SkipWithError("cannot write the text");
            break;
        }
        std::string scratch;
        for (const BenchObject& object : objects)
        {
            list.WriteVariables(&object, out, nullptr, nullptr, &scratch);
            // 14 is the length of the marker with its newline. The marker lines are not included
            // in the line count.
            out.Write("end-variables\n", 14);
        }
        // Closed before the clock is read and before the same file is opened for reading.
        out.Close();
        auto middle = std::chrono::steady_clock::now();

        CInputFile in;
        if (!in.Open("objects", false, "txt", kMount))
        {
            state.SkipWithError("cannot read the text");
            break;
        }
        // Objects are read back in the order they were written, which lets the check below compare
        // equal indexes.
        for (BenchObject& object : loaded)
            list.ReadVariables(&object, in);
        in.Close();
        auto end = std::chrono::steady_clock::now();

        writeSeconds += std::chrono::duration<double>(middle - start).count();
        readSeconds += std::chrono::duration<double>(end - middle).count();
        lines += static_cast<int64_t>(kObjects) * linesPerObject;
    }
    // No lines are counted if the first open failed, and the divisions below would then be by
    // zero.
    if (lines > 0)
    {
        state.counters["write_ns_per_line"] = writeSeconds * 1e9 / static_cast<double>(lines);
        state.counters["read_ns_per_line"] = readSeconds * 1e9 / static_cast<double>(lines);
        // Compares the integers and the last text of the final object only. A mismatch shows as 0
        // in the counter and does not stop the run.
        state.counters["round_trip_ok"] =
            std::memcmp(loaded[kObjects - 1].ints, objects[kObjects - 1].ints, sizeof(objects[0].ints)) ==
                        0 &&
                    std::strcmp(loaded[kObjects - 1].texts[2], objects[kObjects - 1].texts[2]) == 0
                ? 1
                : 0;
    }
    // Both vectors hold their own texts, so each needs its own pass.
    for (BenchObject& object : objects)
        FreeObject(object);
    for (BenchObject& object : loaded)
        FreeObject(object);
    gFileSystem.UnmountDirectory(kMount);
    fs::remove_all(folder);
}
BENCHMARK(BM_VariablesTextRoundTrip)->Unit(benchmark::kMillisecond);

static void BM_FindProperty(benchmark::State& state)
{
    using namespace PropertyBenchData;
    constexpr int kLists = 6;
    constexpr int kDescriptors = 30;
    std::vector<std::unique_ptr<CPropertyList>> chain;
    char name[64];
    for (int l = 0; l < kLists; ++l)
    {
        auto list = std::make_unique<CPropertyList>();
        // The parent is a raw pointer to the previous list. The lists live on the heap, so it
        // stays valid while the vector grows.
        if (!chain.empty())
            list->SetParent(chain.back().get());
        for (int d = 0; d < kDescriptors; ++d)
        {
            std::snprintf(name, sizeof(name), "Class%d_variable_number_%d", l, d);
            // The highest offset is 29 * 4 = 116, well inside the 256-byte object used below.
            list->Append(new CIntProperty(name))->Place(d * 4);
        }
        chain.push_back(std::move(list));
    }
    // Yields "Class5_variable_number_29", the last descriptor of the last list.
    std::snprintf(name, sizeof(name), "Class%d_variable_number_%d", kLists - 1, kDescriptors - 1);
    unsigned char object[256] = {};
    const CPropertyList& deepest = *chain.back();
    for (auto _ : state)
    {
        // Set again on each pass, so that every lookup starts from the same base address.
        void* base = object;
        benchmark::DoNotOptimize(deepest.FindProperty(name, base));
        benchmark::DoNotOptimize(base);
    }
}
BENCHMARK(BM_FindProperty);
