// Writes the seed corpora of the fuzz targets.
#include "fuzz/SeedWriter.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponActions.h"
#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "cutscene/CutsceneActionCameraFrame.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "cutscene/DialogManager.h"
#include "effects/BillboardContainerObject.h"
#include "effects/ParticleEmitter.h"
#include "files/CategoryTable.h"
#include "files/ChunkSaver.h"
#include "files/EnvironmentMaterialManager.h"
#include "files/Feel.h"
#include "files/FeelManager.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/Savegame.h"
#include "files/StreamFiles.h"
#include "files/ZapDrive.h"
#include "fuzz/CharacterChunksFuzz.h"
#include "fuzz/FencePipesChunksFuzz.h"
#include "fuzz/FlareCameraSphereFuzz.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/KillLeanChunksFuzz.h"
#include "fuzz/LadderRollChunksFuzz.h"
#include "fuzz/LightmapDustChunksFuzz.h"
#include "fuzz/MovementKindChunksFuzz.h"
#include "fuzz/ParticleEmitterFuzz.h"
#include "fuzz/ReplayJumper.h"
#include "fuzz/VehicleChunksFuzz.h"
#include "fuzz/VehicleDriveChunksFuzz.h"
#include "fuzz/VisFileFuzz.h"
#include "fuzz/WallPlaceChunksFuzz.h"
#include "fuzz/WeaponChunksFuzz.h"
#include "fuzz/WorldObjectChunksFuzz.h"
#include "game/Game.h"
#include "game/GameControl.h"
#include "game/KeyBindings.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/ItemObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/WeaponModuleObject.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshNode.h"
#include "render/MeshMaterial.h"
#include "render/TextureImage.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/Camera.h"
#include "scene/GroupTemplate.h"
#include "scene/MovementModes.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/SceneLoader.h"
#include "scene/TemplateFile.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "script/LuaSystem.h"
#include "script/SavedScriptState.h"
#include "ski/SkiDataContainer.h"
#include "ski/SkiReplay.h"
#include "tests/TestJpeg.h"
#include "tests/mesh/geometry/MeshGeometrySamples.h"
#include "tests/mesh/xsi/XSITestScenes.h"
#include "tests/sound/SoundTestFiles.h"
#include "tests/world/AIMapSamples.h"
#include "tests/world/FreeSpaceMapSamples.h"
#include "tools/LightmapFarmMessages.h"
#include "world/CollisionBody.h"
#include "world/CollisionShape.h"
#include "world/FreeSpaceMap.h"
#include "world/LightmapsPak.h"
#include "world/ModelCollisionBody.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"
#include "world/TerrainTileTemplate.h"

#include <lua.hpp>

#include <minizip/zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <tuple>

namespace fuzz
{
void SeedSet::AddWithTruncations(const std::string& name, const Bytes& bytes)
{
    Add(name, bytes);
    if (bytes.size() > 1)
    {
        Add(name + ".half",
            Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
        Add(name + ".cut", Bytes(bytes.begin(), bytes.end() - 1));
    }
}

Bytes ReadWholeFile(const std::string& path)
{
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    uint8_t block[4096];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) != 0)
        bytes.insert(bytes.end(), block, block + n);
    std::fclose(file);
    return bytes;
}

namespace
{
// A ZIP archive written with the library the engine packs its archives with.
Bytes MakeZip(const std::vector<std::pair<std::string, std::string>>& members, int level)
{
    const std::string path = TempDir() + "/seed.zip";
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, text] : members)
    {
        zip_fileinfo info{};
        zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                            level == 0 ? 0 : Z_DEFLATED, level);
        zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    Bytes bytes = ReadWholeFile(path);
    std::remove(path.c_str());
    return bytes;
}

void ZipSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("stored.zip", MakeZip({{"a.txt", "alpha"}, {"dir/b.txt", "bravo bravo"}}, 0));
    seeds.AddWithTruncations("deflated.zip",
                             MakeZip({{"scripts/global.lua", std::string(300, 'x')}, {"empty.txt", ""}}, 9));
    // Empty members and folders open as streams the target owns and deletes; an archive
    // without members mounts.
    seeds.Add("empty-members.zip", MakeZip({{"dir/", ""}, {"dir/empty.txt", ""}, {"empty.lua", ""}}, 0));
    seeds.AddWithTruncations("no-members.zip", MakeZip({}, 0));
}

// A chunk file written by the chunk writer, behind the reading program the chunk target runs
// (pairs of operation and tag index; the same order the file was written in).
// The chunks of an emitter that has spawned, running and stopped.
void ParticleEmitterSeeds(SeedSet& seeds)
{
    ParticleTemplateResolver resolver;
    const IChunkObjectResolver* installed = ChunkSaver::GetObjectResolver();
    ChunkSaver::SetObjectResolver(&resolver);
    for (bool running : {true, false})
    {
        CParticleEmitter emitter;
        emitter.Start(CGameTime(10.0), &resolver.particles, nullptr);
        emitter.StartSpawning(CGameTime(10.0));
        emitter.SetTime(CGameTime(13.0));
        emitter.Spawn(Matrix::IDENTITY);
        if (!running)
            emitter.StopSpawning();
        Bytes file;
        ChunkSaver saver;
        saver.OpenMemory(ChunkSaver::MODE_WRITE, file);
        emitter.SerializeWith(saver);
        saver.Close();
        seeds.AddWithTruncations(running ? "running.chunks" : "stopped.chunks", file);
    }
    ChunkSaver::SetObjectResolver(installed);
}

// A visualisation of every element kind as the library writes it, and one without elements.
void VisFileSeeds(SeedSet& seeds)
{
    QuietVisSoundEngine quiet;
    SetObjectSoundEngine(&quiet);
    for (bool empty : {false, true})
    {
        CEfx3DElementList elements = empty ? CEfx3DElementList() : MakeVisSeedElements();
        Bytes file;
        ChunkSaver saver;
        saver.OpenMemory(ChunkSaver::MODE_WRITE, file);
        CEfx3DVisualizationLibrary::SerializeVisualization(saver, elements);
        saver.Close();
        seeds.AddWithTruncations(empty ? "empty.vis" : "every-kind.vis", file);
    }
    SetObjectSoundEngine(nullptr);
}

void ChunkSeeds(SeedSet& seeds)
{
    std::vector<uint8_t> file;
    ChunkSaver saver;
    saver.OpenMemory(ChunkSaver::MODE_WRITE, file);
    saver.BeginChunk("ROOT");
    char name[32] = "hill";
    saver.SerializeString("name", name);
    float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ChunkFloatArray array{values, 8};
    saver.SerializeFloatArray("vals", array);
    saver.BeginChunk("list");
    saver.BeginChunk("elem");
    uint8_t raw[2] = {7, 9};
    saver.Process(ChunkSaver::OP_WHOLE, "data", 2, raw);
    saver.EndChunk("elem");
    saver.EndChunk("list");
    CBaseObject* none = nullptr;
    saver.SerializeObjectRef("objs", &none);
    char text[] = "some text";
    char* heap = text;
    saver.Process(ChunkSaver::OP_WHOLE, "text", static_cast<int32_t>(sizeof text), heap);
    char16_t wide[] = u"wide";
    saver.SerializeWideStringBuffer("wide", wide);
    saver.EndChunk("ROOT");
    saver.Close();
    const Bytes program = {0, 0, 3, 1, 7, 5, 0, 3, 0, 4, 11, 2, 1, 0, 1, 0, 8, 6, 4, 8, 5, 9, 1, 0};
    Bytes seed;
    seed.push_back(static_cast<uint8_t>(program.size() / 2));
    seed.insert(seed.end(), program.begin(), program.end());
    seed.insert(seed.end(), file.begin(), file.end());
    seeds.AddWithTruncations("nested.chunks", seed);
}

// A small picture with a gradient, so run-length rows and compression see varied pixels.
bool MakePicture(CTextureImage& image, int32_t width, int32_t height, int32_t bits)
{
    if (!image.Create(width, height, bits, true))
        return false;
    uint8_t* pixels = image.GetData();
    const int32_t bytes = width * height * bits / 8;
    for (int32_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<uint8_t>((i * 7) / 3);
    return true;
}

// Containers' "BlCt" chunks as the container writes them: several packs with their boxes,
// and a single pack without.
void BillboardContainerSeeds(SeedSet& seeds)
{
    const struct
    {
        const char* name;
        int32_t count;
    } kinds[] = {{"packs.blct", 4}, {"single.blct", 1}};
    for (const auto& kind : kinds)
    {
        CBillboardContainerObject container;
        for (int32_t i = 0; i < kind.count; ++i)
        {
            BillboardStub& stub = container.AddStub();
            stub.matrix.m[3][0] = float(i * 3);
            stub.matrix.m[3][2] = float(i);
            stub.system.Size = 1.0f + float(i);
            stub.system.Flare_animation_mode = i % 3;
            CTextProperty::AssignText(stub.system.Texture_file, i % 2 ? "smoke.tga" : "spark.tga");
        }
        container.BuildPacks();
        container.ComputeBounds();
        std::vector<uint8_t> file;
        ChunkSaver saver;
        saver.OpenMemory(ChunkSaver::MODE_WRITE, file);
        container.SerializeExtraData(saver);
        saver.Close();
        seeds.AddWithTruncations(kind.name, file);
    }
}

void TgaSeeds(SeedSet& seeds)
{
    const struct
    {
        const char* name;
        int32_t bits;
        bool runLength;
    } kinds[] = {{"grey8.tga", 8, false},
                 {"rgb24.tga", 24, false},
                 {"rgba32.tga", 32, false},
                 {"rle24.tga", 24, true},
                 {"rle32.tga", 32, true}};
    for (const auto& kind : kinds)
    {
        CTextureImage image;
        const std::string path = TempDir() + "/seed.tga";
        if (MakePicture(image, 6, 5, kind.bits) && image.SaveTGA(path.c_str(), kind.runLength))
            seeds.AddWithTruncations(kind.name, ReadWholeFile(path));
        std::remove(path.c_str());
    }
}

void CompressedTextureSeeds(SeedSet& seeds)
{
    for (int32_t bits : {24, 32})
    {
        for (bool compress : {false, true})
        {
            CTextureImage image;
            const std::string path = TempDir() + "/seed.texture";
            if (!MakePicture(image, 8, 8, bits) || (compress && !image.Compress()) ||
                !image.SaveTextureFile(path.c_str()))
                continue;
            seeds.AddWithTruncations(std::string(compress ? "dxt" : "raw") + std::to_string(bits) +
                                         ".texture",
                                     ReadWholeFile(path));
            std::remove(path.c_str());
        }
    }
}

// A small JPEG picture of varied pixels, encoded with the library the engine decodes with.
Bytes EncodeJpeg(int components, bool progressive)
{
    const int width = 9;
    const int height = 7;
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * components));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 13);
    return EncodeTestJpeg(pixels, width, height, components, progressive);
}

void JpegSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("grey.jpg", EncodeJpeg(1, false));
    seeds.AddWithTruncations("rgb.jpg", EncodeJpeg(3, false));
    seeds.AddWithTruncations("progressive.jpg", EncodeJpeg(3, true));
}

// A ZAP archive written by the engine's archive writer from files of a mounted folder.
Bytes MakeZap(const std::vector<std::tuple<std::string, std::string, bool>>& members)
{
    // A folder of its own: the temporary folder itself may already be mounted, and mounts
    // must not overlap.
    std::string pattern = std::filesystem::path(TempDir()).parent_path().string() + "/zapsource.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    const std::filesystem::path source = pattern;
    gFileSystem.MountDirectory("zapseed", source.c_str());
    const std::string archive = TempDir() + "/seed.zap";
    CUsedFileSet set(CIString(archive.c_str()), CIString("zapseed"), false);
    for (const auto& [key, text, compress] : members)
    {
        std::string relative = key;
        for (char& c : relative)
            c = c == '\\' ? '/' : c;
        const std::filesystem::path file = source / relative;
        std::filesystem::create_directories(file.parent_path());
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out != nullptr)
        {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        UsedFile used;
        used.key = CIString(key.c_str());
        used.compress = compress ? 1 : 0;
        set.files[used.key] = used;
    }
    Bytes bytes;
    if (WriteZapArchive(set))
        bytes = ReadWholeFile(archive);
    gFileSystem.UnmountDirectory("zapseed");
    std::filesystem::remove_all(source);
    std::remove(archive.c_str());
    return bytes;
}

void ZapSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("mixed.zap", MakeZap({{"Feel\\a.feel", std::string(200, 'a'), true},
                                                   {"b.txt", "bravo", false},
                                                   {"x\\y\\z.dat", "deep", true},
                                                   {"empty.txt", "", false}}));
}

// The registry's groups as the settings writer stores them.
void SettingsSeeds(SeedSet& seeds)
{
    InitSettings();
    if (gEngineGlobals.FeelManager->SaveSettings("seed", FEEL_SCOPE_USER))
        seeds.AddWithTruncations("user.feel", ReadWholeFile(TempDir() + "/seed.feel"));
    std::remove((TempDir() + "/seed.feel").c_str());
}

// UTF-16 little-endian bytes of a text, after a byte-order mark when asked.
Bytes Utf16Bytes(const std::u16string& text, bool mark)
{
    Bytes bytes;
    if (mark)
        bytes = {0xFF, 0xFE};
    for (char16_t c : text)
    {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// Text tables have no writer: UTF-16 little-endian lines, with and without a byte-order mark,
// CR LF and LF endings.
void GameStringSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations(
        "crlf.gamestr",
        Utf16Bytes(u"TITLE\r\nSkoki narciarskie\r\nPRESS_ENTER\r\nEnter: jump, Esc: quit\r\n", true));
    seeds.AddWithTruncations("lf.gamestr", Utf16Bytes(u"K1\nv\u00f6lu\u00e9\nK2\n\nK3\n\u4e2d\u6587", false));
}

// Speech tables and lists have no writer in the engine: a table (UTF-16 with its mark) of
// texts and samples, a category table of patterns, and a narrow list of three quoted texts.
void SpeechListSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("table.txt", Utf16Bytes(u"\"Halt! Who goes there?\" guard_01\r\n"
                                                     u"\"Zażółć gęślą\"\tEnemy_xx_hit\r\n"
                                                     u"\"Two\nlines\" hero_02\r\n\r\n\"after\" x\r\n",
                                                     true));
    seeds.Add("categories.txt", Utf16Bytes(u"\"Intro lines\" intro_\r\n\"Other intros\" ?ntro_", true));
    const std::string list = "\"Guard-1\" \"Halt!\" \"guard_01\"\r\n"
                             "\"Enemy\"\t\"Argh\"\t\"Enemy_07_hit\"\n"
                             "\"Hero\" \"Sp\xB9"
                             "dek\" \"hero_02\"\n\n\"Late\" \"x\" \"y\"\n";
    seeds.AddWithTruncations("list.txt", Bytes(list.begin(), list.end()));
}

// A stream file packed by the engine's packer from a text with repeats and noise.
void StreamFileSeeds(SeedSet& seeds)
{
    const std::string source = TempDir() + "/seed.txt";
    const std::string packed = TempDir() + "/seed.cz";
    for (size_t length : {size_t(0), size_t(40), size_t(5000)})
    {
        FILE* out = std::fopen(source.c_str(), "wb");
        if (out == nullptr)
            continue;
        for (size_t i = 0; i < length; ++i)
            std::fputc(i % 7 == 0 ? static_cast<int>((i * 31) & 0xFF) : 'a' + static_cast<int>(i % 5), out);
        std::fclose(out);
        if (CompressToStreamFile(source.c_str(), packed.c_str()) == 0)
            seeds.AddWithTruncations("packed" + std::to_string(length) + ".cz", ReadWholeFile(packed));
    }
    std::remove(source.c_str());
    std::remove(packed.c_str());
}

// Clip caches written by the clip's own cache writer: two named curves with rotation and
// position keys, and the same with an empty clip.
void AnimationCacheSeeds(SeedSet& seeds)
{
    CAnimationManager registry;
    CAnimationClip clip;
    clip.length = 2.5f;
    clip.curves.resize(2);
    clip.curves[0].SetName("Hips");
    clip.curves[0].rotationKeyCount = 2;
    clip.curves[0].positionKeyCount = 1;
    clip.curves[1].SetName("Spine");
    clip.curves[1].rotationKeyCount = 1;
    clip.curves[1].positionKeyCount = 1;
    clip.keys = {{0, 1, 2, 3}, {2.5f, 4, 5, 6}, {0, 7, 8, 9}, {0, 10, 11, 12}, {1, 13, 14, 15}};
    seeds.AddWithTruncations("walk.bin", clip.BuildCacheBytes());
    CAnimationClip empty;
    seeds.Add("empty.bin", empty.BuildCacheBytes());
}

// Mesh caches written by the geometry's cache writer from the mesh tests' sample: a lit quad
// of two materials on a three-node skeleton, placements and a collision box; skinned, with
// one skin bone and influences.
void MeshCacheSeeds(SeedSet& seeds)
{
    gMaterialManager.Clear();
    for (const char* name : {"grass", "ice:wet", "rock"})
        gMaterialManager.AddMaterial(name);
    for (bool skinned : {false, true})
    {
        CMeshGeometry g;
        meshsamples::BuildSampleGeometry(g, skinned);
        const std::string path = TempDir() + "/seed.xbn";
        if (g.WriteXBN(path.c_str()))
            seeds.AddWithTruncations(skinned ? "skinned.xbn" : "static.xbn", ReadWholeFile(path));
        std::remove(path.c_str());
    }
}

// A replay saved by the replay's own writer from a short recorded ride with weights,
// events and a few states.
void ReplayFileSeeds(SeedSet& seeds)
{
    ReplayJumper jumper;
    SkiReplay replay(&jumper, nullptr);
    for (int32_t i = 0; i < 6; ++i)
    {
        jumper.position = CVector3(float(i), -0.5f * float(i), 2.0f);
        jumper.velocity = CVector3(20.0f, -float(i), 0.0f);
        jumper.rotation = CVector3(0.0f, 0.1f * float(i), 0.0f);
        if (i % 2 == 0)
            replay.AddNewAnimWeight("lean", 0.25f * float(i));
        replay.AddNewReplayFrame(0.02f * float(i), i - 2, 1000 * i, -7 * i);
        if (i == 3)
            replay.AddNewEvent(77);
    }
    const std::string ride = replay.SerializeFrames();
    seeds.AddWithTruncations("ride.rpl", Bytes(ride.begin(), ride.end()));
    SkiReplay none(&jumper, nullptr);
    const std::string empty = none.SerializeFrames();
    seeds.Add("empty.rpl", Bytes(empty.begin(), empty.end()));
}

// Cutscenes written by the cutscene's own writer: an empty one, and one with camera keys on
// two tracks (linear, Bezier with speed control), a track switch and a speech line, and
// one with an action of every kind.
void CutsceneFileSeeds(SeedSet& seeds)
{
    const auto written = [](CCutscene& cutscene)
    {
        Bytes bytes;
        ChunkSaver saver;
        if (saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
        {
            cutscene.SerializeFile(saver, false);
            saver.Close();
        }
        return bytes;
    };
    CCutscene empty(true);
    seeds.Add("empty.cutscene", written(empty));

    CCutscene full(true);
    full.SetCameraTrackCount(2);
    for (int32_t i = 0; i < 4; ++i)
    {
        auto key = std::make_unique<CCutsceneActionCameraCtrl>(&full);
        key->StartTime = float(i);
        key->Track = i % 2;
        key->Interpolation = i == 3 ? CCutsceneActionCameraCtrl::kBezier : CCutsceneActionCameraCtrl::kLinear;
        key->Speed_control = i == 3 ? 1 : 0;
        key->Frame.eye = CVector3(float(i) * 10.0f, 5.0f, 0.0f);
        key->Frame.target = CVector3(0.0f, 0.0f, 50.0f);
        key->Frame.fieldOfView = 1.0f;
        for (int32_t k = 0; k < 4; ++k)
            key->PositionSpeedCurve[k].Value = key->TargetSpeedCurve[k].Value = 10.0f;
        full.AddAction(std::move(key));
    }
    auto frame = std::make_unique<CCutsceneActionCameraFrame>(&full);
    frame->StartTime = 1.5f;
    frame->Camera_track_number = 1;
    full.AddAction(std::move(frame));
    auto speech = std::make_unique<CCutsceneActionSpeech>(&full);
    speech->StartTime = 2.0f;
    std::snprintf(speech->ActorName, sizeof(speech->ActorName), "%s", "Anna");
    CTextProperty::AssignText(speech->speech_file, "anna_01.ogg");
    full.AddAction(std::move(speech));
    full.TimelineLength = 4.0f;
    seeds.AddWithTruncations("keys.cutscene", written(full));

    // One action of every kind in its default state, the actor-bound ones naming an actor,
    // so that every kind's own chunks are in the corpus.
    CCutscene kinds(true);
    const char* const* kindNames = GetCutsceneKindNames();
    for (int32_t i = 0; i < kCutsceneKindCount; ++i)
    {
        std::unique_ptr<CCutsceneAction> action(CreateCutsceneAction(kindNames[i], &kinds));
        if (action == nullptr)
            continue;
        action->SetStartTime(0.5f * float(i));
        action->SetActorName("Actor");
        kinds.AddAction(std::move(action));
    }
    seeds.AddWithTruncations("kinds.cutscene", written(kinds));
}

// Ogg Vorbis tones encoded by the library the engine decodes them with (the engine writes
// no Ogg files): mono, stereo and a short stream of more channels than two.
void OggSoundSeeds(SeedSet& seeds)
{
    const struct
    {
        const char* name;
        int channels;
        int rate;
        double seconds;
    } kinds[] = {{"mono.ogg", 1, 22050, 0.1}, {"stereo.ogg", 2, 44100, 0.05}, {"quad.ogg", 4, 8000, 0.05}};
    for (const auto& kind : kinds)
    {
        const std::string ogg = soundtest::OggTone(kind.channels, kind.rate, kind.seconds);
        seeds.AddWithTruncations(kind.name, Bytes(ogg.begin(), ogg.end()));
    }
}

// "aimap.data" written by the AI map's writer: the map tests' map of every record kind, one
// layer without tiles, and an empty map.
void AIMapSeeds(SeedSet& seeds)
{
    CAIMap map;
    aimapsamples::FillEveryKind(map);
    Bytes written;
    map.Write(written);
    seeds.AddWithTruncations("every-kind.data", written);
    CAIMap bare;
    bare.AddLayer(3, 2, 5.0f, -5.0f);
    Bytes one;
    bare.Write(one);
    seeds.Add("bare-layer.data", one);
    CAIMap empty;
    Bytes none;
    empty.Write(none);
    seeds.Add("empty.data", none);
}

// "terrain.data" written by the terrain's own writer: three tiles with cell templates, a
// raised height and a low-detail tile.
void TerrainFileSeeds(SeedSet& seeds)
{
    MountTempDir("terrain");
    CTerrain terrain;
    const int32_t places[3][2] = {{4, 2}, {1, 9}, {63, 63}};
    for (const auto& place : places)
        terrain.CreateTile(place[0], place[1]);
    terrain.GetTile(4, 2)->GetCell(0, 0).SetTemplates(1, 0);
    terrain.GetTile(4, 2)->GetCell(0, 1).SetTemplates(2, 1);
    terrain.GetTile(4, 2)->vertices[33].height = 12.25f;
    terrain.GetTile(1, 9)->GetCell(5, 5).SetTemplates(2, 0);
    terrain.GetTile(1, 9)->lowDetail = true;
    if (terrain.SaveTerrainData("terrain", nullptr, 0))
        seeds.AddWithTruncations("three.data", ReadWholeFile(TempDir() + "/terrain.data"));
    CTerrain empty;
    if (empty.SaveTerrainData("terrain", nullptr, 0))
        seeds.Add("empty.data", ReadWholeFile(TempDir() + "/terrain.data"));
    std::remove((TempDir() + "/terrain.data").c_str());
}

// Lightmap packs: version 3 as the store writes it (two objects, one of them on a second
// page, and a terrain tile of each compression kind), an empty one, and the same records in
// the older forms the reader still takes: 24-byte records (version 0), 28 bytes with the
// page (version 1) and 29 with the kind (version 2).
void LightmapsPakSeeds(SeedSet& seeds)
{
    CLightmapsPak pack;
    const struct
    {
        int32_t objectId, page, tileX, tileZ, width, height;
        uint8_t kind;
        int32_t bytes;
    } entries[] = {{4, 0, -1, -1, 4, 4, 1, 24},
                   {4, 1, -1, -1, 8, 4, 3, 96},
                   {9, 0, -1, -1, 4, 4, 7, 24},
                   {-1, 0, 2, 3, 4, 4, 2, 48},
                   {-1, 0, 63, 0, 4, 4, 3, 48}};
    for (const auto& e : entries)
    {
        LightmapsPakEntry entry;
        entry.objectId = e.objectId;
        entry.pageIndex = e.page;
        entry.tileX = e.tileX;
        entry.tileZ = e.tileZ;
        entry.width = e.width;
        entry.height = e.height;
        entry.compressionKind = e.kind;
        entry.dataSize = e.bytes;
        const Bytes block(static_cast<size_t>(e.bytes), static_cast<uint8_t>(0x40 + e.bytes));
        pack.AddEntry(entry, block.data());
    }
    Bytes current;
    if (pack.Write(current, pack.GetPackedSize()))
        seeds.AddWithTruncations("v3.pak", current);
    Bytes empty = {3, 0, 0, 0, 0, 0, 0, 0};
    seeds.Add("empty.pak", empty);
    // Version v keeps the first 24, 28 or 29 bytes of each 29-byte record.
    for (int32_t version : {0, 1, 2})
    {
        const size_t recordBytes = version == 0 ? 24 : version == 1 ? 28 : 29;
        const size_t count = pack.GetEntries().size();
        Bytes old(current.begin(), current.begin() + 8);
        old[0] = static_cast<uint8_t>(version);
        for (size_t i = 0; i < count; ++i)
        {
            const auto record =
                current.begin() + 8 + static_cast<std::ptrdiff_t>(i * CLightmapsPak::kRecordSize);
            old.insert(old.end(), record, record + static_cast<std::ptrdiff_t>(recordBytes));
        }
        old.insert(old.end(),
                   current.begin() + 8 + static_cast<std::ptrdiff_t>(count * CLightmapsPak::kRecordSize),
                   current.end());
        seeds.Add("v" + std::to_string(version) + ".pak", old);
    }
}

// Character template "animations" sections: one the template writes (a plain slot with a
// sound key, a slot in the old sound form, a two-part slot, runs in the table) and a table
// whose sets end early, which carries no marker before its index list.
void CharacterAnimationsSeeds(SeedSet& seeds)
{
    const std::string section = "  slot\t0\n    Name\tidle\n    Time\t2\n    AnimSounds\n*version 1\n"
                                "*soundKeys 1\n\t*name step\n\t*time 0.5\n\t*firstMat 0\n\t*matCount 0\n"
                                "*soundKeyEnd\n*endblock\n*materials 0\n*endblock\n*sounds 0\n*endblock\n"
                                "*end\n    bb -1 -2 -3 1 2 3\n  end-slot\n"
                                "  slot\t2\n    Name\tWalk\n    Sounds\n*key left 0.25\n*endkey\n*end\n"
                                "  end-slot\n"
                                "  vslot\t3\n    Name\tboth\n    Slot-name\tidle\n    Slot-name-legs\tWalk\n"
                                "  end-slot\nanimation-mappings\n0 2 2 1 -1 -1 -1 3 1 -1 -1 -1 -1 -1 -1 -1 -1\n"
                                "4 2 0 3 0\nend-animations\n";
    const std::string path = TempDir() + "/seed.txt";
    const std::string written = TempDir() + "/seed-written.txt";
    if (FILE* out = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(section.data(), 1, section.size(), out);
        std::fclose(out);
    }
    seeds.AddWithTruncations("early.txt", ReadWholeFile(path));
    {
        CAnimationManager registry;
        CBaseCharacterTemplate item(1, "Seed", nullptr);
        item.SetDefaults();
        CInputFile in;
        if (in.Open(path.c_str(), false))
            item.ReadAnimationsSection(in);
        in.Close();
        ClearPendingClipLoads();
        COutputFile out;
        if (out.Open(written.c_str(), false))
        {
            item.WriteAnimationsSection(out);
            out.Close();
        }
    }
    seeds.AddWithTruncations("written.txt", ReadWholeFile(written));
    std::remove(path.c_str());
    std::remove(written.c_str());
}

// A mesh template's variables as the list writer stores them, ended by "end-variables",
// with its defaults and with every value changed.
void VariablesTextSeeds(SeedSet& seeds)
{
    BuildPropertySchemas();
    auto text = [](const CMeshTemplate& item)
    {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&buffer, &size);
        if (stream == nullptr)
            return Bytes();
        item.GetPropertyList()->WriteVariablesToStream(&item, stream);
        std::fputs("  end-variables\n", stream);
        std::fclose(stream);
        Bytes bytes(buffer, buffer + size);
        std::free(buffer);
        return bytes;
    };
    CMeshTemplate item(1, "Seed", nullptr);
    item.SetDefaults();
    seeds.AddWithTruncations("defaults.txt", text(item));
    CMeshTemplate changed(2, "Changed", nullptr);
    changed.SetDefaults();
    const std::string values =
        "    Type 8\n    Scale 0.25\n    Color 1 2 3 4\n    Animation_sharing_group_id a b \n";
    const std::string path = TempDir() + "/seed.txt";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out != nullptr)
    {
        const Bytes defaults = text(changed);
        std::fwrite(values.data(), 1, values.size(), out);
        std::fwrite(defaults.data(), 1, defaults.size(), out);
        std::fclose(out);
        seeds.Add("changed.txt", ReadWholeFile(path));
        std::remove(path.c_str());
    }
    // A billboard object's text: the embedded system's keys, a built-in shader with its
    // prefixed variables, a prefixed key before its shader line and a refused shader name.
    const std::string billboard = "    Align_marker 1\n"
                                  "    Advanced_shader:Texture 2\n"
                                  "    Advanced_shader #Texture&Light\n"
                                  "    Advanced_shader:Texture spark.tga\n"
                                  "    Size 3.5\n"
                                  "    Blend_function 99\n"
                                  "    Advanced_shader ..\\shaders\\x\n"
                                  "    Flare_animation_sync_id 3\n"
                                  "  end-variables\n";
    seeds.AddWithTruncations("billboard.txt", Bytes(billboard.begin(), billboard.end()));
    // Lens-flare, scene-box and cutscene keys: a flare's element keys, a blend row and a
    // curve outside their names, a marker, a nested scene-set key and an over-long name.
    const std::string flare = "    Flare_Align_marker 1\n"
                              "    Texture_file_3 ring.tga\n"
                              "    Blend_mode_3 4\n"
                              "    Blend_mode_8 42\n"
                              "    Color_5 1 0.5 0.25\n"
                              "    Zero_intensity_radius 300\n"
                              "    Attack_interpolation 9\n"
                              "    s_sceneparamsboxobject_blk1_begin 7\n"
                              "    Dynamic_attack_time 2\n"
                              "    Linear_fog_end 77\n"
                              "    MeshName " +
                              std::string(90, 'm') +
                              "\n"
                              "    Move 9\n"
                              "    Floor_material 40\n"
                              "  end-variables\n";
    seeds.AddWithTruncations("flare_box_move.txt", Bytes(flare.begin(), flare.end()));
}

// dotXSI scenes (the engine reads them and writes none): the text the mesh tests build, a
// cube under both material kinds with an image library, and a model of triangles with UVs.
void DotXsiSeeds(SeedSet& seeds)
{
    using namespace xsitest;
    auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    seeds.AddWithTruncations(
        "cube.xsi",
        bytes(Header() + SceneBlock() +
              Library({Material("Wood", "wood.pic"), Material("Plain"),
                       XSIMaterial("Stone", "Stone_pic", "Texture_Projection")}) +
              Model("MDL-cube", CubeMesh(true, "Stone")) +
              "XSI_ImageLibrary images {\n 1,\n XSI_Image Stone_pic {\n  \"textures/stone.tga\",\n"
              "  XSI_ImageData {\n   { 1 }\n  }\n }\n}\n"));
    Lists lists;
    lists.positions = {0, 1, 2};
    lists.normals = {0, 0, 0};
    lists.uvs = {{0, {0, 1, 2}}};
    seeds.AddWithTruncations("triangle.xsi",
                             bytes(Header("0360txt") + SceneBlock("SECONDS") + Library({Material("Wood")}) +
                                   Model("MDL-tri", Mesh("MSH-tri",
                                                         Shape({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1},
                                                               {{0, "UV0", {0, 0, 1, 0, 0, 1}}}),
                                                         Triangles("c", "Wood", lists)))));
    seeds.Add("smooth.xsi", bytes(Header() + SceneBlock() + Library({Material("Wood")}) +
                                  Model("MDL-cube", CubeMesh(false))));
}

// Ski lists saved by the data store's own writers, behind the byte that picks the list in
// the target: the replay list and players (binary), and hills, sponsors and equipment
// (text) read from small lists and saved again.
void SkiListSeeds(SeedSet& seeds)
{
    MountTempDir("Locals");
    MountTempDir("Scenes");
    const std::string dir = TempDir() + "/";
    auto write = [&](const char* name, const std::string& text)
    {
        FILE* out = std::fopen((dir + name).c_str(), "wb");
        if (out != nullptr)
        {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
    };
    auto take = [&](const char* seed, uint8_t selector, const char* name)
    {
        Bytes bytes = ReadWholeFile(dir + name);
        if (!bytes.empty())
        {
            bytes.insert(bytes.begin(), selector);
            seeds.AddWithTruncations(seed, bytes);
        }
        std::remove((dir + name).c_str());
    };
    {
        SkiDataContainer store{SkiDataContainer::Empty{}};
        write("a.rpl", "x");
        write("b.rpl", "x");
        store.AddEntryToSaveFiles("Locals\\a.rpl");
        store.AddEntryToSaveFiles("Locals\\b.rpl");
        take("replays.list", 0, "autoreplays.list");
        std::remove((dir + "a.rpl").c_str());
        std::remove((dir + "b.rpl").c_str());
        PlayerInfo player;
        player.age = 20;
        player.nationality = 3;
        store.AddEntryToPlayers(0, player, "Adam", "Malysz", false);
        store.AddEntryToPlayersEnd(0, player, "Jan", "Kowalski", true);
        take("players.list", 1, "players.list");
    }
    SkiDataContainer store{SkiDataContainer::Empty{}};
    write("skocznias2.list",
          "Wielka Krokiew;134 120 140 Adam\r\nMalysz;0.5 1.25 -2 0 1e-3 3\r\nzakopane.scn;\r\n"
          "Holmenkollen;\n134 120 144 Someone Else;1 2 3 4 5 6 oslo.scn;");
    if (store.LoadSkocznias() && store.SaveSkocznias())
        take("hills.list", 4, "skocznias2.list");
    write("sponsors.list", "Big Bank;200\r\nSmall Shop;7\r\n");
    if (store.LoadSponsors() && store.SaveSponsors())
        take("sponsors.list", 5, "sponsors.list");
    write("stuff2.list", "Suit A;2 100 1 2\r\nSkis A;1 200 3 4\r\nSuit B;2 300 5 6\r\n");
    if (store.LoadStuff() && store.SaveStuff())
        take("stuff.list", 6, "stuff2.list");
}

// Template files written by the template file writer: a plain group template, and one with
// group data (its grouping section names the group file beside it).
void TemplateFileSeeds(SeedSet& seeds)
{
    BuildPropertySchemas();
    const std::string plain = TempDir() + "/plain.tmpdata";
    CGroupTemplate item(0, "Plain", plain.c_str());
    item.SetDefaults();
    if (WriteTemplateFile(item))
        seeds.AddWithTruncations("plain.tmpdata", ReadWholeFile(plain));
    const std::string grouped = TempDir() + "/grouped.tmpdata";
    CGroupTemplate group(0, "Grouped", grouped.c_str());
    group.SetDefaults();
    group.Sound_range = 42.0f;
    group.SetGroupData("\n  based-on-template Barrel\n  variables\n  end-variables\n");
    if (WriteTemplateFile(group))
        seeds.AddWithTruncations("grouped.tmpdata", ReadWholeFile(grouped));
    for (const char* name : {"/plain.tmpdata", "/grouped.tmpdata", "/grouped.group"})
        std::remove((TempDir() + name).c_str());
}

// Material text written by the material writer: two materials, one with an environment
// material, obstacle and flags changed.
// Effect lists as templates, the game settings and scripts hold them: the input's first byte
// picks the event code (code + 1), its second the material (material + 1).
void EffectListSeeds(SeedSet& seeds)
{
    const struct
    {
        const char* name;
        uint8_t code;
        uint8_t material;
        const char* list;
    } lists[] = {
        {"attack.list", 2, 0, "AT[Default](flare) life=1#HT(particle) name=\"P\""},
        {"hit-metal.list", 3, 1,
         "HT[Metal](sound) material \"Metal\" wave \"ric1\" wave \"ric2\" material \"Default\" wave "
         "\"thud\" volume 0.8 range 120 small-range 4#HT[-Metal](particle) name=\"dust\" life 0.5 useHitT "
         "true#HT(no-commons)"},
        {"fire.list", 5, 0,
         "(flare) tex=\"flare_A.tga\" color 255 200 120 size 30 life 0.05 useBarrel 1 destonAT 1#"
         "(sound) wave \"shot\" wave2d false freq-randomizer 0.1#<Rifle>(particle) name=\"smoke\" delay "
         "0.1 posvec 0,0,0.5"},
        {"special.list", 10, 0,
         "Item-drop(flare) life 2 rotateTowardsCamera true reflect 1#Item-drop(sound) endEvent \"stop\" "
         "loop true wave \"hum\"#Item-taken(particle) stayStill 1 useBoneMount \"Bip01 Head\""},
        {"lines.list", 2, 2, "AT [Wood] (particle) name=\"chips\\nsplinters\" scaleToCharBB 1 drawBB 1"},
    };
    for (const auto& list : lists)
    {
        Bytes bytes = {list.code, list.material};
        bytes.insert(bytes.end(), list.list, list.list + std::strlen(list.list));
        seeds.AddWithTruncations(list.name, bytes);
    }
}

void MaterialTextSeeds(SeedSet& seeds)
{
    BuildPropertySchemas();
    gMaterialManager.Clear();
    for (const char* name : {"grass", "ice:wet", "rock"})
        gMaterialManager.AddMaterial(name);
    CMeshMaterial first("wood.tga");
    auto* second = new CMeshMaterial("stone.tga");
    second->twoSided = 1;
    second->obstacle = 3;
    second->environmentMaterial = 1;
    first.Append(second);
    const std::string path = TempDir() + "/seed.materials";
    {
        COutputFile out;
        if (!out.Open(path.c_str(), false))
            return;
        CMeshMaterial::WriteMaterialParams(out, &first);
    }
    seeds.AddWithTruncations("two.materials", ReadWholeFile(path));
    std::remove(path.c_str());
}

// Script state saved by the state writer from globals of every plain kind: numbers, texts,
// booleans and nested tables with text and number keys.
void ScriptStateSeeds(SeedSet& seeds)
{
    MountTempDir("globals");
    const char* const scripts[][2] = {
        {"scalars.lb", "gScore = 12; gName = 'jumper'; gDone = true; gOff = false; gHalf = 0.5"},
        {"tables.lb", "gTable = { name = 'x', list = { 1, 2, { deep = 'y' } }, [3] = -7.25, flag = true }"},
    };
    const std::string save = TempDir() + "/seed.savegame";
    for (const auto& [name, script] : scripts)
    {
        gLua.Start(0);
        if (gLua.GetState() == nullptr)
            continue;
        if (luaL_dostring(gLua.GetState(), script) == 0 && SaveLuaState(save.c_str()))
            seeds.AddWithTruncations(name, ReadWholeFile(save + ".lb"));
        gLua.Close();
        gLua.SetRunning(false);
        std::remove((save + ".lb").c_str());
    }
}

void KeyBindingSeeds(SeedSet& seeds)
{
    std::vector<CKeyBindings::Binding> table(3);
    table[0].key = 0x1E;
    table[0].hasCommand = true;
    table[0].command = "Foo";
    table[1].key = 0x0B;
    table[2].key = 0x10;
    table[2].hasCommand = true;
    table[2].command = "x = 1";
    seeds.AddWithTruncations("three", CKeyBindings::Encode(table));
    seeds.Add("empty", CKeyBindings::Encode({}));
}

// "Material.set" has no writer: a count, names with parent:child links, and "*end".
// "Categories.set" as the category table creates it when it is missing, and one with extra
// entries under each category's letter.
void EditorListSeeds(SeedSet& seeds)
{
    MountTempDir("globals");
    auto withSelector = [](uint8_t selector, const std::string& text)
    {
        Bytes bytes{selector};
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    seeds.AddWithTruncations("material.set",
                             withSelector(0, "4\r\ngrass\r\nice\r\nice:wet\r\nrock\r\n*end\r\n"));
    seeds.Add("short.set", withSelector(0, "9\nsnow snow:old\n"));
    const std::string categories = TempDir() + "/Categories.set";
    std::remove(categories.c_str());
    const int32_t savedMode = gEngineMode;
    gEngineMode = ENGINE_LOCAL_EDITOR;
    {
        auto table = std::make_unique<CCategoryTable>();
        table->Load();
    }
    gEngineMode = savedMode;
    const Bytes made = ReadWholeFile(categories);
    seeds.Add("default.set", withSelector(1, std::string(made.begin(), made.end())));
    std::remove(categories.c_str());
    seeds.AddWithTruncations("categories.set",
                             withSelector(1, "; W - weapon types\r\nW - Rifle-S\r\nX - Bow\r\nV - Thrown\r\n"
                                             "A - Dance  \r\nQ - unknown letter\r\nA\r\n"));
}

// Scene text written by the scene saver: the save area's scene with a layer and a terrain tile,
// and object containers exported from its first object and that tile, behind the byte that
// picks the scene (0) or the container and its import kind (1, 3, 7).
void SceneTextSeeds(SeedSet& seeds)
{
    InitSaveArea();
    CObjectManager& manager = *gObjectManager;
    manager.AddLayer("Props");
    if (SceneTerrain(manager).CreateTile(3, 4))
    {
        if (CTerrainGridCell* cell = SceneTerrain(manager).GetGridCell(3, 4, true))
            cell->selected = true;
    }
    auto add = [&](const char* name, uint8_t selector, const std::string& path)
    {
        Bytes bytes = ReadWholeFile(path);
        if (bytes.empty())
            return;
        bytes.insert(bytes.begin(), selector);
        seeds.AddWithTruncations(name, bytes);
    };
    if (gSceneLoader.SaveScene("scenes\\seedtext.scene", 0))
        add("scene.sce", 0, TempDir() + "/seedtext.scene/scene.sce");
    std::filesystem::remove_all(TempDir() + "/seedtext.scene");
    if (CBaseObject* first = manager.rootObject->objfirst)
        first->Select(1 | 8);
    // A container's header records the path it was written to: it is written from inside the
    // scratch folder under a bare name, so that the seeds (and inputs grown from them) carry
    // no folder of the machine that made them.
    const std::string container = TempDir() + "/seed.container";
    std::error_code error;
    const std::filesystem::path previousFolder = std::filesystem::current_path(error);
    bool exported = false;
    if (!error)
    {
        std::filesystem::current_path(TempDir(), error);
        exported = !error && gSceneLoader.ExportObjects("seed.container");
        std::filesystem::current_path(previousFolder, error);
    }
    if (exported)
    {
        add("objects.container", 1, container);
        add("mark.container", 3, container);
        add("import.container", 7, container);
    }
    std::remove(container.c_str());
    std::remove((container + "_scripts.vs").c_str());
}

// "freespacemap.data" written by the free-space map's writer (beginning with "FSM" and the
// version): the map tests' map of every shape and body kind, its bodies naming the objects of
// the target's scene (ids 1 to 4); the map of the checked-in file; the first without its
// leading text, as older files are, and with numbers of no record kind before its lists; and
// an empty map.
void SceneContainerSeeds(SeedSet& seeds)
{
    CMeshGeometry mesh;
    CFreeSpaceMap map;
    freespacemapsamples::FillEveryKind(map, mesh, 1);
    map.GetBody(1)->SetObject(4);
    map.GetBody(3)->SetObject(2);
    map.GetBody(4)->SetObject(3);
    Bytes written;
    map.Write(written);
    seeds.AddWithTruncations("every-kind.data", written);
    seeds.Add("every-kind-without-text.data", Bytes(written.begin() + 3, written.end()));
    Bytes skipped = written;
    const int32_t strays[] = {0, 4, 1000};
    const auto* strayBytes = reinterpret_cast<const uint8_t*>(strays);
    skipped.insert(skipped.begin() + 7, strayBytes, strayBytes + sizeof strays);
    seeds.Add("every-kind-stray-kinds.data", skipped);
    CMeshGeometry goldenMesh;
    CFreeSpaceMap golden;
    freespacemapsamples::FillGoldenMap(golden, goldenMesh, 1);
    Bytes goldenBytes;
    golden.Write(goldenBytes);
    seeds.AddWithTruncations("golden.data", goldenBytes);
    CFreeSpaceMap empty;
    Bytes none;
    empty.Write(none);
    seeds.Add("empty.data", none);
}

// Savegames written by the savegame routine over the save area's scene, packed and plain,
// with two dialogs playing (their "dlgC" section and each dialog's chunks).
void SavegameSeeds(SeedSet& seeds)
{
    InitSaveArea();
    for (int32_t i = 0; i < 2; ++i)
    {
        if (gDialogManager.AddDialog(kSaveDialog, nullptr, "OnTalkEnd", DIALOG_FLAG_USER_INTERFACE_ONLY) < 0.0f)
        {
            std::fprintf(stderr, "the savegames' dialog does not begin\n");
            std::abort();
        }
    }
    auto control = std::make_unique<CGameControl>();
    std::swap(gGame.Control, control);
    CCamera camera(640, 480);
    CCamera* const savedCamera = gCurrentCamera;
    gCurrentCamera = &camera;
    std::string path = GetSavegamePath("slot");
    for (char& c : path)
        c = c == '\\' ? '/' : c;
    for (bool plain : {false, true})
    {
        gEngineGlobals.GameDebugFeel->Use_uncompressed_savegame_format = plain ? 1 : 0;
        gLua.Start(0);
        CGameTime time(12.5);
        if (gLua.GetState() != nullptr && gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_WRITE, time, "slot"))
            seeds.AddWithTruncations(plain ? "plain.savegame" : "packed.savegame", ReadWholeFile(path));
        if (gLua.GetState() != nullptr)
            gLua.Close();
        gLua.SetRunning(false);
        std::remove(path.c_str());
        std::remove((path + ".lb").c_str());
    }
    gEngineGlobals.GameDebugFeel->Use_uncompressed_savegame_format = 0;
    gCurrentCamera = savedCamera;
    std::swap(gGame.Control, control);
    gDialogManager.Clear();
}

// The weapon-chunk sections of a scene as it is made, of one in the middle of its work (a
// module loaded, marks set, each action part way through its sequence) and of one whose
// links name objects of the wrong kinds.
Bytes WriteWeaponChunks(const WeaponChunkScene& scene)
{
    Bytes file;
    gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, file);
    SerializeWeaponChunkSections(scene, ChunkSaver::MODE_WRITE);
    gChunkSaver.Close();
    return file;
}

void SetWeaponChunkWork(const WeaponChunkScene& scene)
{
    scene.gem->flags = CItemObject::kItemHeld;
    scene.gem->HandState = CItemObject::kInHand;
    CTextProperty::AssignText(scene.gem->InitializerText, "red;small");
    scene.clip->CurrentBullets = 7;
    scene.clip->AccuracyMultiplier = 0.75f;
    CWeaponObject* rifle = scene.rifle;
    rifle->ShotTime = CGameTime(12.5);
    rifle->AttackTime = CGameTime(12.25);
    rifle->IdleTargetingMark = CGameTime(11.0);
    rifle->TimeToAimMultiplier = 1.5f;
    rifle->CloseCombat = true;
    rifle->SeriesShotsLeft = 3;
    rifle->SetCurrentAmmo(scene.clip);
    rifle->NextReloadTemplate = scene.drumTemplate;
    CWeaponAction* freeAction = scene.hero->FindWeaponAction(0);
    for (int32_t id = 0; id < 9; ++id)
    {
        CWeaponAction* action = scene.hero->FindWeaponAction(id);
        if (action == nullptr)
            continue;
        action->Interruptible = false;
        action->StartTime = CGameTime(10.0 + id);
        action->EndTime = CGameTime(11.5 + id);
        action->EventTime = CGameTime(10.75 + id);
        action->BlocksMovement = true;
        action->PreviousAction = freeAction;
        if (auto* reload = dynamic_cast<CReloadAction*>(action))
        {
            reload->Stage = 1;
            reload->CanReload = true;
            reload->ReleaseHold = false;
        }
        if (auto* draw = dynamic_cast<CDrawWeaponAction*>(action))
        {
            draw->Started = true;
            draw->SetWeaponToDraw(rifle);
        }
        if (auto* hide = dynamic_cast<CHideWeaponAction*>(action))
            hide->Started = true;
        if (auto* shoot = dynamic_cast<CShootAction*>(action))
        {
            shoot->ShotFlags = 5;
            shoot->AttackPending = true;
            shoot->LoadEndTime = CGameTime(10.5);
            shoot->Loaded = true;
            shoot->Fired = true;
        }
        if (auto* thrown = dynamic_cast<CThrowAction*>(action))
        {
            thrown->ThrownObject.Attach(scene.gem);
            thrown->Stage = 2;
            thrown->HoldDeadline = CGameTime(20.0);
            thrown->ForceFactor = 0.5f;
        }
    }
}

void WeaponChunkSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("made.chunks", WriteWeaponChunks(MakeWeaponChunkScene()));
    const WeaponChunkScene working = MakeWeaponChunkScene();
    SetWeaponChunkWork(working);
    seeds.AddWithTruncations("working.chunks", WriteWeaponChunks(working));
    // The links' slots hold objects of other kinds: a plain item as the loaded module, a
    // module as the weapon to draw, the character itself as the thrown object.
    working.rifle->CurrentAmmo.Detach();
    working.rifle->CurrentAmmo.Attach(working.gem);
    for (int32_t id = 0; id < 9; ++id)
    {
        CWeaponAction* action = working.hero->FindWeaponAction(id);
        if (auto* draw = dynamic_cast<CDrawWeaponAction*>(action))
        {
            draw->WeaponToDraw.Detach();
            draw->WeaponToDraw.Attach(working.clip);
        }
        if (auto* thrown = dynamic_cast<CThrowAction*>(action))
        {
            thrown->ThrownObject.Detach();
            thrown->ThrownObject.Attach(working.hero);
        }
    }
    seeds.Add("wrong-kinds.chunks", WriteWeaponChunks(working));
    gSceneLoader.ResetToEmptyScene();
}

// The special-movement sections of controllers as they are made and part way through
// their work: on a ladder climbing near the top, rolling, walking to a point.
Bytes WriteLadderRollChunks(const LadderRollScene& scene)
{
    Bytes file;
    gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, file);
    SerializeLadderRollSections(scene);
    gChunkSaver.Close();
    return file;
}

void LadderRollChunkSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("made.chunks", WriteLadderRollChunks(LadderRollScene()));
    LadderRollScene working;
    working.ladder->phase = 1;
    working.ladder->ready = 0;
    working.ladder->entryKind = MM_CLIMB_START_UP;
    working.ladder->climbAlternate = 2;
    working.ladder->upperFrame.m[3][1] = 50.0f;
    working.ladder->blockedUntil = CGameTime(3.0);
    working.ladderJump->phase = 1;
    working.ladderJump->ready = 0;
    working.ladderJump->startEventTime = CGameTime(1.5);
    working.roll->phase = 1;
    working.roll->pending = 0;
    working.roll->started = 1;
    working.roll->rollDirection = CVector3(0.0f, 0.0f, -1.0f);
    working.mover->phase = 1;
    working.mover->pending = 0;
    working.mover->target = CVector3(0.0f, 0.0f, 10.0f);
    working.mover->modeId = MM_SNEAK_TUNEL;
    working.mover->arrivedId = MM_TUNEL_JUMP_IN;
    seeds.AddWithTruncations("working.chunks", WriteLadderRollChunks(working));
}

// The silent-kill, lean, telekinesis and life-drain sections as they are made and part way
// through their work: mid-kill, leaning left in the special camera's blend, carrying with
// a joint, draining.
Bytes WriteKillLeanChunks(const KillLeanScene& scene)
{
    Bytes file;
    gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, file);
    SerializeKillLeanSections(scene);
    gChunkSaver.Close();
    return file;
}

void KillLeanChunkSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("made.chunks", WriteKillLeanChunks(KillLeanScene()));
    KillLeanScene working;
    working.kill->firstUpdate = 0;
    working.kill->phaseEnd = CGameTime(102.0);
    working.kill->dieTime = CGameTime(101.2);
    working.kill->useDollTime = CGameTime(100.4);
    working.kill->victimHeading = 90.0f;
    working.kill->turnProgress = 0.5f;
    working.kill->killMode = 2;
    working.kill->debugBox.Set(CVector3(-1.0f, -1.0f, -1.0f), CVector3(1.0f, 1.0f, 1.0f));
    working.lean->previousId = MM_SNEAK;
    working.lean->leanPose = 152;
    working.lean->keyHeld = 1;
    working.lean->cameraSide = CLeanController::kCameraLeft;
    working.lean->cameraBlendStart = CGameTime(100.0);
    working.lean->shotHoldTime = CGameTime(100.5);
    working.teleport->phase = 1;
    working.teleport->started = 1;
    working.teleport->carryDistance = 75.0f;
    working.teleport->distanceSet = 1;
    working.teleport->idleMovingOn = 1;
    working.teleport->joint = std::make_unique<CCarryJoint>();
    working.drain->phase = 1;
    working.drain->phaseStart = CGameTime(101.0);
    seeds.AddWithTruncations("working.chunks", WriteKillLeanChunks(working));
}

// Lightmap dust as made, and a textured quad with self-projection and its falloffs the
// other way round beside a tinted sphere.
Bytes WriteLightmapDustChunks(const LightmapDustPair& pair)
{
    Bytes file;
    gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, file);
    SerializeLightmapDustSections(pair);
    gChunkSaver.Close();
    return file;
}

void LightmapDustChunkSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("made.chunks", WriteLightmapDustChunks(LightmapDustPair()));
    LightmapDustPair placed;
    CTextProperty::AssignText(placed.quad->Texture_file, "dust\\soot.tga");
    placed.quad->Clamp_texture = 0;
    placed.quad->Texture_start_x = -0.5f;
    placed.quad->Texture_tile_y = 3.0f;
    placed.quad->Self_projection_enabled = 1;
    placed.quad->Self_projection_start_falloff = 80.0f;
    placed.quad->Self_projection_end_falloff = 20.0f;
    CTextProperty::AssignText(placed.sphere->Texture_file, "dust\\halo.tga");
    placed.sphere->Start_falloff = 3.0f;
    placed.sphere->End_falloff = 3.0f;
    placed.sphere->Color = Vector(0.2f, 0.4f, 0.8f, 1.0f);
    placed.sphere->Intensity = 2.0f;
    seeds.AddWithTruncations("placed.chunks", WriteLightmapDustChunks(placed));
}

// The wall-cover and place-object sections as they are made and part way through their
// work: leaning out at a wall's end after a shot with a joint held, placing an item.
Bytes WriteWallPlaceChunks(const WallPlaceScene& scene)
{
    Bytes file;
    gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, file);
    SerializeWallPlaceSections(scene);
    gChunkSaver.Close();
    return file;
}

void WallPlaceChunkSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("made.chunks", WriteWallPlaceChunks(WallPlaceScene()));
    WallPlaceScene working;
    working.wall->phase = 1;
    working.wall->firstUpdate = 0;
    working.wall->animationId = 109;
    working.wall->atWallEnd = 1;
    working.wall->stance = CWallWalkController::kCrouched;
    working.wall->wantedStance = CWallWalkController::kStanding;
    working.wall->aimHoldTime = CGameTime(101.0);
    working.wall->poseHoldTime = CGameTime(100.5);
    working.wall->lastShotSide = 1;
    working.wall->wallDirection = CVector3(1.0f, 0.0f, 0.0f);
    working.wall->wallNormal = CVector3(0.0f, 0.0f, 2.0f);
    working.wall->heldJoint = std::make_unique<CWallJoint>();
    working.place->phase = 1;
    working.place->placePose = CPlaceObjectController::kSneakHigh;
    working.place->dropTime = CGameTime(100.4);
    working.placeLow->phase = 2;
    working.placeLow->placementMatrix.m[3][1] = 4.0f;
    seeds.AddWithTruncations("working.chunks", WriteWallPlaceChunks(working));
}

// The vehicle drive as it is made, in a forward gear with a manual gearbox and a raised rpm,
// in reverse, and with an rpm beyond the curve and a gear past the table.
Bytes WriteVehicleDriveChunks(const VehicleDriveScene& scene)
{
    Bytes file;
    gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, file);
    SerializeVehicleDrive(scene);
    gChunkSaver.Close();
    return file;
}

void VehicleDriveChunkSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("made.chunks", WriteVehicleDriveChunks(VehicleDriveScene()));
    VehicleDriveScene driving;
    driving.drive->SetGear(3);
    driving.drive->automatic = false;
    driving.drive->engine.rpm = 4200;
    seeds.AddWithTruncations("third-gear.chunks", WriteVehicleDriveChunks(driving));
    VehicleDriveScene reversing;
    reversing.drive->SetGear(reversing.drive->ReverseGear());
    seeds.Add("reverse.chunks", WriteVehicleDriveChunks(reversing));
    VehicleDriveScene beyond;
    beyond.drive->SetGear(9);
    beyond.drive->engine.rpm = 2000000000;
    seeds.Add("beyond-table.chunks", WriteVehicleDriveChunks(beyond));
}

// The vehicle sections as the objects are made, and with a shadow, a saved weld force, a
// control heading for a point in mode 3 and a helicopter with its flight settings.
Bytes WriteVehicleChunks(const VehicleChunkScene& scene)
{
    Bytes file;
    gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, file);
    SerializeVehicleSections(scene);
    gChunkSaver.Close();
    return file;
}

void VehicleChunkSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("made.chunks", WriteVehicleChunks(VehicleChunkScene()));
    VehicleChunkScene working;
    working.car->shadowOffset = CVector3(0.0f, -1.0f, 0.5f);
    working.car->contactNormal = CVector3(0.0f, -1.0f, 0.0f);
    working.car->shadowHidden = 1;
    working.car->lastContactTime = CGameTime(12.5);
    working.motorcycle->blockWord = 7;
    working.motorcycle->weldJointsMaxForce = 250.0f;
    working.control->SetParams(CVector3(10.0f, 0.0f, 40.0f), 3.0f, 90.0f);
    working.control->SetMode(VEHICLE_AI_MODE_NO_PHYSICS);
    working.helicopterControl->SetMaxRotorAngle(30.0f, 20.0f, 10.0f);
    working.helicopterControl->SetSideVelDamping(0.5f);
    working.helicopterControl->SetDirectionalControl(1.0f, 2.0f, 3.0f, 4.0f);
    working.helicopterControl->SetMode(VEHICLE_AI_MODE_PARTIAL_PHYSICS);
    seeds.AddWithTruncations("working.chunks", WriteVehicleChunks(working));
}

// The fence, fence-jump, pipes and ghost-run sections as they are made and part way
// through their work: climbing with a way out chosen, jumping off, crawling a short path.
Bytes WriteFencePipesChunks(const FencePipesScene& scene)
{
    Bytes file;
    gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, file);
    SerializeFencePipesSections(scene);
    gChunkSaver.Close();
    return file;
}

void FencePipesChunkSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("made.chunks", WriteFencePipesChunks(FencePipesScene()));
    FencePipesScene working;
    working.fence->phase = 1;
    working.fence->phaseStart = working.fence->phaseEnd = CGameTime(1.0);
    working.fence->outMode = 2;
    working.fence->entryMode = 3;
    working.fence->endHeading = 180.0f;
    working.fence->blockedSince = CGameTime(2.0);
    working.fenceJump->phase = 1;
    working.fenceJump->ready = 0;
    working.fenceJump->startEventTime = CGameTime(1.5);
    working.fenceJump->heading = 45.0f;
    working.pipes->phase = 1;
    working.pipes->crawlDir = -1;
    working.pipes->currentSegment = 2;
    working.pipes->crouched = 1;
    for (int32_t i = 0; i < 5; ++i)
        working.pipes->path.push_back(CVector3(0.0f, 0.0f, 10.0f * float(i)));
    working.ghostRun->speedMultiplier = 2.0f;
    seeds.AddWithTruncations("working.chunks", WriteFencePipesChunks(working));
    // A path count far beyond the points stored.
    Bytes promised = WriteFencePipesChunks(working);
    const char tag[] = "sPDW";
    const auto at = std::search(promised.begin(), promised.end(), tag, tag + 4);
    if (at != promised.end() && promised.end() - at >= 12)
        PutLeI32(&*(at + 8), 1000000);
    seeds.Add("count-beyond-path.chunks", promised);
}

// A camera, a sphere and a lens-flare system as they are made, and with a frame size, a
// radius and element names of their own (a name as long as an entry takes among them).
void FlareCameraSphereSeeds(SeedSet& seeds)
{
    auto write = [](FlareCameraSphere& readers)
    {
        Bytes file;
        gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, file);
        SerializeFlareCameraSphereSections(readers, ChunkSaver::MODE_WRITE);
        gChunkSaver.Close();
        return file;
    };
    auto made = std::make_unique<FlareCameraSphere>();
    seeds.AddWithTruncations("made.chunks", write(*made));
    auto named = std::make_unique<FlareCameraSphere>();
    named->camera.SetFrameSize(12.5f);
    named->sphere.SetScale(CVector3(6.0f, 6.0f, 6.0f));
    CTextProperty::AssignText(named->flares.elements[0].Texture_file, "flare_ring.tga");
    CTextProperty::AssignText(named->flares.elements[4].Texture_file, "sfx\\halo.tga");
    const std::string longest(size_t(CLensFlareSystem::kMaxNameBytes - 1), 'n');
    CTextProperty::AssignText(named->flares.elements[7].Texture_file, longest.c_str());
    seeds.AddWithTruncations("named.chunks", write(*named));
}

// A test box, a path and a flag as they are made, and with values of their own (a box that
// is deactivated, a looped wall path, a flag with a script and options).
void WorldObjectChunkSeeds(SeedSet& seeds)
{
    auto write = [](WorldObjectChunks& readers)
    {
        Bytes file;
        gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, file);
        SerializeWorldObjectSections(readers, ChunkSaver::MODE_WRITE);
        gChunkSaver.Close();
        return file;
    };
    auto made = std::make_unique<WorldObjectChunks>();
    seeds.AddWithTruncations("made.chunks", write(*made));
    auto set = std::make_unique<WorldObjectChunks>();
    set->box.Size[0] = 6.0f;
    set->box.Soft_edge = 1.5f;
    set->box.Sector_box = 1;
    set->box.Check_for_player_only = 0;
    set->box.EAX_Environment = 52;
    set->box.Deactivate();
    set->box.SetSmokeVisibilityMult(0.5f);
    set->path.Path_looped = 1;
    set->path.Wall_path = 1;
    set->path.Path_width = 3.5f;
    set->path.AI_path_id = 12;
    CTextProperty::AssignText(set->flag.Play_script, "Guard:Wait(2)");
    set->flag.Flags = CFlagObject::kOptionUp | CFlagObject::kOptionLeft;
    seeds.AddWithTruncations("set.chunks", write(*set));
}

// The character-chunk sections of a scene as it is made, of one in the middle of play (a
// path, wall paths, an aim, a blended table, a current controller and weapon action) and of
// one whose links name objects of the wrong kinds.
Bytes WriteCharacterChunks(const CharacterChunkScene& scene)
{
    Bytes file;
    gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, file);
    SerializeCharacterChunkSections(scene, ChunkSaver::MODE_WRITE);
    gChunkSaver.Close();
    return file;
}

void SetCharacterChunkWork(const CharacterChunkScene& scene)
{
    CBaseCharacterObject* hero = scene.hero;
    hero->CurrentMovementController = hero->FindMovementController(MM_WALK);
    hero->CurrentWeaponAction = hero->FindWeaponAction(AM_DRAW_WEAPON);
    hero->CurrentWeapon.Attach(scene.rifle);
    hero->MovementMode = 6;
    hero->MoveStartTime = CGameTime(12.5);
    hero->ProgressMark = CVector3(1.0f, 2.0f, 3.0f);
    for (int32_t channel = 0; channel < 5; ++channel)
        hero->BlendedAnimations[channel].Weight = 0.2f;
    hero->SetAimMirrored(true);
    hero->SetAimMode(2, CVector3(30.0f, -20.0f, 0.0f), -70.0f, 70.0f);
    hero->EnsureBlendedAnimationTable();
    hero->BlendedAnimationTable->Kind = 1;
    hero->BlendedAnimationTable->Fader.Start(CGameTime(11.0), 1.0f, 0.4f, FADE_EASE_IN_OUT);
    CBaseCharacterObject* guard = scene.guard;
    guard->PathPoints = {PathPoint{1.0f, 0.0f, 2.0f, 0}, PathPoint{5.0f, 0.0f, 7.0f, 1}};
    guard->AIWallPaths = {3, 8};
    guard->NPCActionObject.Attach(scene.rifle);
    guard->AIState = 2;
}

void CharacterChunkSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("made.chunks", WriteCharacterChunks(MakeCharacterChunkScene()));
    const CharacterChunkScene working = MakeCharacterChunkScene();
    SetCharacterChunkWork(working);
    seeds.AddWithTruncations("working.chunks", WriteCharacterChunks(working));
    // The links name objects of other kinds: the NPC as the current weapon and as the
    // player's shield, the weapon as the NPC's list neighbour.
    working.hero->CurrentWeapon.Detach();
    working.hero->CurrentWeapon.Attach(working.guard);
    working.hero->ShieldObject.Attach(working.hero);
    working.guard->Characters_next = reinterpret_cast<CSceneCharacter*>(working.rifle);
    seeds.Add("wrong-kinds.chunks", WriteCharacterChunks(working));
    working.guard->Characters_next = nullptr;
    // The player selecting target points: the selection's own record follows the common
    // chunks of its controller.
    const CharacterChunkScene selecting = MakeCharacterChunkScene();
    selecting.hero->CurrentMovementController = selecting.hero->FindMovementController(MM_SELECTARGET);
    seeds.AddWithTruncations("selecting.chunks", WriteCharacterChunks(selecting));
    gSceneLoader.ResetToEmptyScene();
}

// The jump, the player block and the fall as made, and in the middle of their work: a jump
// in flight, a block with free look, a fall in its loop with two animations; and the same
// with an animation count far beyond the "Tim1" chunks that follow it.
Bytes WriteMovementKindChunks(MovementKindScene& scene)
{
    Bytes bytes;
    gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes);
    SerializeMovementKindSections(scene);
    gChunkSaver.Close();
    return bytes;
}

void MovementKindChunkSeeds(SeedSet& seeds)
{
    {
        MovementKindScene made;
        seeds.AddWithTruncations("made.chunks", WriteMovementKindChunks(made));
    }
    MovementKindScene working;
    working.jump->phase = 2;
    working.jump->ready = 0;
    working.jump->paramsPending = 0;
    working.jump->directionKind = 5;
    working.jump->jumpDirection = CVector3(-0.7f, 0.0f, -0.7f);
    working.jump->takeoffTime = CGameTime(3.5);
    working.jump->previousId = MM_WALK;
    working.block->freeLook = 1;
    working.block->switchLocked = 1;
    working.fall->stage = 1;
    working.fall->animationList = {4, 9};
    working.fall->nameTable.currentId[1] = 4;
    working.fall->previousId = MM_RUN;
    seeds.AddWithTruncations("working.chunks", WriteMovementKindChunks(working));
    Bytes promised = WriteMovementKindChunks(working);
    const char tag[] = "AIDL";
    const auto at = std::search(promised.begin(), promised.end(), tag, tag + 4);
    if (at != promised.end() && promised.end() - at >= 12)
        PutLeI32(&*(at + 8), 1000000);
    seeds.Add("count-beyond-list.chunks", promised);
}

// Byte streams a farm connection receives: the first byte picks the receive size, then
// frames of every wire kind, back to back, and a stream broken after good frames.
void FarmMessageSeeds(SeedSet& seeds)
{
    const auto stream = [](uint8_t piece, const std::vector<CThreadMessage>& messages)
    {
        Bytes bytes{piece};
        std::vector<uint8_t> frame;
        for (const CThreadMessage& message : messages)
        {
            EncodeFarmFrame(message, frame);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        return bytes;
    };
    std::vector<CThreadMessage> all(9);
    MakeLoadSceneMessage(all[0], "scenes\\hills.scene");
    MakeObjectTaskMessage(all[1], 0, 42);
    MakeTileTaskMessage(all[2], 1, 3, -2);
    MakeFinishedMessage(all[3], 1, NEW_TASK_OBJECT, 0);
    MakeServerStatusMessage(all[4], 0);
    MakeAgentStatusMessage(all[5], 1, 0.5f, 0x20);
    MakeActivateMessage(all[6], "server", 1);
    MakeActivateMessage(all[7], "server", 2, 0x01020304, 0x05060708);
    MakeResyncMessage(all[8]);
    seeds.Add("every-kind-whole.bin", stream(63, all));
    seeds.AddWithTruncations("every-kind-bytewise.bin", stream(0, all));
    seeds.Add("every-kind-in-fives.bin", stream(4, all));
    Bytes broken = stream(15, {all[8], all[3]});
    const uint8_t negative[] = {0xF8, 0xFF, 0xFF, 0xFF, 94, 0, 0, 0};
    broken.insert(broken.end(), negative, negative + sizeof(negative));
    seeds.Add("negative-length.bin", broken);
    const std::string longName(300, 'n');
    std::vector<CThreadMessage> load(1);
    MakeLoadSceneMessage(load[0], longName.c_str());
    seeds.Add("long-scene-name.bin", stream(20, load));
}

const std::map<std::string, std::function<void(SeedSet&)>>& Writers()
{
    static const std::map<std::string, std::function<void(SeedSet&)>> writers = {
        {"aimap_data", AIMapSeeds},
        {"animation_cache", AnimationCacheSeeds},
        {"billboard_container", BillboardContainerSeeds},
        {"character_animations", CharacterAnimationsSeeds},
        {"character_chunks", CharacterChunkSeeds},
        {"chunk_file", ChunkSeeds},
        {"compressed_texture", CompressedTextureSeeds},
        {"cutscene_file", CutsceneFileSeeds},
        {"dotxsi_text", DotXsiSeeds},
        {"editor_lists", EditorListSeeds},
        {"flare_camera_sphere_chunks", FlareCameraSphereSeeds},
        {"farm_messages", FarmMessageSeeds},
        {"effect_list", EffectListSeeds},
        {"game_strings", GameStringSeeds},
        {"jpeg_image", JpegSeeds},
        {"key_bindings", KeyBindingSeeds},
        {"kill_lean_chunks", KillLeanChunkSeeds},
        {"lightmaps_pak", LightmapsPakSeeds},
        {"material_text", MaterialTextSeeds},
        {"mesh_cache", MeshCacheSeeds},
        {"movement_kind_chunks", MovementKindChunkSeeds},
        {"ogg_sound", OggSoundSeeds},
        {"particle_emitter", ParticleEmitterSeeds},
        {"replay_file", ReplayFileSeeds},
        {"savegame_container", SavegameSeeds},
        {"scene_containers", SceneContainerSeeds},
        {"scene_text", SceneTextSeeds},
        {"script_state", ScriptStateSeeds},
        {"settings_file", SettingsSeeds},
        {"ski_lists", SkiListSeeds},
        {"ladder_roll_chunks", LadderRollChunkSeeds},
        {"fence_pipes_chunks", FencePipesChunkSeeds},
        {"lightmap_dust_chunks", LightmapDustChunkSeeds},
        {"wall_place_chunks", WallPlaceChunkSeeds},
        {"speech_lists", SpeechListSeeds},
        {"stream_file", StreamFileSeeds},
        {"terrain_file", TerrainFileSeeds},
        {"template_file", TemplateFileSeeds},
        {"tga_image", TgaSeeds},
        {"variables_text", VariablesTextSeeds},
        {"vehicle_drive_chunks", VehicleDriveChunkSeeds},
        {"vehicle_chunks", VehicleChunkSeeds},
        {"vis_file", VisFileSeeds},
        {"weapon_chunks", WeaponChunkSeeds},
        {"world_object_chunks", WorldObjectChunkSeeds},
        {"zap_archive", ZapSeeds},
        {"zip_archive", ZipSeeds},
    };
    return writers;
}
} // namespace
} // namespace fuzz

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    fuzz::InitEngine();
    // Seeds are shared inputs: the files they hold name a neutral author, not the user who
    // made them.
    CBaseTemplate::SetConfiguredAuthor("fuzz");
    int written = 0;
    for (const auto& [target, writer] : fuzz::Writers())
    {
        fuzz::SeedSet seeds;
        writer(seeds);
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / target;
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : seeds.files)
        {
            FILE* file = std::fopen((folder / name).c_str(), "wb");
            if (file == nullptr ||
                (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()))
            {
                std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (folder / name).c_str());
                return 1;
            }
            std::fclose(file);
            ++written;
        }
    }
    std::printf("fuzz_seeds: %d seeds written\n", written);
    return 0;
}
