// Animation mixers at work. BM_MixerEvaluate: one evaluation of 60 bones, 3 nodes and 4 clip
// channels of 100-key curves (target: under 30 µs), against sampling the same 4 clips over
// the same bones with the palette written. BM_AnimatedFrame: 200 objects of 2,000 software-
// skinned vertices, one Animate each (target: under 10 ms a frame), against posing and
// skinning the same objects directly. BM_MixerSaveLoad: 100 mixers of 4 nodes and 6
// channels saved and loaded through a memory chunk file (target: under 5 ms), against the
// same chunks written and read bare.
#include "core/GameTime.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/animation/AnimationNode.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/NodeHierarchy.h"
#include "platform/RecordingRenderDevice.h"
#include "render/AnimationBuffer.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/MeshMaterial.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Node, parent and palette indices are all narrowed to uint8_t and influences keep the bone in
// eight bits, so this count has to stay within a byte.
constexpr int32_t kBones = 60;
// Key times are divided by kKeys - 1, so at least two keys are needed.
constexpr int32_t kKeys = 100;
// MakeAnimatedObject starts slots 0 to 3 by number, so lowering this below 4 leaves some of its
// channels without a slot.
constexpr int32_t kClips = 4;

// "b" and the number, or the prefix given.
std::string NumberedName(const char* prefix, int32_t n)
{
    char text[32];
    // snprintf cuts a name that would pass 31 characters instead of writing beyond the buffer.
    std::snprintf(text, sizeof(text), "%s%d", prefix, int(n));
    return text;
}

// A template whose skeleton is a chain of kBones skinning bones "b0".."b59", its vertices
// spread over the bones two influences each, with kClips looped slots of clips whose
// curves hold kKeys rotation and kKeys position keys.
struct AnimationBenchTemplate
{
    explicit AnimationBenchTemplate(int32_t vertexCount)
    {
        meshTemplate = std::make_unique<CMeshTemplate>(1, "animbench", nullptr);
        meshTemplate->Optimizable_hierarchy = 4;
        CMeshGeometry& g = *meshTemplate->GetMeshData();
        g.AllocateVertices(vertexCount, false);
        // Rows of 50 vertices, 0.1 apart in y; the integer division picks the row, so vertex 123
        // lies at x = 23, y = 0.2.
        for (int32_t v = 0; v < vertexCount; ++v)
            g.GetVertices()[v] = {float(v % 50), float(v / 50) * 0.1f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f};
        // The division drops a remainder: 2,000 vertices give 666 triangles, and the last two
        // vertices belong to no triangle but still get influences below. Indices are 16-bit, which
        // bounds the vertex count.
        const int32_t triangleCount = vertexCount / 3;
        auto triangles = std::make_unique<uint16_t[]>(size_t(triangleCount) * 3);
        for (int32_t i = 0; i < triangleCount * 3; ++i)
            triangles[i] = uint16_t(i);
        g.SetTriangles(triangleCount, std::move(triangles), nullptr);
        auto* material = new CMeshMaterial("animbench");
        material->endTriangle = triangleCount;
        g.SetMaterials(material);
        auto nodes = std::make_unique<CMeshNode[]>(kBones);
        for (int32_t i = 0; i < kBones; ++i)
        {
            nodes[i].SetName(NumberedName("b", i).c_str());
            nodes[i].nodeIndex = uint8_t(i);
            nodes[i].parentIndex = i == 0 ? CMeshNode::kNoParent : uint8_t(i - 1);
            nodes[i].childCount = i + 1 < kBones ? 1 : 0;
            // Row 3 holds the translation. Each bone sits 0.1 above its parent, which puts b59 at
            // 5.9 in the rest pose.
            nodes[i].localMatrix.m[3][1] = i == 0 ? 0.0f : 0.1f;
            // The rest pose is derived from the local matrix, so the offset has to be set before
            // this.
            nodes[i].restPose = DecomposeMatrix(nodes[i].localMatrix);
            nodes[i].typeBits = MESH_NODE_SKIN_BONE;
            nodes[i].paletteIndex = uint8_t(i);
        }
        g.SetNodes(kBones, std::move(nodes));
        auto influences = std::make_unique<uint32_t[]>(size_t(vertexCount) * 2);
        auto spans = std::make_unique<uint32_t[]>(size_t(vertexCount));
        for (int32_t v = 0; v < vertexCount; ++v)
        {
            const uint32_t bone = uint32_t(v % kBones);
            // An influence packs a 24-bit weight above an 8-bit bone index. The two weights,
            // 8388607 and 8388608, add up to 16777215, the largest 24-bit value. The second bone
            // wraps round: vertex 59 is shared by bones 59 and 0.
            influences[size_t(v) * 2] = (8388607u << 8) | bone;
            influences[size_t(v) * 2 + 1] = (8388608u << 8) | ((bone + 1) % kBones);
            // A span holds the first influence in its low 24 bits and the count in the top byte;
            // vertex 10 starts at influence 20 and has 2.
            spans[size_t(v)] = uint32_t(v * 2) | (2u << 24);
        }
        g.SetInfluences(vertexCount * 2, std::move(influences), std::move(spans), kBones);

        for (int32_t c = 0; c < kClips; ++c)
        {
            auto clip = std::make_unique<CAnimationClip>();
            clip->Clear();
            clip->length = 2.0f;
            for (int32_t b = 0; b < kBones; ++b)
            {
                // Curves carry the same names as the skeleton's nodes, in the same order.
                CAnimationCurve curve;
                curve.SetName(NumberedName("b", b).c_str());
                curve.rotationKeyCount = kKeys;
                curve.positionKeyCount = kKeys;
                clip->curves.push_back(curve);
                // Keys lie in one array, 100 rotation keys and then 100 position keys per bone, so
                // bone b's block starts at key 200 * b. Dividing by kKeys - 1 puts the last key
                // exactly at 2.0, the clip length. Adding c to the first angle makes the clips
                // differ.
                for (int32_t k = 0; k < kKeys; ++k)
                    clip->keys.push_back(
                        {2.0f * float(k) / (kKeys - 1), float(k + c), float(b), float(k) * 0.5f});
                // The position keys repeat the node's own rest offset at every time, so playing a
                // clip turns the bones without stretching the chain.
                for (int32_t k = 0; k < kKeys; ++k)
                    clip->keys.push_back({2.0f * float(k) / (kKeys - 1), 0.0f, b == 0 ? 0.0f : 0.1f, 0.0f});
            }
            auto* slot = new CAnimationSlot(int16_t(c));
            slot->SetName(NumberedName("clip", c).c_str());
            // The slot is handed a plain pointer while the clips vector keeps ownership. Moving
            // the unique_ptr into the vector afterwards leaves the clip at the same address.
            slot->SetClip(clip.get(), false);
            slot->time = 2.0f;
            meshTemplate->GetAnimationSlots().Append(slot);
            clips.push_back(std::move(clip));
        }
    }

    // Members are destroyed in reverse order, which would free the clips before the template whose
    // slots were given pointers to them. Clearing the slots and dropping the template here makes
    // both go while the clips and the registry still exist.
    ~AnimationBenchTemplate()
    {
        meshTemplate->ClearAnimationSlots();
        meshTemplate.reset();
    }

    // Declared first, so it is constructed before the template and the clips and outlives both.
    CAnimationManager registry;
    std::unique_ptr<CMeshTemplate> meshTemplate;
    std::vector<std::unique_ptr<CAnimationClip>> clips;
};

// An animated object of the template: nodes "upper" (b20) and "lower" (b40) under "root",
// two channels on the root and one on each node (more for the save benchmark).
std::unique_ptr<CMeshObject> MakeAnimatedObject(CMeshTemplate& meshTemplate, int32_t extraChannels = 0)
{
    auto object = std::make_unique<CMeshObject>();
    object->MakeDefaultName(&meshTemplate);
    // The order matters: "lower" names "upper" as its parent, which makes the tree root, upper,
    // lower.
    object->AddAnimationNode("upper", "b20", "root");
    object->AddAnimationNode("lower", "b40", "upper");
    object->StartAnimation(0, "root", CGameTime::ZERO, ANIM_LOOPED, 1.0f, 0.0f, 0.0f, 1.0f, 0, 0.0f);
    // ANIM_KEEP_OTHERS lets this channel join the one just started on the root, so that both are
    // there to be blended.
    object->StartAnimation(1, "root", CGameTime::ZERO, ANIM_LOOPED | ANIM_KEEP_OTHERS, 0.5f, 0.0f, 0.0f, 1.0f,
                           0, 0.0f);
    object->StartAnimation(2, "upper", CGameTime::ZERO, ANIM_LOOPED, 0.7f, 0.0f, 0.0f, 1.0f, 0, 0.0f);
    object->StartAnimation(3, "lower", CGameTime::ZERO, ANIM_LOOPED, 1.0f, 0.0f, 0.0f, 1.0f, 0, 0.0f);
    // The extra channels go round the slots: two extras start slots 0 and 1 on "upper", bringing
    // the object to six channels.
    for (int32_t i = 0; i < extraChannels; ++i)
        object->StartAnimation(i % kClips, "upper", CGameTime::ZERO, ANIM_LOOPED | ANIM_KEEP_OTHERS, 0.3f,
                               0.0f, 0.0f, 1.0f, 0, 0.0f);
    object->flagByte1 |= OBJFLAG1_ANIMATING;
    return object;
}

void BM_MixerEvaluate(benchmark::State& state)
{
    AnimationBenchTemplate bench(300);
    std::unique_ptr<CMeshObject> object = MakeAnimatedObject(*bench.meshTemplate);
    CAnimationMixer* mixer = object->GetAnimationMixer();
    double seconds = 0.0;
    for (auto _ : state)
    {
        gFrameTextureStats.BeginFrame();
        // A step of 16 ms carries the mixer through the 2-second clips in 125 iterations, so the
        // samples spread over the keys instead of hitting one spot.
        seconds += 0.016;
        mixer->SetTime(CGameTime(seconds));
        benchmark::DoNotOptimize(mixer->Evaluate(0, nullptr));
    }
    // The object goes while the template it was made from is still alive.
    object.reset();
}
BENCHMARK(BM_MixerEvaluate)->Unit(benchmark::kMicrosecond);

// The baseline: the same four clips sampled over the same bones, palette written.
void BM_MixerEvaluateBaseline(benchmark::State& state)
{
    AnimationBenchTemplate bench(300);
    const CMeshGeometry& g = *bench.meshTemplate->GetMeshData();
    CNodeHierarchy pose(g.GetNodeCount(), 0, 0, g.GetPaletteSize());
    float seconds = 0.0f;
    for (auto _ : state)
    {
        seconds += 0.016f;
        // All four clips are posed into the same palette, one after another, with no blending. The
        // subtraction wraps the time into the clip's 2 seconds: at 5.0 it takes off 4.0 and
        // samples at 1.0.
        for (const auto& clip : bench.clips)
            g.PoseNodesFromAnimation(pose.GetPalette(), clip.get(),
                                     seconds - 2.0f * float(int(seconds / 2.0f)));
        benchmark::DoNotOptimize(pose.GetPalette());
    }
}
BENCHMARK(BM_MixerEvaluateBaseline)->Unit(benchmark::kMicrosecond);

constexpr int32_t kFrameObjects = 200;
constexpr int32_t kFrameVertices = 2000;

// The engine core on a discarding device with an animation buffer for every object.
struct AnimationBufferBench
{
    AnimationBufferBench()
    {
        auto device = std::make_unique<platform::RecordingRenderDevice>(64, 64);
        device->SetRecording(false);
        InitEngineCoreWithDevice(std::move(device));
        // The pointer is read after the core is initialised, so whatever is current at that point
        // is what the destructor puts back.
        saved = gAnimationBuffer;
        buffer = std::make_unique<CAnimationBuffer>(kFrameObjects * kFrameVertices + 1024);
        gAnimationBuffer = buffer.get();
    }
    // The buffer goes before the core that holds its device buffer.
    ~AnimationBufferBench()
    {
        // The global is restored before the buffer is freed, so it never points at a destroyed
        // buffer.
        gAnimationBuffer = saved;
        buffer.reset();
        CloseEngineCore();
    }

    std::unique_ptr<CAnimationBuffer> buffer;
    CAnimationBuffer* saved = nullptr;
};

void BM_AnimatedFrame(benchmark::State& state)
{
    // The inner scope ends before this object does, so the meshes and their template are gone
    // before the engine core is closed.
    AnimationBufferBench core;
    {
        AnimationBenchTemplate bench(kFrameVertices);
        std::vector<std::unique_ptr<CMeshObject>> objects;
        for (int32_t i = 0; i < kFrameObjects; ++i)
            objects.push_back(MakeAnimatedObject(*bench.meshTemplate));
        double seconds = 0.0;
        for (auto _ : state)
        {
            gFrameTextureStats.BeginFrame();
            // The buffer has room for one frame's 400,000 vertices plus 1,024, so it has to be
            // rewound before the objects of the next frame write into it.
            core.buffer->ResetFrame();
            seconds += 0.016;
            for (const auto& object : objects)
                object->AnimateAt(CGameTime(seconds), true);
            benchmark::DoNotOptimize(core.buffer->GetWritePosition());
        }
        objects.clear();
    }
}
BENCHMARK(BM_AnimatedFrame)->Unit(benchmark::kMillisecond);

// The baseline: each object's pose sampled from one clip and its vertices skinned into a
// buffer of the same size, without mixers.
void BM_AnimatedFrameBaseline(benchmark::State& state)
{
    AnimationBenchTemplate bench(kFrameVertices);
    const CMeshGeometry& g = *bench.meshTemplate->GetMeshData();
    CNodeHierarchy pose(g.GetNodeCount(), 0, 0, g.GetPaletteSize());
    std::vector<CMeshGeometryVertex> out(size_t(kFrameObjects) * kFrameVertices);
    float seconds = 0.0f;
    for (auto _ : state)
    {
        seconds += 0.016f;
        for (int32_t i = 0; i < kFrameObjects; ++i)
        {
            // Every object takes the same pose, clip 0 at 1.0 second. That time falls midway
            // between keys 49 and 50 (0.990 and 1.010), so the curves have to interpolate.
            g.PoseNodesFromAnimation(pose.GetPalette(), bench.clips[0].get(), 1.0f);
            // Each object writes its own slice of the output, object 3 from vertex 6,000 on, and
            // the source vertices are only read.
            g.SkinVertices(&out[size_t(i) * kFrameVertices], g.GetVertices(), pose.GetPalette());
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_AnimatedFrameBaseline)->Unit(benchmark::kMillisecond);

constexpr int32_t kSavedMixers = 100;

struct SaveBench
{
    // Thirty vertices are enough, as only the mixers are saved and nothing is skinned.
    SaveBench() : bench(30)
    {
        for (int32_t i = 0; i < kSavedMixers; ++i)
        {
            // Two extra channels and the "arm" node bring each mixer to the six channels and four
            // nodes being measured.
            objects.push_back(MakeAnimatedObject(*bench.meshTemplate, 2));
            objects.back()->AddAnimationNode("arm", "b50", "lower");
        }
    }
    ~SaveBench()
    {
        // The global saver is closed and its load state released before the objects that were
        // loaded through it are destroyed.
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        objects.clear();
    }

    AnimationBenchTemplate bench;
    std::vector<std::unique_ptr<CMeshObject>> objects;
};

void BM_MixerSaveLoad(benchmark::State& state)
{
    SaveBench save;
    std::vector<uint8_t> bytes;
    for (auto _ : state)
    {
        // The buffer is emptied in every iteration, so it holds one save of the 100 mixers and the
        // byte counter reports the size of a single save.
        bytes.clear();
        gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes);
        // Serialize serves both directions: the mode the saver was opened in decides whether it
        // writes or reads.
        for (const auto& object : save.objects)
            object->GetAnimationMixer()->Serialize();
        gChunkSaver.Close();
        gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes);
        // The mixers are read in the order they were written, since the chunks follow one another
        // in the buffer without naming their object. Each loads back into the mixer that saved it,
        // so the next iteration saves what this one loaded.
        for (const auto& object : save.objects)
        {
            object->GetAnimationMixer()->Serialize();
            object->GetAnimationMixer()->RelinkAfterLoad();
        }
        gChunkSaver.Close();
        // The load state is released only after the last mixer has been relinked.
        gChunkSaver.ReleaseLoadState();
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_MixerSaveLoad)->Unit(benchmark::kMillisecond);

// The baseline: the same chunks (tags and sizes) written and read bare.
void BM_MixerSaveLoadBaseline(benchmark::State& state)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
    {
        // A real save supplies the chunks. The scope then destroys the objects, so the timed loop
        // handles nothing but the copied tags and payloads.
        SaveBench save;
        std::vector<uint8_t> bytes;
        gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes);
        for (const auto& object : save.objects)
            object->GetAnimationMixer()->Serialize();
        gChunkSaver.Close();
        // Each chunk is a 4-byte tag, a 4-byte payload size and the payload, so a payload of 12
        // bytes puts the next chunk 20 bytes on. The loop ends when no full header is left.
        for (size_t at = 0; at + 8 <= bytes.size();)
        {
            int32_t size = 0;
            // The size is copied out because a chunk can start at an offset that is not aligned
            // for an int32_t.
            std::memcpy(&size, &bytes[at + 4], 4);
            chunks.emplace_back(
                std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 4),
                std::vector<uint8_t>(bytes.begin() + long(at) + 8, bytes.begin() + long(at) + 8 + size));
            at += 8 + size_t(size);
        }
    }
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> scratch(256);
    for (auto _ : state)
    {
        bytes.clear();
        gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes);
        for (auto& [tag, payload] : chunks)
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, tag.c_str(), int32_t(payload.size()), payload.data());
        gChunkSaver.Close();
        gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes);
        // Reading asks for the tags in the order they were written, each payload overwriting the
        // last in the scratch buffer.
        for (auto& [tag, payload] : chunks)
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, tag.c_str(), int32_t(scratch.size()), scratch.data());
        gChunkSaver.Close();
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_MixerSaveLoadBaseline)->Unit(benchmark::kMillisecond);
} // namespace
