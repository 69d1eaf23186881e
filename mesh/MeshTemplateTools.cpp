// CMeshTemplate's tool operations: the editor and import tools give a template its mesh by
// importing a dotXSI source, merging scene objects, taking an optimiser model, assigning or
// re-importing a file, optimising into a ".mesh" file, and moving or copying the template
// file together with the mesh file kept beside it.
#include "mesh/MeshTemplate.h"

#include "core/AsciiCase.h"
#include "core/Console.h"
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "mesh/geometry/OptimizedModel.h"
#include "platform/MessageBox.h"
#include "platform/SafeReplace.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/MeshMaterial.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace meshtemplatetools
{
// Clears the object manager's drawing switch while a template changes its geometry; sets
// it again when the operation ends, whichever way.
class DrawingSuspension
{
public:
    // The switch is a plain 0 or 1, not a count, so two suspensions must not overlap: the first to
    // end would turn drawing on again.
    DrawingSuspension()
    {
        if (gObjectManager)
            gObjectManager->renderingEnabled = 0;
    }
    ~DrawingSuspension()
    {
        if (gObjectManager)
            gObjectManager->renderingEnabled = 1;
    }
    // A copy would turn drawing back on when it was destroyed, while the operation was still
    // running.
    DrawingSuspension(const DrawingSuspension&) = delete;
    DrawingSuspension& operator=(const DrawingSuspension&) = delete;
};

// The extension of the path's last component with its dot; "" when none.
std::string ExtensionOf(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/:");
    const size_t start = separator == std::string::npos ? 0 : separator + 1;
    // The dot must lie after the last separator: "a.b\mesh" has its dot at 1 but its name starts
    // at 4, so the result is "".
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && dot >= start ? path.substr(dot) : std::string();
}

bool IsXsiFile(const std::string& path)
{
    return AsciiEqualNoCase(ExtensionOf(path).c_str(), ".xsi");
}

// folder joined with a file name by "\" unless it already ends in a separator.
std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    const char last = folder.back();
    return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
}

// Compares resolved paths, so two spellings that resolve alike count as one file. Callers use it
// to avoid copying a file onto itself.
bool SameFile(const std::string& a, const std::string& b)
{
    return gFileSystem.ResolvePath(a.c_str(), nullptr, nullptr) ==
           gFileSystem.ResolvePath(b.c_str(), nullptr, nullptr);
}

// The cache path is derived from the mesh file's name, so this has to run while the old name is
// still known.
void KillCacheOf(const std::string& meshFile)
{
    if (meshFile.empty())
        return;
    const std::string cache = MakeMeshCachePath(meshFile.c_str());
    if (gFileSystem.FileExists(cache.c_str(), nullptr, nullptr))
        gFileSystem.KillFile(cache.c_str(), nullptr, nullptr, false);
}

bool CopyMeshFile(const std::string& from, const std::string& to)
{
    if (gFileSystem.CopyFile(from.c_str(), nullptr, nullptr, to.c_str(), nullptr, nullptr, false, false))
        return true;
    char text[600];
    std::snprintf(text, sizeof(text), "Unable to copy: %s to %s\n", from.c_str(), to.c_str());
    platform::MessageBox("This is realy no good, man", text);
    ConsolePrint(COLOR_RED, "%s", text);
    return false;
}

// The material parameters of a template kept in a private temporary file while its
// geometry is re-imported: a fresh name (mode 0600) in the temporary folder, removed once
// read back or when the import fails.
class SavedMaterialParams
{
public:
    // An empty m_path means nothing was kept. ReadInto then does nothing, and the import goes on
    // with the materials it brought.
    explicit SavedMaterialParams(CMeshTemplate& owner)
    {
        FILE* file = platform::CreateTemporaryFile("chksav", gProgramFolder, m_path);
        if (file == nullptr)
        {
            ConsolePrint(COLOR_RED, "Material parameters of %s cannot be kept: no temporary file\n",
                         owner.Name);
            return;
        }
        COutputFile out;
        out.Attach(file, false);
        owner.WriteMaterialParams(out);
        out.Close();
        // A failed close can mean buffered data never reached the disk, so the file is dropped
        // rather than read back incomplete.
        if (std::fclose(file) != 0)
            Forget();
    }
    ~SavedMaterialParams() { Forget(); }
    SavedMaterialParams(const SavedMaterialParams&) = delete;
    SavedMaterialParams& operator=(const SavedMaterialParams&) = delete;

    void ReadInto(CMeshTemplate& owner)
    {
        if (m_path.empty())
            return;
        CInputFile in;
        if (in.Open(m_path.c_str(), false))
            owner.ReadMaterialParams(in);
        // Closed before Forget removes it, since Windows does not normally delete a file that is
        // still open.
        in.Close();
        Forget();
    }

private:
    void Forget()
    {
        if (!m_path.empty())
            std::remove(m_path.c_str());
        // The emptied path makes a second Forget harmless, as when the destructor runs after
        // ReadInto.
        m_path.clear();
    }

    std::string m_path;
};

// The tool-side import of a source into a fresh geometry; -1 with a red line on failure.
int32_t ImportInto(CMeshGeometry& geometry, const char* source)
{
    // Only MeshException is turned into a result here; other exceptions pass on to the caller. As
    // the geometry is a separate one, a failure leaves the template's mesh untouched.
    int32_t result = -1;
    try
    {
        result = geometry.ImportXSIFile(source);
    }
    catch (const MeshException& failure)
    {
        ConsolePrint(COLOR_RED, "%s\n", failure.GetText());
        result = -1;
    }
    if (result != 0)
        ConsolePrint(COLOR_RED, "Mesh import of %s failed\n", source ? source : "(null)");
    return result;
}
} // namespace meshtemplatetools

using namespace meshtemplatetools;

void CMeshTemplate::DeleteMeshCache()
{
    // Must come before m_meshFileName changes, or the old file's cache would stay behind.
    KillCacheOf(m_meshFileName);
}

void CMeshTemplate::RebuildRenderData()
{
    BuildRenderData();
    ResetObjectsRenderData();
}

// Everything that can fail in the import happens before the template is touched. A later -1 means
// only that the source could not be copied: the new mesh is in use by then, but m_meshFileName
// keeps its old value.
int32_t CMeshTemplate::ImportMeshFile(const char* source, const char* folder, bool keepMaterials)
{
    if (source == nullptr || *source == '\0')
        return -1;
    DrawingSuspension suspended;
    std::unique_ptr<SavedMaterialParams> saved;
    // Written out before the import and the swap, while m_geometry still has the old materials.
    if (keepMaterials)
        saved = std::make_unique<SavedMaterialParams>(*this);
    CMeshGeometry imported;
    imported.SetOwner(this);
    if (ImportInto(imported, source) != 0)
        return -1;

    DeleteMeshCache();
    ReleaseRenderData();
    CTextProperty::AssignText(ImportedFromFile, source);
    // The old contents end up in imported and are freed when the function returns.
    m_geometry.SwapContents(imported);
    CHardwareShader* standard =
        gHardwareShaderManager.GetStandardShader(m_geometry.HasLightmapCoordinates() ? 1 : 0);
    for (CMeshMaterial* material = m_geometry.GetMaterials(); material; material = material->GetNext())
        material->SetStandardShader(standard);
    // Read back after the standard shader has been set on each material, so the kept parameters
    // are applied last.
    if (saved)
        saved->ReadInto(*this);
    const std::string meshName = TemplateNameOfFile(source);
    m_geometry.SetName(meshName.c_str());
    // Only a template without a file name takes the source's name. This comes before the copy
    // below, whose path uses GetTemplateName.
    if ((!HasTemplateFileName() || fileName[0] == '\0') && gTemplateManager)
        gTemplateManager->RenameTemplate(this, meshName.c_str(), folder);

    int32_t result = 0;
    if (IsXsiFile(source))
    {
        // The template keeps its own copy of the source: folder "Props" and template "crate" give
        // "Props\crate.xsi".
        const std::string copy = JoinPath(folder ? folder : "", GetTemplateName() + ".xsi");
        if (!SameFile(source, copy))
        {
            // The copy replaces whatever stood at that path, so a cache made from the earlier file
            // has to go too.
            KillCacheOf(copy);
            if (!CopyMeshFile(source, copy))
                result = -1;
        }
        if (result == 0)
            m_meshFileName = copy;
    }
    m_flags.fetch_or(MESH_TEMPLATE_CONSTRUCTED);
    SetLoaded(true);
    RebuildRenderData();
    // Forced, because boxes worked out from the old geometry can still look valid.
    ComputeSlotBoundingBoxes(true);
    return result;
}

// Returns -1 when the merge fails, but by then the old render data is gone and the template has
// been renamed and marked loaded. The first object must not be null, since its name is used.
int32_t CMeshTemplate::BuildFromObjects(CBaseObject* const* objects, int32_t count, std::string* reasonOut)
{
    if (objects == nullptr || count <= 0)
        return -1;
    DeleteMeshCache();
    ReleaseRenderData();
    DrawingSuspension suspended;
    TemporaryTemplate = 1;
    std::snprintf(Name, sizeof(Name), "~%s", objects[0]->Name);
    const bool merged = m_geometry.OptimizeObjectsIntoGeometry(objects, count, true, reasonOut);
    m_flags.fetch_or(MESH_TEMPLATE_CONSTRUCTED);
    SetLoaded(true);
    RebuildRenderData();
    ComputeSlotBoundingBoxes(true);
    return merged ? 0 : -1;
}

int32_t CMeshTemplate::ImportOptimizedModel(const COptimizedModel& model, const CXSIScene& scene,
                                            const char* drive, const char* folder, const char* name,
                                            const char* extension)
{
    const std::string driveText = drive ? drive : "";
    const std::string folderText = folder ? folder : "";
    const std::string nameText = name ? name : "";
    // The prefix is dropped for the template's name only. With name "level", extension ".xsi" and
    // model "MSH-Tree", the template becomes "level#Tree" while the mesh file name ends in
    // "level.xsi.MSH-Tree".
    const std::string modelName = model.name.rfind("MSH-", 0) == 0 ? model.name.substr(4) : model.name;
    DeleteMeshCache();
    ReleaseRenderData();
    DrawingSuspension suspended;
    std::snprintf(Name, sizeof(Name), "%s#%s", nameText.c_str(), modelName.c_str());
    // A mesh inside a scene file: the scene file's path, "." and the model's full name.
    m_meshFileName = driveText + folderText + nameText + (extension ? extension : "") + "." + model.name;
    CTextProperty::AssignText(ImportedFromFile, nameText.c_str());
    const int32_t result =
        m_geometry.BuildFromOptimizedModel(model, scene, (driveText + folderText).c_str(), "");
    m_flags.fetch_or(MESH_TEMPLATE_CONSTRUCTED);
    SetLoaded(true);
    RebuildRenderData();
    ComputeSlotBoundingBoxes(true);
    return result;
}

// Returns 1 for success and 0 for failure, unlike the import functions, where 0 is success. It
// imports nothing itself: it records the file, clears Has_geometry and rebuilds.
int32_t CMeshTemplate::AssignMeshFile(const char* file, const char* folder)
{
    if (file == nullptr || *file == '\0')
        return 0;
    DeleteMeshCache();
    ReleaseRenderData();
    m_geometry.SetOwner(this);
    if ((!HasTemplateFileName() || fileName[0] == '\0') && gTemplateManager)
        gTemplateManager->RenameTemplate(this, TemplateNameOfFile(file).c_str(), folder);
    int32_t result = 1;
    if (IsXsiFile(file))
    {
        const std::string copy = JoinPath(folder ? folder : "", GetTemplateName() + ".xsi");
        // A dotXSI file is copied beside the template, while other kinds are used where they lie.
        // If the copy fails, the earlier mesh file name stays.
        if (SameFile(file, copy) || CopyMeshFile(file, copy))
            m_meshFileName = copy;
        else
            result = 0;
    }
    else
    {
        m_meshFileName = file;
    }
    SetLoaded(true);
    m_flags.fetch_or(MESH_TEMPLATE_CONSTRUCTED);
    Has_geometry = 0;
    RebuildRenderData();
    return result;
}

// Replaces the geometry only: name, mesh file name and slot boxes are left alone, and no material
// parameters are carried over. A failed import returns before anything has changed.
int32_t CMeshTemplate::ReimportMeshFile(const char* file)
{
    CMeshGeometry imported;
    imported.SetOwner(this);
    const int32_t result = ImportInto(imported, file);
    if (result != 0)
        return result;
    DeleteMeshCache();
    ReleaseRenderData();
    m_geometry.SwapContents(imported);
    RebuildRenderData();
    return result;
}

void CMeshTemplate::OptimizeMesh()
{
    DeleteMeshCache();
    ConsolePrint(COLOR_WHITE, "Optimizing mesh template: %s, mesh filename: %s\n", GetTemplateName().c_str(),
                 m_meshFileName.c_str());
    std::unique_ptr<CBaseObject> object(NewObject());
    if (!object)
    {
        ConsolePrint(COLOR_RED, "Mesh template %s makes no object to optimize\n", GetTemplateName().c_str());
        return;
    }
    // The merge works on a temporary object, put at the origin without rotation and updated first,
    // so that no placement of its own enters the merged mesh.
    object->SetPosition(CVector3(0.0f, 0.0f, 0.0f));
    object->SetRotation(CVector3(0.0f, 0.0f, 0.0f));
    object->UpdateLocation(1, 1);
    CMeshGeometry merged;
    CBaseObject* list[1] = {object.get()};
    merged.OptimizeObjectsIntoGeometry(list, 1, false);
    // Same folder and name with a new extension: "Props\crate.xsi" becomes "Props\crate.mesh".
    const std::string path =
        TemplateFolderOfFile(m_meshFileName.c_str()) + TemplateNameOfFile(m_meshFileName.c_str()) + ".mesh";
    merged.SaveXBN(path.c_str());
    m_meshFileName = path;
    WriteTemplateSections();
}

bool CMeshTemplate::MoveTemplateFile(const char* newPath)
{
    if (newPath == nullptr)
        return false;
    ReadTemplateSections();
    // The mesh file is copied first and the old one deleted only once the template file has
    // moved too, so a failure anywhere leaves both files where they were.
    std::string moved;
    // The assignment inside the condition runs only when there is a mesh file; moved is used below
    // only if meshMoves is true.
    const bool meshMoves =
        !m_meshFileName.empty() &&
        !SameFile(m_meshFileName, moved = TemplateFolderOfFile(newPath) + TemplateNameOfFile(newPath) +
                                          ExtensionOf(m_meshFileName));
    if (meshMoves && !CopyMeshFile(m_meshFileName, moved))
        return false;
    if (!CBaseTemplate::MoveTemplateFile(newPath))
    {
        // Removes the fresh copy, as the template file has stayed at its old place and still goes
        // with the old mesh file.
        if (meshMoves)
            gFileSystem.KillFile(moved.c_str(), nullptr, nullptr, false);
        return false;
    }
    if (meshMoves)
    {
        // Uses the old m_meshFileName, so it has to precede the assignment below.
        DeleteMeshCache();
        gFileSystem.KillFile(m_meshFileName.c_str(), nullptr, nullptr, false);
        m_meshFileName = moved;
    }
    // Written last, so that the template file at its new place records the new mesh file name.
    WriteTemplateSections();
    return true;
}

void CMeshTemplate::SaveCopyAs(const char* newPath)
{
    if (newPath == nullptr || *newPath == '\0')
        return;
    // Starts as the current mesh file, so if copying fails the new template file still refers to
    // the existing mesh.
    std::string copy = m_meshFileName;
    if (!m_meshFileName.empty())
    {
        const std::string target =
            TemplateFolderOfFile(newPath) + TemplateNameOfFile(newPath) + ExtensionOf(m_meshFileName);
        if (SameFile(m_meshFileName, target) || CopyMeshFile(m_meshFileName, target))
            copy = target;
    }
    // The template itself takes on the new path, so later writes go to the copy. Neither the old
    // template file nor the old mesh file is deleted.
    std::snprintf(fileName, sizeof(fileName), "%s", newPath);
    m_meshFileName = copy;
    WriteTemplateSections();
}
