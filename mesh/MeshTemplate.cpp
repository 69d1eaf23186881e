// CMeshTemplate: defaults and file sections of the class, and the loading of its model.
#include "mesh/MeshTemplate.h"

#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "scene/BaseObject.h"
#include "scene/TemplateFile.h"
#include "schemas/PropertySchemas.h"

#include <cstring>

const CPropertyList* CMeshTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CMeshTemplate);
}

namespace
{
// The folder part (drive and directory, separator included) of a path.
std::string FolderOfPath(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string NameOfPath(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}
} // namespace

void CMeshTemplate::SetDefaults()
{
    CBaseTemplate::SetDefaults();
    Type |= TYPE_MESH;
    Is_tile = 1;
    Has_geometry = 1;
}

void CMeshTemplate::ReadTemplateSections()
{
    ReadTemplateFile(*this,
                     [this](CInputFile& in, std::string& word)
                     {
                         if (word == "animations")
                         {
                             // Only the model's "meshes" section is taken here: the slot
                             // definitions of "animations" are passed over whole.
                             while (in.Scanf("%s", &word) == 1 && word != "end-animations")
                             {
                             }
                             word.clear();
                             in.Scanf("%s", &word);
                         }
                         if (word == "meshes")
                             ReadMeshesSection(in);
                     });
}

void CMeshTemplate::ReadMeshesSection(CInputFile& in)
{
    std::string word;
    while (in.Scanf("%s", &word) == 1 && word != "meshes-end")
    {
        if (word != "slot")
            continue;
        int32_t number = -1;
        in.Scanf("%d", &number);
        std::string file;
        while (in.Scanf("%s", &word) == 1 && word != "end-slot")
        {
            if (word == "file")
                in.Scanf("%s", &file);
            else if (word == "dist")
                in.Scanf("%*f");
        }
        // A mesh inside a scene file keeps the scene file's path; any other file is taken
        // from the template file's folder.
        if (file.find(".xsi.") == std::string::npos && file.find(".xs.") == std::string::npos)
            file = FolderOfPath(fileName) + NameOfPath(file);
        if (number != 0)
            continue;
        m_meshFileName = file;
        if (Has_geometry)
            m_geometry.LoadMesh(m_meshFileName.c_str());
    }
}

void CMeshTemplate::WriteTemplateSections()
{
    WriteTemplateFile(*this);
}

void CMeshTemplate::RecordUsedFiles()
{
    gFileSystem.RecordFileUse(fileName, true, nullptr, nullptr);
}
