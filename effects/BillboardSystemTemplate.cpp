// CBillboardSystemTemplate: defaults, objects and the refresh of every object of it.
#include "effects/BillboardSystemTemplate.h"

#include "effects/BillboardSystemObject.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/TemplateObjectFactory.h"

// Holds the master billboard system and hands it on to objects. NewObject makes an object bound to
// this template, and UpdateProperties pushes later edits into every existing one. The master loads
// its resources before the objects are visited, and each object then goes through release, copy
// and load in turn.
const CPropertyList* CBillboardSystemTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBillboardSystemTemplate);
}

void CBillboardSystemTemplate::SetDefaults()
{
    CGroupTemplate::SetDefaults();
    Type |= TYPE_BILLBOARD_SYSTEM;
    Wireframe_color[0] = 0.1f;
    Wireframe_color[1] = 0.1f;
    Wireframe_color[2] = 1.0f;
    Wireframe_color[3] = 1.0f;
    Group_membership_allowed = 1;
}

CBaseObject* CBillboardSystemTemplate::NewObject()
{
    return MakeTemplateObject<CBillboardSystemObject>(this);
}

void CBillboardSystemTemplate::UpdateProperties()
{
    CGroupTemplate::UpdateProperties();
    billboardSystem.LoadResources();
    ForEachObjectOfTemplate<CBillboardSystemObject>(this,
                                                    [this](CBillboardSystemObject& system)
                                                    {
                                                        // The release comes before the copy, while the
                                                        // object's system still has the settings its
                                                        // resources were loaded with; loading comes last so
                                                        // that it works from the new ones.
                                                        system.billboardSystem.ReleaseResources();
                                                        system.FreeBillboardBuffers();
                                                        CItem::CopyPropertiesFrom(&system.billboardSystem,
                                                                                  &billboardSystem, nullptr);
                                                        system.billboardSystem.LoadResources();
                                                    });
}
