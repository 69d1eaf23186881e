// A scene area on disk for scene-file and scene-loader tests: temp folders mounted as
// "scenes", "locals" and "backup", a console logging to a file, a template manager with
// two object-making templates and a fresh object manager with its root.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../core/ConsoleLogCapture.h"
#include "TestFiles.h"
#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "world/AIMap.h"

namespace scenefolderfixture
{
// An object with binary data: one number in the chunk "valu".
class ProbeObject : public CBaseObject
{
public:
    bool HasExtraData() const override { return true; }
    void SerializeExtraData(ChunkSaver& chunks) override
    {
        chunks.Process(ChunkSaver::OP_WHOLE, "valu", 4, &value);
    }
    // Starts at -1, so a probe whose number was never set can be told from one that holds 0.
    int32_t value = -1;
};

// One class serves both templates: the flag given at construction decides whether NewObject makes
// a plain object or a ProbeObject with binary data.
class ObjectTemplate : public CBaseTemplate
{
public:
    ObjectTemplate(int32_t id, uint32_t type, const char* name, bool probe)
        : CBaseTemplate(id, name, nullptr), m_probe(probe)
    {
        Type = type;
        Version = 3;
    }
    // The new object has no parent yet and comes back as a raw pointer, so the caller has to
    // attach it, as Make does with AddChild.
    CBaseObject* NewObject() override
    {
        CBaseObject* object = m_probe ? new ProbeObject() : new CBaseObject();
        object->MakeDefaultName(this);
        return object;
    }

private:
    bool m_probe;
};

// Built in a function because the fixture's constructor needs finished options when it initialises
// m_console.
inline ConsoleLogCapture::Options EditorConsole()
{
    ConsoleLogCapture::Options options;
    options.engineMode = ENGINE_LOCAL_EDITOR;
    return options;
}
} // namespace scenefolderfixture

// SetUp swaps engine globals for fresh ones and TearDown puts the saved values back. The object
// manager is the exception: it is deleted and replaced, not saved.
class SceneFolderFixture : public ::testing::Test
{
protected:
    SceneFolderFixture() : m_console(scenefolderfixture::EditorConsole()) {}

    void SetUp() override
    {
        m_root = MakeTempFolder("scene-folder");
        // With an empty root the mount paths would be relative and the folders would land in the
        // working directory.
        ASSERT_FALSE(m_root.empty());
        for (const char* mount : {"scenes", "locals", "backup"})
        {
            std::filesystem::create_directories(m_root / mount);
            ASSERT_TRUE(gFileSystem.MountDirectory(mount, (m_root / mount).c_str()));
        }
        BuildPropertySchemas();
        // The global is only a borrowed pointer; m_templates owns the manager that stands in for
        // the saved one.
        m_savedTemplates = gTemplateManager;
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        m_crate = AddTemplate(50, 1, "crate_int", false);
        m_probe = AddTemplate(51, 2, "probe_int", true);
        m_savedNextId = gNextObjectID;
        m_savedAIMapHeights[0] = gAIMapMinHeight;
        m_savedAIMapHeights[1] = gAIMapMaxHeight;
        m_savedFolder = gSceneLoader.GetCurrentSceneFolder();
        gSceneLoader.SetCurrentSceneFolder("");
        // The old manager has to go before the new one is built. The result of new is not assigned
        // to gObjectManager here, yet Make and Find use that global, so they rely on the
        // constructor to set it.
        delete gObjectManager;
        // Numbering restarts, so object ids don't depend on what ran earlier in the process.
        gNextObjectID = 1;
        auto* manager = new CObjectManager();
        manager->CreateRootObject();
    }

    void TearDown() override
    {
        // Objects are deleted first, while the templates that made them still exist.
        delete gObjectManager;
        // Restored before the reset below, so the global never points at a destroyed manager.
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        gNextObjectID = m_savedNextId;
        gAIMapMinHeight = m_savedAIMapHeights[0];
        gAIMapMaxHeight = m_savedAIMapHeights[1];
        gSceneLoader.SetCurrentSceneFolder(m_savedFolder.c_str());
        for (const char* mount : {"scenes", "locals", "backup"})
            gFileSystem.UnmountDirectory(mount);
        // The error_code overload reports a failed removal without throwing, so leftover files
        // can't fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    CBaseTemplate* AddTemplate(int32_t id, uint32_t type, const char* name, bool probe)
    {
        // The manager takes ownership and returns its own handle, which GetTemplate needs instead
        // of the id. The pointer handed back is borrowed and dies with m_templates.
        const int32_t at = m_templates->AddTemplate(
            std::make_unique<scenefolderfixture::ObjectTemplate>(id, type, name, probe), id);
        return m_templates->GetTemplate(at);
    }

    // An object of the template under the parent (null: the root), named and placed.
    CBaseObject* Make(CBaseTemplate* objectTemplate, CBaseObject* parent, const char* name, float x)
    {
        CBaseObject* object = objectTemplate->NewObject();
        (parent ? parent : gObjectManager->rootObject)->AddChild(object);
        // Replaces the default name given by NewObject.
        object->Rename(name);
        // Only x varies: an x of 1 places the object at (1, 2, 3).
        object->SetPosition(x, 2.0f, 3.0f);
        return object;
    }

    CBaseObject* Find(const char* name) const { return gObjectManager->FindObjectByName(name); }
    // Objects of the scene without the root.
    int32_t CountObjects() const { return gObjectManager->rootObject->CountAllDowntree() - 1; }

    // Only builds the path, creating nothing. Scene("saved.scene") is the folder the loader knows
    // as "scenes\\saved.scene".
    std::filesystem::path Scene(const char* name) const { return m_root / "scenes" / name; }

    // Binary mode keeps line endings and zero bytes intact for exact comparison. A missing file
    // gives an empty string, just like an empty one.
    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void WriteFile(const std::filesystem::path& path, const std::string& text)
    {
        // Lets a test write into a scene folder that doesn't exist yet.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::string Log() { return m_console.ReadLogBody(); }
    // Counts matches that don't overlap: "aa" in "aaaa" is found at 0 and 2, giving 2. The
    // searched text must not be empty, or the position would never advance and the loop would not
    // end.
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++count;
        return count;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    ConsoleLogCapture m_console;
    std::filesystem::path m_root;
    std::unique_ptr<CTemplateManager> m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    CBaseTemplate* m_crate = nullptr;
    CBaseTemplate* m_probe = nullptr;
    int32_t m_savedNextId = 0;
    float m_savedAIMapHeights[2] = {0.0f, 0.0f};
    std::string m_savedFolder;
};
