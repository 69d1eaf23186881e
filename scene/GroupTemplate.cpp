// CGroupTemplate: defaults, file sections and the group objects of the class.
#include "scene/GroupTemplate.h"

#include "files/FileSystem.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/GroupObject.h"
#include "scene/TemplateFile.h"
#include "scene/TemplateObjectFactory.h"

const CPropertyList* CGroupTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CGroupTemplate);
}

void CGroupTemplate::SetDefaults()
{
    CBaseTemplate::SetDefaults();
    SetLoaded(!HasTemplateFileName());
    Type |= TYPE_NULL;
    Wireframe_color[0] = 0.8f;
    Wireframe_color[1] = 0.2f;
    Wireframe_color[2] = 0.4f;
    Wireframe_color[3] = 1.0f;
}

void CGroupTemplate::ReadTemplateSections()
{
    ReadTemplateFile(*this);
}

void CGroupTemplate::WriteTemplateSections()
{
    WriteTemplateFile(*this);
}

void CGroupTemplate::RecordUsedFiles()
{
    gFileSystem.RecordFileUse(fileName, true, nullptr, nullptr);
}

CBaseObject* CGroupTemplate::NewObject()
{
    return MakeTemplateObject<CGroupObject>(this);
}
