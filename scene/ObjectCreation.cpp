// CObjectManager: objects entering and leaving the running scene. A template makes the
// object, the manager links it into the tree, places it in the schematic view and runs
// the start sequence a begin game runs for a whole scene; deletion is the reverse.
#include "scene/ObjectManager.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "core/LoadingProgress.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "files/EditFeel.h"
#include "files/PropertyDescriptor.h"
#include "render/RendererHost.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectListWalk.h"
#include "scene/ObjectSetManager.h"
#include "scene/SceneEffectsPart.h"
#include "scene/SceneMainFeel.h"
#include "scene/TemplateManager.h"
#include "scene/TreeWalk.h"
#include "script/LuaSystem.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace objectcreation
{
// The view fills in rows of six: x runs 0, 60, 120, 180, 240, 300, and the next step to 360 passes
// the row end of 300.
constexpr float kSchematicStepX = 60.0f;
constexpr float kSchematicStepY = 30.0f;
constexpr float kSchematicRowEnd = kSchematicStepX * 5.0f;

// Times a section on a statistics panel's counter while the panel has one.
class PanelTiming
{
public:
    // Begin and End are tied to the scope, so a section with several early returns is still closed
    // on each of them. Without a counter both do nothing.
    explicit PanelTiming(int panel) : m_counter(rendererhost::StatisticsCounter(panel))
    {
        if (m_counter)
            m_counter->Begin();
    }
    ~PanelTiming()
    {
        if (m_counter)
            m_counter->End();
    }
    // A copy would call End a second time for one Begin.
    PanelTiming(const PanelTiming&) = delete;
    PanelTiming& operator=(const PanelTiming&) = delete;

private:
    CPerfCounter* m_counter;
};

// The panel is looked up on the first call and the answer kept, whatever it was, so the panel has
// to exist before the first object is created.
int CreationPanel()
{
    static const int panel = FindStatisticsPanel("ObjCr");
    return panel;
}

int ScriptStartPanel()
{
    static const int panel = FindStatisticsPanel("Lua4");
    return panel;
}

// The action is put into the message as its verb, such as "create" or "duplicate". A null template
// prints an empty name.
void ReportCreationFailure(const char* what, const CBaseTemplate* objectTemplate)
{
    ConsolePrint(COLOR_RED,
                 "Error: Cannot %s object in game (probable reasons: duplicated unique object or template "
                 "not found).",
                 what);
    ConsolePrint(COLOR_RED, "Template %s", objectTemplate ? objectTemplate->GetName() : "");
}

// A new object of the template, named and indexed when the template does not name it;
// null, with the failure reported under `action`, when the template is unique and in use
// (checked only when `checkUnique`) or makes no object.
CBaseObject* NewTemplateObject(CObjectManager& manager, CBaseTemplate* objectTemplate, bool checkUnique,
                               bool asMesh, const char* action)
{
    // The walk through the tree comes last in the test, so only unique templates pay for it.
    if (checkUnique && objectTemplate->Unique == 1 && manager.IsTemplateInUse(objectTemplate))
    {
        ReportCreationFailure(action, objectTemplate);
        return nullptr;
    }
    CBaseObject* object = asMesh ? objectTemplate->NewMeshObject() : objectTemplate->NewObject();
    if (object == nullptr)
    {
        ReportCreationFailure(action, objectTemplate);
        return nullptr;
    }
    if (object->GetTemplate() == nullptr)
    {
        // The name is made first, since the index files the object under it.
        object->MakeDefaultName(objectTemplate);
        manager.AddToNameIndex(object);
    }
    return object;
}
} // namespace objectcreation

// --- Placement ------------------------------------------------------------------------------

void CObjectManager::PlaceInSchematicView(CBaseObject* object)
{
    if (object == nullptr)
        return;
    // The cursor lives in the current scene's settings when there are any, otherwise in the
    // manager. Both are used through pointers, so the steps below write back to wherever the
    // position came from.
    float* x =
        gCurrentSceneFeel ? &gCurrentSceneFeel->Initial_X_position_on_Schematic_View : &schematicCursor[0];
    float* y =
        gCurrentSceneFeel ? &gCurrentSceneFeel->Initial_Y_position_on_Schematic_View : &schematicCursor[1];
    object->Schematic_position_X = *x;
    object->Schematic_position_Y = *y;
    *x += objectcreation::kSchematicStepX;
    // After an object at x 300 the cursor goes back to 0 and one row of 30 down.
    if (*x > objectcreation::kSchematicRowEnd)
    {
        *x = 0.0f;
        *y -= objectcreation::kSchematicStepY;
    }
}

// Links a new object under its parent, or under the root when none is given. With neither there is
// no link, but the object still gets its place in the schematic view.
void CObjectManager::PlaceObject(CBaseObject* object, CBaseObject* parent)
{
    if (object == nullptr)
        return;
    if (parent == nullptr)
        parent = rootObject;
    if (parent)
        parent->AddChild(object);
    // Only an object under a parent other than the root has its position reset; one directly under
    // the root keeps the position it was made with.
    if (parent != rootObject)
        object->SetPosition(0.0f, 0.0f, 0.0f);
    PlaceInSchematicView(object);
}

// Counts only objects linked under the root, so an object that has been made but not yet placed
// does not make its template count as used.
bool CObjectManager::IsTemplateInUse(const CBaseTemplate* objectTemplate) const
{
    if (objectTemplate == nullptr || rootObject == nullptr)
        return false;
    for (const CBaseObject* object = rootObject; object; object = NextInTree(object, rootObject))
    {
        if (object->objectTemplate == objectTemplate)
            return true;
    }
    return false;
}

// --- Creation without the start sequence -----------------------------------------------------

CBaseObject* CObjectManager::CreateObjectFromTemplate(CBaseTemplate* objectTemplate, CBaseObject* parent,
                                                      bool skipUniqueTest, bool asMesh)
{
    // Makes and places the object but runs no GameStart stage and no handler; CreateObject adds
    // these through InitCreatedObject, the editor does without them.
    if (objectTemplate == nullptr)
        return nullptr;
    CBaseObject* object =
        objectcreation::NewTemplateObject(*this, objectTemplate, !skipUniqueTest, asMesh, "create");
    if (object == nullptr)
        return nullptr;
    PlaceObject(object, parent);
    return object;
}

// A template the manager does not have comes through as null and ends in CreateObjectFromTemplate.
// Uniqueness is always tested on this path.
CBaseObject* CObjectManager::CreateObjectByIndex(int32_t templateIndex, CBaseObject* parent)
{
    if (gTemplateManager == nullptr)
        return nullptr;
    return CreateObjectFromTemplate(gTemplateManager->GetTemplate(templateIndex), parent, false, false);
}

CBaseObject* CObjectManager::CreateObjectByName(const char* templateName, CBaseObject* parent,
                                                bool skipUniqueTest, bool asMesh)
{
    if (gTemplateManager == nullptr || templateName == nullptr)
        return nullptr;
    // An unknown name returns null without a message, unlike CreateObject, which prints one.
    const int32_t index = gTemplateManager->FindTemplateByFileName(templateName);
    if (index == -1)
        return nullptr;
    return CreateObjectFromTemplate(gTemplateManager->GetTemplate(index), parent, skipUniqueTest, asMesh);
}

CBaseObject* CObjectManager::CreateEditorObject(int32_t templateIndex, CBaseObject* parent, bool select)
{
    // The old selection goes before the object is made, so it is lost even when the creation
    // fails.
    if (select && gEditFeel && gEditFeel->Unselect_before_adding_new_object && rootObject)
        rootObject->Select(10);
    CBaseObject* object = CreateObjectByIndex(templateIndex, parent);
    if (object == nullptr)
        return nullptr;
    object->Layer = currentLayer;
    object->BindToTemplate();
    if (select && gEditFeel && gEditFeel->Select_created_object)
        object->Select(9);
    return object;
}

// Only turns the name into an index; layer, binding and selection are left to the overload above.
CBaseObject* CObjectManager::CreateEditorObject(const char* templateName, CBaseObject* parent, bool select)
{
    const int32_t index =
        gTemplateManager && templateName ? gTemplateManager->FindTemplateByFileName(templateName) : -1;
    if (index == -1)
        return nullptr;
    return CreateEditorObject(index, parent, select);
}

// --- Creation with the start sequence --------------------------------------------------------

CBaseObject* CObjectManager::CreateObject(const char* templateName, CBaseObject* parent,
                                          const CVector3& position, const char* classExpression,
                                          CBaseObject* copyFrom, bool inactive, bool asMesh)
{
    // Lives until the return, so the time covers the whole start sequence with its script handlers
    // too.
    const objectcreation::PanelTiming timing(objectcreation::CreationPanel());
    // A null name becomes an empty one, which both the lookup and the message can take.
    const char* requested = templateName ? templateName : "";
    CBaseTemplate* objectTemplate = nullptr;
    if (gTemplateManager)
    {
        const int32_t index = gTemplateManager->FindTemplateByFileName(requested);
        if (index != -1)
            objectTemplate = gTemplateManager->GetTemplate(index);
    }
    if (objectTemplate == nullptr)
    {
        ConsolePrint(COLOR_RED, "Missing Template %s", requested);
        return nullptr;
    }
    // The inactive flag also goes in as skipUniqueTest: a unique template already in use can still
    // be made as an inactive object.
    CBaseObject* object = CreateObjectFromTemplate(objectTemplate, parent, inactive, asMesh);
    if (object == nullptr)
        return nullptr;
    if (copyFrom)
    {
        // The copy comes before the start sequence, so that UpdateProperties, the stages and the
        // handlers work with the copied values.
        CItem::CopyPropertiesFrom(object, copyFrom, nullptr);
        copyFrom->CloneObjectSetsTo(object);
    }
    return InitCreatedObject(object, position, classExpression, inactive);
}

CBaseObject* CObjectManager::DuplicateObject(CBaseObject* source, const CVector3& position, bool inactive,
                                             bool asMesh)
{
    // No source and a source without a template end alike, with a report that names no template.
    CBaseTemplate* objectTemplate = source ? source->GetTemplate() : nullptr;
    if (objectTemplate == nullptr)
    {
        objectcreation::ReportCreationFailure("duplicate", nullptr);
        return nullptr;
    }
    CBaseObject* object =
        objectcreation::NewTemplateObject(*this, objectTemplate, !inactive, asMesh, "duplicate");
    if (object == nullptr)
        return nullptr;
    // The duplicate goes straight under the root, wherever its source hangs.
    if (rootObject)
        rootObject->AddChild(object);
    PlaceInSchematicView(object);
    return InitCreatedObject(object, position, nullptr, inactive);
}

// Brings an object and everything below it into the running game: stage -3, stages -1 to 1, the
// class change, the three script handlers, stage 2 and last the render data. Each step goes over
// all members before the next step begins. Returns null when a handler or stage deleted the object
// on the way, so callers must not go on using the pointer they passed in.
CBaseObject* CObjectManager::InitCreatedObject(CBaseObject* object, const CVector3& position,
                                               const char* classExpression, bool inactive)
{
    if (object == nullptr)
        return nullptr;
    // Taken once, so every member and stage starts at the same game time however long the handlers
    // run.
    const CGameTime time = gGlobalTimer.GetGameTime();
    object->UpdateProperties();
    object->BindToTemplate();
    object->Teleport(position, CVector3(0.0f, 0.0f, 0.0f));

    // Handlers and start stages may delete collected objects: every later step reaches
    // them through links that clear themselves.
    CDynArray<CBaseObject*> collected;
    object->CollectHierarchy(collected, false);
    const int32_t count = collected.GetCount();
    // The extra entry keeps links[0] valid even for an empty list. The code below takes links[0]
    // for the object itself, so the collection must list it first.
    std::unique_ptr<CObjectPointer[]> links(new CObjectPointer[count + 1]);
    for (int32_t i = 0; i < count; ++i)
        links[i].Attach(collected[i]);
    CObjectPointer& self = links[0];

    // Stage -3 reaches every member that still exists; the later stages and the handlers ask for
    // IsOnUpdateList as well.
    for (int32_t i = 0; i < count; ++i)
        if (CBaseObject* member = links[i].GetTarget())
            member->GameStart(time, -3, false);
    // Taken off the list at this point, an inactive object has had stage -3 but is passed over by
    // the later stages and handlers for as long as it stays off. It still gets its render data.
    if (inactive && self.GetTarget())
        RemoveFromUpdateList(self.GetTarget());
    // The stage is the outer loop: members A and B get -1 each, then 0 each, then 1 each, so in
    // any stage a member can rely on the others having finished the one before.
    for (int32_t stage = -1; stage <= 1; ++stage)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            CBaseObject* member = links[i].GetTarget();
            if (member && member->IsOnUpdateList)
                member->GameStart(time, stage, false);
        }
    }
    // Done ahead of the handlers, so that OnInit already runs under the changed class.
    if (classExpression && self.GetTarget())
        self.GetTarget()->ModifyClass(classExpression);
    // Here the member is the outer loop: one gets all its handlers before the next gets its first.
    // The link is read again for each handler because the one before may have deleted the member
    // or taken it off the update list.
    for (int32_t i = 0; i < count; ++i)
    {
        for (const char* handler : {"OnInit", "OnInitLevel", "OnLevelReloaded"})
        {
            CBaseObject* member = links[i].GetTarget();
            if (member == nullptr || !member->IsOnUpdateList)
                break;
            const objectcreation::PanelTiming timing(objectcreation::ScriptStartPanel());
            gLua.Play(member, handler);
        }
    }
    // Waits for the handlers of all members, not only for the member's own.
    for (int32_t i = 0; i < count; ++i)
    {
        CBaseObject* member = links[i].GetTarget();
        if (member && member->IsOnUpdateList)
            member->GameStart(time, 2, false);
    }
    for (int32_t i = 0; i < count; ++i)
        if (CBaseObject* member = links[i].GetTarget())
            member->PrecacheRenderData(time);
    // Temporary_next is read after the call, so precaching must not delete the member or take it
    // off the list. The list is emptied only at the end, after this walk has used it.
    for (CBaseObject* member = Temporary_first; member; member = member->Temporary_next)
        member->PrecacheRenderData(time);
    // Read through the link once more, as the object may be gone by now.
    CBaseObject* created = self.GetTarget();
    if (created)
        created->MarkSavedInGame();
    ClearTemporaryList();
    return created;
}

// --- Deletion --------------------------------------------------------------------------------

void CObjectManager::DeleteObject(CBaseObject* object)
{
    // A handler of the deletion under way asking for it again changes nothing.
    if (object == nullptr || object->IsBeingDeleted())
        return;
    {
        // The "OnDelete" handlers may delete children, siblings or any other object; while
        // the mark lives, deleting this object again or its parent leaves it to this
        // deletion. Whatever still frees it is seen through the mark's link.
        const CBaseObject::DeletionMark deleting(object);
        // Told first, while the object and its children are still whole.
        if (effectsPart)
            effectsPart->OnObjectDeleted(object);
        // The children get OnDelete ahead of the object itself. One already under deletion is
        // passed over, since that deletion calls its handler. A false result ends this deletion
        // without touching the object again.
        const bool left = WalkChildren(object,
                                       [](CBaseObject* child)
                                       {
                                           if (!child->IsBeingDeleted())
                                               child->OnDelete();
                                       });
        if (!left)
            return;
        object->OnDelete();
        // The handler may have freed the object; the raw pointer would not show it, the mark's
        // link does. Detaching the children is followed by the same test.
        if (deleting.GetObject() == nullptr)
            return;
        object->DetachAllChildren();
        if (deleting.GetObject() == nullptr)
            return;
    }
    // The mark has ended with its block, before the object is freed. The root pointer is cleared
    // first so that nothing reached from the destructor finds a dying root through it.
    if (object == rootObject)
        rootObject = nullptr;
    // An owned root must be freed through its owner; a plain delete would leave the owner to free
    // it a second time.
    if (object == m_ownedRoot.get())
        m_ownedRoot.reset();
    else
        delete object;
}

// Collects first and frees afterwards, so the tree is not changed while it is being walked. Unlike
// DeleteObject, it calls no OnDelete and sets no deletion mark.
void CObjectManager::RemoveEditorObjects()
{
    CDynArray<CBaseObject*> collected;
    if (rootObject)
    {
        CDynArray<CBaseObject*> all;
        rootObject->CollectHierarchy(all, false);
        for (int32_t i = 0; i < all.GetCount(); ++i)
        {
            gLoadingProgress.NextBlockElement();
            CBaseObject* object = all[i];
            // An editor object below another one is already in the list with its ancestor;
            // collecting it again would free it twice. This relies on parents coming before their
            // children in the full list.
            if (object->IsEditorObject() && collected.Find(object) < 0)
                object->CollectHierarchy(collected, true);
        }
    }
    for (int32_t i = 0; i < collected.GetCount(); ++i)
    {
        gLoadingProgress.NextBlockElement();
        CBaseObject* object = collected[i];
        // Freed without this, the object would leave its neighbours in the tree pointing at it.
        object->Unlink();
        if (object == rootObject)
            rootObject = nullptr;
        if (object == m_ownedRoot.get())
            m_ownedRoot.reset();
        else
            delete object;
    }
    // Counted after the removal; when the root itself was an editor object, nothing is left to
    // count and the number is 0.
    const int32_t left = rootObject ? rootObject->CountAllDowntree() : 0;
    ConsolePrint("Removing %d objects, %d left.", collected.GetCount(), left);
}
