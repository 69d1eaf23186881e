// What an effect element drawn on the OpenGL device stands on: the device with its texture
// manager, a template manager of its own, the effects pool, and white effect textures of the
// given names, in a folder in the editor or in an archive in game mode. Stop puts back every
// global Start changed; whatever holds textures goes before the device. Also a sink that
// copies what the effects pool ends.
#pragma once

#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "tests/files/ZipFixture.h"
#include "tests/render/GlTestDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Copies of what the effects pool ends.
class EffectPoolCapture : public IMeshDataPoolSink
{
public:
    struct Object
    {
        int32_t vertexCount = 0;
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        uint8_t blendRow = 0;
        uint16_t flags = 0;
        const void* texture = nullptr;
    };
    void OnObject(const MeshDataPoolObject& object) override
    {
        Object copy;
        copy.vertexCount = object.vertexCount;
        copy.vertices.assign(object.vertices, object.vertices + object.vertexBytes);
        copy.indices.assign(object.indices, object.indices + object.indexCount);
        copy.blendRow = object.material->blendRow;
        copy.flags = object.material->flags;
        copy.texture = object.material->parameters.textureSlots[0];
        objects.push_back(std::move(copy));
    }
    std::vector<Object> objects;
};

// A template with its defaults entered in the manager, ready for use.
template <typename Template> Template* AddReadyTemplate(CTemplateManager& templates, const char* name)
{
    auto made = std::make_unique<Template>(-1, name, nullptr);
    made->SetDefaults();
    made->SetLoaded(true);
    Template* added = made.get();
    templates.AddTemplate(std::move(made), -1);
    return added;
}

class EffectGlScene
{
public:
    // A fatal failure here skips the test; the caller checks HasFatalFailure after it.
    void Start(const char* folder, int size, int32_t mode, std::initializer_list<const char*> textures)
    {
        m_savedMode = gEngineMode;
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        templates = std::make_unique<CTemplateManager>();
        gTemplateManager = templates.get();
        device.Start(folder, size, size);
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 16));
        const std::string white = Tga32(4, 4, 255, 255, 255, 255);
        if (mode == ENGINE_LOCAL_GAME)
        {
            gEngineMode = ENGINE_LOCAL_GAME;
            std::vector<zipfixture::Entry> files;
            for (const char* name : textures)
            {
                zipfixture::Entry entry;
                entry.name = std::string("Sfx/") + name;
                entry.data = white;
                files.push_back(entry);
            }
            const std::string archive = (device.Root() / "textures.zip").string();
            ASSERT_TRUE(zipfixture::WriteArchive(archive, files));
            ASSERT_TRUE(gFileSystem.MountArchive("textures", archive.c_str()));
            m_archive = true;
        }
        else
        {
            gEngineMode = ENGINE_LOCAL_EDITOR;
            std::filesystem::create_directories(device.Root() / "textures" / "Sfx");
            for (const char* name : textures)
                WriteFileBytes(device.Root() / "textures" / "Sfx" / name, white);
        }
    }

    void Stop()
    {
        templates.reset();
        if (m_archive)
            gFileSystem.UnmountArchive("textures");
        m_archive = false;
        device.Stop();
        gTemplateManager = m_savedTemplates;
        gEngineMode = m_savedMode;
    }

    template <typename Template> Template* AddTemplate(const char* name)
    {
        return AddReadyTemplate<Template>(*templates, name);
    }

    GlTestDevice device;
    std::unique_ptr<CTemplateManager> templates;

private:
    CTemplateManager* m_savedTemplates = nullptr;
    int32_t m_savedMode = ENGINE_LOCAL_EDITOR;
    bool m_archive = false;
};
