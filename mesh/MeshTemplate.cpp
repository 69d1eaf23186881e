// CMeshTemplate: defaults and file sections of the class.
#include "mesh/MeshTemplate.h"

#include "files/FileSystem.h"
#include "scene/BaseObject.h"
#include "scene/TemplateFile.h"
#include "schemas/PropertySchemas.h"

const CPropertyList* CMeshTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CMeshTemplate);
}

void CMeshTemplate::SetDefaults()
{
    CBaseTemplate::SetDefaults();
    Type |= TYPE_MESH;
    Is_tile = 1;
    Has_geometry = 1;
}

void CMeshTemplate::ReadTemplateSections()
{
    ReadTemplateFile(*this);
}

void CMeshTemplate::WriteTemplateSections()
{
    WriteTemplateFile(*this);
}

void CMeshTemplate::RecordUsedFiles()
{
    gFileSystem.RecordFileUse(fileName, true, nullptr, nullptr);
}
