// CBaseObject: construction and teardown order, naming, binding to templates, the object
// tree and location maths, and the base behaviour of the virtual interface.
#include "scene/BaseObject.h"

#include "core/AsciiCase.h"
#include "core/Console.h"
#include "core/RandomStreams.h"
#include "files/ChunkSaver.h"
#include "files/InputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseTemplate.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectListWalk.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "scene/SceneLoader.h"
#include "scene/SceneSoundStub.h"
#include "scene/SpecialEffectHost.h"
#include "scene/TemplateManager.h"
#include "scene/TimerCallList.h"
#include "scene/TreeWalk.h"
#include "script/LuaSystem.h"
#include "sound/SoundEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Carries a scene object through its life: registration under an id, binding to a
// reference-counted template, its place in the object tree, its location, and an ordered teardown.
// Children form a doubly linked list from objfirst to objlast through prev and next, with
// belongsTo pointing back to the parent. Position, Rotation and Scale are local to the parent; the
// setters pass them to UpdateLocation, which rebuilds the matrices, combines them with the
// parent's and goes on to the children, so a parent has to be current before its children. The
// object manager indexes objects by id and by name, so code that changes either takes the object
// out of that index first and puts it back afterwards.
CBaseObject::CBaseObject()
{
    // Every member starts at its declared default; what remains is the registration and
    // the matrices of the default location.
    const int32_t taken = gNextObjectID++;
    // The post-increment has already moved a counter of -1 on to 0, which is why the other branch
    // has to write -1 back.
    if (taken != -1)
    {
        id = taken;
        if (gObjectManager)
            gObjectManager->AddToIdIndex(this);
    }
    else
    {
        // A savegame recreates objects with the counter held at -1; they stay unregistered
        // until their saved id is restored.
        gNextObjectID = -1;
    }
    // A new object has no parent yet, so its world matrices are simply copies of the local ones.
    locationMatrix = BuildLocationMatrix(Position, Rotation, Scale);
    renderMatrix = locationMatrix;
    inverseLocationMatrix = BuildInverseLocationMatrix(Position, Rotation, Scale);
    inverseRenderMatrix = inverseLocationMatrix;
}

CBaseObject::~CBaseObject()
{
    // The handlers run below may try to delete this object again.
    const DeletionMark deleting(this);
    // Listeners are told first, while the object is still in the manager's lists and indexes and
    // still has its template, children and parent.
    if (gObjectManager)
        gObjectManager->NotifyDeletionListeners(this);
    ReleaseIconTextures();
    specialeffects::StopEffectsAimedAt(this);
    OnDelete();
    // Scripts may still hold the object; they must not reach freed memory through it.
    gLua.RemoveMate(this, GetScriptClassName());

    if (gObjectManager)
    {
        // The object leaves the grid, the lists and both indexes before its doll, template and
        // children go, so the destructors that run below no longer meet it there.
        gObjectManager->RemoveObjectFromGrid(this);
        gObjectManager->RemoveFromAllLists(this);
        gObjectManager->RemoveFromIdIndex(this);
        gObjectManager->RemoveFromNameIndex(this);
    }
    // A pending or finished level switch must not carry a freed object.
    gSceneLoader.ForgetCarriedObject(this);

    if (physicsDoll)
    {
        delete physicsDoll;
        physicsDoll = nullptr;
    }

    renderDataHeld = 0;
    if (objectTemplate)
    {
        // A totally disabled object holds a second, disabled reference besides the ordinary one.
        // It is given back first, while the ordinary reference still holds the template.
        if (IsTotallyDisabled())
            objectTemplate->ReleaseDisabledRef(false);
        objectTemplate->Release();
    }

    CTextProperty::FreeText(OriginalSceneName);
    CTextProperty::FreeText(CurrentClass);
    CTextProperty::FreeText(Object_class_modifier);
    CTextProperty::FreeText(LUA_class);

    // Each pass unhooks the first child completely before deleting it. With belongsTo cleared, the
    // child's own destructor does not call RemoveChild on this half-destroyed parent, and reading
    // objfirst afresh copes with a deletion that changes the list.
    while (CBaseObject* child = objfirst)
    {
        objfirst = child->next;
        if (objfirst)
            objfirst->prev = nullptr;
        else
            objlast = nullptr;
        child->prev = nullptr;
        child->next = nullptr;
        child->belongsTo = nullptr;
        // A child whose own deletion led to this one is already on its way out; it is unhooked but
        // not deleted a second time.
        if (!child->IsBeingDeleted())
            delete child;
    }

    if (soundStub)
    {
        gSoundEngine.RemoveStub(soundStub);
        soundStub = nullptr;
    }
    CTextProperty::FreeText(debugString);
    CTextProperty::FreeText(LUA_initializer);
    CTextProperty::FreeText(LUA_params);
    CTextProperty::FreeText(Icon_string);

    if (mountTarget)
        mountTarget->UnmountFromHierarchy(this, -1);
    // Leaving the sets first: a set type may delete its set when this was its last battle
    // box, and live walks drop the object without skipping the next one.
    if (CObjectSetMembership* record = objectSets)
    {
        if (record->manager)
            record->manager->ReleaseMembership(record, false);
        objectSets = nullptr;
        delete record;
    }

    // An object deleted while still linked must not stay in its parent's child list.
    if (belongsTo)
        belongsTo->RemoveChild(this);

    ReleaseLinkChain(linkTail);
}

const CPropertyList* CBaseObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBaseObject);
}

// --- Deletion --------------------------------------------------------------------------------

namespace
{
// The marks alive now, the innermost last; deletions nest only as deep as handlers do.
std::vector<const CBaseObject::DeletionMark*>& DeletionMarks()
{
    // One list serves all objects. Being a local static, it is created on first use and does not
    // depend on the order in which globals are initialised.
    static std::vector<const CBaseObject::DeletionMark*> marks;
    return marks;
}
} // namespace

CBaseObject::DeletionMark::DeletionMark(CBaseObject* object)
{
    // The mark is a local variable of the destructor, so the object counts as being deleted from
    // the first handler until the destructor's body ends.
    m_object.Attach(object);
    DeletionMarks().push_back(this);
}

CBaseObject::DeletionMark::~DeletionMark()
{
    // The search runs from the back because the innermost mark is normally the one that ends.
    std::vector<const DeletionMark*>& marks = DeletionMarks();
    const auto found = std::find(marks.rbegin(), marks.rend(), this);
    if (found != marks.rend())
        marks.erase(std::next(found).base());
}

bool CBaseObject::IsBeingDeleted() const
{
    // The list is as short as the nesting of deletions, so a linear search is enough. The
    // destructor and DetachAllChildren ask this before deleting a child.
    for (const DeletionMark* mark : DeletionMarks())
    {
        if (mark->GetObject() == this)
            return true;
    }
    return false;
}

// --- Identity and naming -----------------------------------------------------------------

void CBaseObject::SetID(int32_t newId)
{
    if (newId == id)
        return;
    // Taken out while id still holds the number it was filed under. An id of -1 means the object
    // was not registered, so there is nothing to take out.
    if (gObjectManager && id != -1)
        gObjectManager->RemoveFromIdIndex(this);
    id = newId;
    if (gObjectManager)
        gObjectManager->AddToIdIndex(this);
}

namespace BaseObjectNaming
{
// At most 59 characters of text into a 60-byte name field, always terminated.
void CopyName(char* field, const char* text)
{
    constexpr size_t kLimit = sizeof(CBaseObject::Name) - 1;
    const size_t length = text ? strnlen(text, kLimit) : 0;
    // A null text gives length 0. Skipping the copy then matters, because memcpy must not be given
    // a null source even for zero bytes.
    if (length)
        std::memcpy(field, text, length);
    field[length] = '\0';
}
} // namespace BaseObjectNaming

void CBaseObject::Rename(const char* name)
{
    // The entry has to go while Name still holds the old text. No check for duplicates is made
    // here; SetUniqueName is the method that looks for a free name.
    if (gObjectManager)
        gObjectManager->RemoveFromNameIndex(this);
    BaseObjectNaming::CopyName(Name, name);
    if (gObjectManager)
        gObjectManager->AddToNameIndex(this);
}

namespace BaseObjectNaming
{
// The next candidate after base, cut so that the numbering suffix still fits the name
// field: a long name keeps counting instead of running past its 60 bytes.
std::string NextFittingName(const std::string& base)
{
    std::string candidate = CItem::IncrementName(base.c_str());
    constexpr size_t kLimit = sizeof(CBaseObject::Name) - 1;
    if (candidate.size() <= kLimit)
        return candidate;
    // Keep the numbering suffix (digits and the dash before them) and shorten the stem.
    size_t suffixAt = candidate.size();
    // Walks back over the digits at the end. For a 60-character candidate ending in "-10" the
    // suffix is those 3 characters, the stem is cut to 56, and the result has 59.
    while (suffixAt > 0 && candidate[suffixAt - 1] >= '0' && candidate[suffixAt - 1] <= '9')
        --suffixAt;
    if (suffixAt > 0 && candidate[suffixAt - 1] == '-')
        --suffixAt;
    const std::string suffix = candidate.substr(suffixAt);
    // When the digits alone fill the field, the last 59 are kept: those are the ones that change
    // from one number to the next.
    if (suffix.size() >= kLimit)
        return suffix.substr(suffix.size() - kLimit);
    return candidate.substr(0, kLimit - suffix.size()) + suffix;
}

// The template of an internal name, loaded when it was only registered; null when none.
CBaseTemplate* FindLoadedTemplate(const char* internalName)
{
    if (gTemplateManager == nullptr || internalName == nullptr)
        return nullptr;
    const int32_t templateId = gTemplateManager->FindTemplateByName(internalName);
    // A negative id means the name is unknown; zero is a valid template id.
    return templateId < 0 ? nullptr : gTemplateManager->GetTemplate(templateId);
}
} // namespace BaseObjectNaming

void CBaseObject::SetUniqueName(const char* base)
{
    // Name is written directly and the index is not touched, so the caller takes the object out of
    // the name index before this call and puts it back after, as DuplicateMeAndChildren does.
    Name[0] = '\0';
    std::string candidate = base ? base : "";
    char clash[sizeof(Name)] = {};
    // Bounded: a name space this large is never exhausted by a real scene, but a broken
    // index must not hang the editor.
    for (int32_t attempt = 0; attempt < 1000000; ++attempt)
    {
        // The base passes through NextFittingName before the first test, so the text as given is
        // not itself tried.
        candidate = BaseObjectNaming::NextFittingName(candidate);
        if (IsNameUnique(candidate.c_str(), clash))
            break;
        // Counting goes on from the name as its holder stores it.
        if (clash[0])
            candidate = clash;
    }
    BaseObjectNaming::CopyName(Name, candidate.c_str());
}

// An object's own name does not count as a clash, and without an object manager every name is
// free. clashName may be null; otherwise it needs room for the 60 bytes of a name field, and it is
// written only when there is a clash.
bool CBaseObject::IsNameUnique(const char* name, char* clashName)
{
    CBaseObject* holder = gObjectManager ? gObjectManager->FindObjectByName(name) : nullptr;
    if (holder == nullptr || holder == this)
        return true;
    if (clashName)
    {
        BaseObjectNaming::CopyName(clashName, holder->Name);
    }
    return false;
}

// --- Templates -----------------------------------------------------------------------------

void CBaseObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    // Meant for an object that holds no template yet: the pointer is replaced without a Release,
    // and the reference taken below is the one the destructor gives back.
    objectTemplate = newTemplate;
    if (objectTemplate)
    {
        objectTemplate->AddRef();
        const std::string shown = objectTemplate->GetTemplateName();
        // A template shown as "Barrel" gives object 42 the name "Barrel-42"; with Unique set to 1
        // it stays "Barrel". The id must therefore be assigned before this runs.
        std::string name = objectTemplate->Unique == 1 ? shown : shown + "-" + std::to_string(id);
        BaseObjectNaming::CopyName(Name, name.c_str());
    }
    // The draws are kept in named variables because C++ leaves the evaluation order of function
    // arguments open. This way the same random sequence gives the same colour, with the third draw
    // as its first component.
    const float first = RandomFloat(3);
    const float second = RandomFloat(3);
    const float third = RandomFloat(3);
    editorColor = Vector(third, second, first, 1.0f);
}

void CBaseObject::BindToTemplate()
{
    // Does something only for a template with a group file, which lists the members to create
    // beneath this object.
    if (objectTemplate == nullptr || objectTemplate->groupFile == nullptr || !objectTemplate->groupFile[0])
        return;
    // No members are created while the chunk saver is reading or writing.
    if (gChunkSaver.GetMode() != ChunkSaver::MODE_CLOSED)
        return;
    // Set before the file is opened, so the object counts as a group root even if opening fails.
    flagByte1 |= OBJFLAG1_GROUP_ROOT;
    CInputFile in;
    if (!in.Open(objectTemplate->groupFile, false))
        return;
    int32_t created = 0;
    char word[260] = {};
    while (in.Scanf("%s", word) == 1)
    {
        // Words are skipped until the keyword that starts a member, so other text between members
        // does no harm.
        if (!AsciiEqualNoCase(word, "based-on-template"))
            continue;
        char internalName[260] = {};
        if (in.Scanf("%s", internalName) != 1)
            break;
        CBaseTemplate* memberTemplate = BaseObjectNaming::FindLoadedTemplate(internalName);
        if (memberTemplate == nullptr)
        {
            ConsolePrint(COLOR_RED, "Couldn't find a template '%s' which is a part of Group Template.",
                         internalName);
            // An unknown template ends the reading, but the members made so far stay.
            break;
        }
        CBaseObject* member = memberTemplate->NewObject();
        if (member == nullptr)
            break;
        member->flagByte1 |= OBJFLAG1_GROUP_MEMBER;
        // Reads the member's properties from the same stream, which leaves the position behind
        // them for the search for the next member.
        if (const CPropertyList* list = member->GetPropertyList())
            list->ReadVariables(member, in);
        // Members of "Camp" become "Camp+0", "Camp+1" and so on. The rename follows the reading of
        // the properties, so the generated name is the one that stands.
        const std::string memberName = std::string(Name) + "+" + std::to_string(created++);
        member->Rename(memberName.c_str());
        // Members keep the file's order, items among them too (AddChild puts an item first).
        AddChild(member);
        SetLastChild(member);
        // Has to follow AddChild, since the world matrix is worked out from the parent's.
        member->UpdateLocation(1, 1);
        member->UpdateProperties();
    }
    in.Close();
}

bool CBaseObject::IsEditorObject() const
{
    // Either ground is enough. An Optimized value of 2 does not count here; that value concerns
    // ChangeParent, which refuses to move such objects unless forced.
    return Optimized == 1 || (objectTemplate && objectTemplate->Editor_only != 0);
}

bool CBaseObject::ChangeTemplate(const char* templateName)
{
    CBaseTemplate* newTemplate = BaseObjectNaming::FindLoadedTemplate(templateName);
    // Both refusals come before anything is released, so a failed change leaves the object as it
    // was.
    if (newTemplate == nullptr)
        return false;
    // An object without a template accepts a template of any type.
    if (objectTemplate && newTemplate->GetType() != objectTemplate->GetType())
    {
        ConsolePrint(COLOR_RED, "Error! Cannot change the template to the one of a different type");
        return false;
    }
    // Released while objectTemplate still points at the old template; ResetRenderData follows once
    // the new one is in place.
    ReleaseRenderData();
    CBaseTemplate* oldTemplate = objectTemplate;
    if (oldTemplate)
    {
        if (IsTotallyDisabled())
            oldTemplate->ReleaseDisabledRef(false);
        oldTemplate->Release();
    }
    objectTemplate = newTemplate;
    objectTemplate->AddRef();
    // The disabled reference moves along with the ordinary one. Without this the destructor would
    // later give back a disabled reference that the new template had not counted.
    if (IsTotallyDisabled())
        objectTemplate->AddDisabledRef();
    ResetRenderData(false);
    if (soundStub)
        soundStub->OnTemplateChanged(newTemplate);
    return true;
}

void CBaseObject::RenumberReferences(CBaseObject* oldObject, CBaseObject* newObject)
{
    if (oldObject == nullptr || oldObject == newObject)
        return;
    // Every kind of reference an object can hold to another is renumbered here, so a
    // replacement reaches all of them whichever object is asked.
    gTimerCallList.RenumberReferences(oldObject, newObject);
    // The two type bits are tested independently, so an object that carries both has both kinds of
    // reference renumbered.
    if (typeBits & TYPE_BASE_CHARACTER)
        RenumberPlayerLinks(oldObject, newObject);
    if (typeBits & TYPE_LIGHT)
        RenumberLightReferences(oldObject, newObject);
}

// --- Base behaviour of the remaining slots ------------------------------------------------

void CBaseObject::GetScale(CVector3& scale) const
{
    scale = CVector3(Scale);
}

void CBaseObject::GetPositionCopy(CVector3& position) const
{
    position = CVector3(Position);
}

void CBaseObject::GetRotationCopy(CVector3& rotation) const
{
    rotation = CVector3(Rotation);
}

void CBaseObject::PassFlagsDown(int32_t first, int32_t second, bool downTree)
{
    // This class makes no use of the two values itself; it hands them unchanged to the children,
    // and from there down the whole subtree.
    if (!downTree)
        return;
    for (CBaseObject* child = objfirst; child; child = child->next)
        child->PassFlagsDown(first, second, true);
}

void CBaseObject::GetDebugString()
{
    ConsolePrint(COLOR_YELLOW, "Name: %s\n", Name);
}

// --- Tree ----------------------------------------------------------------------------------

namespace BaseObjectTree
{
// Logs a refused tree operation with the names involved.
void LogRefused(const char* operation, const CBaseObject* object, const CBaseObject* other)
{
    // Either object may be null here: SetChildAfter, for one, passes on a null sibling, which
    // stands for the front of the list.
    ConsolePrint(COLOR_RED, "%s: refused for %s and %s", operation, object ? object->Name : "(null)",
                 other ? other->Name : "(null)");
}

bool IsChildOf(const CBaseObject* child, const CBaseObject* parent)
{
    return child && child->belongsTo == parent;
}
} // namespace BaseObjectTree

// The child must already be out of any other list, because its prev and next are overwritten
// without unhooking the old neighbours; ChangeParent calls RemoveChild first. Locations are not
// updated here, so that is left to the caller.
void CBaseObject::AddChild(CBaseObject* child)
{
    if (child == nullptr)
        return;
    if (objfirst == nullptr)
    {
        child->prev = nullptr;
        child->next = nullptr;
        objfirst = child;
        objlast = child;
    }
    else if (child->typeBits & TYPE_ITEM)
    {
        child->prev = nullptr;
        child->next = objfirst;
        objfirst->prev = child;
        objfirst = child;
    }
    else
    {
        child->prev = objlast;
        child->next = nullptr;
        objlast->next = child;
        objlast = child;
    }
    child->belongsTo = this;
    // Called once the links are complete, so the handler sees the child in its final place.
    OnChildAdded(child);
    ArrangeSchematicChildren();
}

void CBaseObject::RemoveChild(CBaseObject* child)
{
    // A child of another parent is left alone, so the call is harmless for an object that has
    // already moved. The child's own prev and next keep their old values; callers that go on using
    // the child clear them.
    if (child == nullptr || child->belongsTo != this)
        return;
    if (child->prev)
        child->prev->next = child->next;
    else if (objfirst == child)
        objfirst = child->next;
    if (child->next)
        child->next->prev = child->prev;
    else if (objlast == child)
        objlast = child->prev;
    child->belongsTo = nullptr;
}

void CBaseObject::ChangeParent(CBaseObject* newParent, bool force, bool keepLocal)
{
    // No parent means the root object, so an object is not left loose this way while a root
    // exists.
    if (!newParent && gObjectManager)
        newParent = gObjectManager->rootObject;
    if (!newParent || newParent == this || newParent == belongsTo)
        return;
    // Moving an object under its own descendant would make a cycle.
    if (newParent->HasParent(this))
    {
        BaseObjectTree::LogRefused("ChangeParent", this, newParent);
        return;
    }
    // A value of 2 on either side blocks the move, without a message; force overrides it. The
    // cycle check above cannot be overridden.
    if ((Optimized == 2 || newParent->Optimized == 2) && !force)
        return;
    if (belongsTo)
        belongsTo->RemoveChild(this);
    prev = nullptr;
    next = nullptr;
    newParent->AddChild(this);
    // With keepLocal the object keeps its local values and so shifts in the world along with its
    // new parent. This path does not call UpdateLocation itself.
    if (keepLocal)
        return;
    // The storage product applies its right operand first: the world placement, then the
    // new parent's inverse.
    const Matrix local = newParent->inverseRenderMatrix * renderMatrix;
    DecomposeMatrix(local, Position, Rotation, Scale);
    UpdateLocation(1, 1);
}

void CBaseObject::SetChildAfter(CBaseObject* child, CBaseObject* sibling)
{
    if (!BaseObjectTree::IsChildOf(child, this) || (sibling && !BaseObjectTree::IsChildOf(sibling, this)) ||
        child == sibling)
    {
        BaseObjectTree::LogRefused("SetChildAfter", child, sibling);
        return;
    }
    // Already in the requested place: nothing is relinked or rearranged.
    if ((sibling == nullptr && objfirst == child) || (sibling && sibling->next == child))
        return;
    // The child is cut out first. RemoveChild is not used because the child keeps its parent
    // throughout.
    if (child->prev)
        child->prev->next = child->next;
    else
        objfirst = child->next;
    if (child->next)
        child->next->prev = child->prev;
    else
        objlast = child->prev;
    // A null sibling puts the child at the front.
    if (sibling)
    {
        child->prev = sibling;
        child->next = sibling->next;
        if (sibling->next)
            sibling->next->prev = child;
        sibling->next = child;
    }
    else
    {
        child->prev = nullptr;
        child->next = objfirst;
        if (objfirst)
            objfirst->prev = child;
        objfirst = child;
    }
    // The cut above may have moved objlast back. Moving A behind C in A, B, C first leaves B, C
    // with C last; A then has no next and becomes the last again.
    if (child->next == nullptr)
        objlast = child;
    ArrangeSchematicChildren();
}

void CBaseObject::SetLastChild(CBaseObject* child)
{
    if (!BaseObjectTree::IsChildOf(child, this))
    {
        BaseObjectTree::LogRefused("SetLastChild", child, this);
        return;
    }
    if (child->next == nullptr)
        return;
    // Rotate: the run after child moves to the front, keeping the cyclic order.
    CBaseObject* newFirst = child->next;
    // The list is closed into a ring first and then cut open behind child.
    objlast->next = objfirst;
    objfirst->prev = objlast;
    newFirst->prev = nullptr;
    child->next = nullptr;
    objfirst = newFirst;
    objlast = child;
    ArrangeSchematicChildren();
}

void CBaseObject::ArrangeSchematicChildren()
{
    // The layout serves the schematic view and is left alone while the game runs.
    if (objfirst == nullptr || gamerun::IsGameRunning())
        return;
    int32_t count = 0;
    for (const CBaseObject* child = objfirst; child; child = child->next)
        ++count;
    // Rows hold at most 6 children, 60 apart and centred on the parent by the width of the first
    // row. Eight children of a parent at X = 0 give one row from -150 to 150, then two more at
    // -150 and -90, 30 lower.
    const int32_t perRow = count < 6 ? count : 6;
    const float x0 = Schematic_position_X - static_cast<float>(perRow - 1) * 60.0f / 2.0f;
    float x = x0;
    float y = Schematic_position_Y - 30.0f;
    int32_t inRow = 0;
    for (CBaseObject* child = objfirst; child; child = child->next)
    {
        child->Schematic_position_X = x;
        child->Schematic_position_Y = y;
        // The child's own position has to be set before this call, because its children are laid
        // out around it.
        child->ArrangeSchematicChildren();
        x += 60.0f;
        if (++inRow == 6)
        {
            inRow = 0;
            x = x0;
            y -= 30.0f;
        }
    }
}

void CBaseObject::Unlink()
{
    GameStop();
    ReleaseRenderData();
    // Each pass must take the first child out of the list, or the loop would not end; hence the
    // forced second attempt below.
    while (CBaseObject* child = objfirst)
    {
        if (belongsTo)
        {
            // The children move up to this object's parent and keep their place in the world,
            // since keepLocal is false.
            child->ChangeParent(belongsTo, false, false);
            // An optimisation result refuses to move unless forced; it must still leave.
            if (child->belongsTo == this)
                child->ChangeParent(belongsTo, true, false);
        }
        else
        {
            // With no parent to take them, the children are left without one; they are not
            // deleted.
            RemoveChild(child);
            child->prev = nullptr;
            child->next = nullptr;
        }
    }
    if (belongsTo)
        belongsTo->RemoveChild(this);
    prev = nullptr;
    next = nullptr;
}

void CBaseObject::DetachAllChildren()
{
    // The children are deleted, not just detached, apart from those already being deleted. When
    // Unlink runs afterwards it finds none to hand to the parent.
    while (CBaseObject* child = objfirst)
    {
        RemoveChild(child);
        child->prev = nullptr;
        child->next = nullptr;
        if (!child->IsBeingDeleted())
            delete child;
    }
    objfirst = nullptr;
    objlast = nullptr;
    Unlink();
}

CBaseObject* CBaseObject::DuplicateMeAndChildren(CBaseObject* parent)
{
    if (parent == nullptr)
        parent = belongsTo;
    if (parent == nullptr || objectTemplate == nullptr)
        return nullptr;
    // The children as they are now: the copy may be linked under this object or one of
    // its descendants, and must not be copied again.
    CDynArray<CBaseObject*> children;
    for (CBaseObject* child = objfirst; child; child = child->next)
    {
        // Group members are left out because BindToTemplate creates the copy's own members from
        // the group file.
        if (!(child->flagByte1 & OBJFLAG1_GROUP_MEMBER))
            children.Append(child);
    }
    // Made as the object manager makes any object of the template, so a second object
    // of a Unique template is refused here too.
    CBaseObject* copy =
        gObjectManager ? gObjectManager->CreateObjectFromTemplate(objectTemplate, parent) : nullptr;
    if (copy == nullptr)
        return nullptr;
    copy->BindToTemplate();
    CItem::CopyPropertiesFrom(copy, this, nullptr);
    // SetUniqueName writes Name without touching the index, so the copy is taken out under its
    // present name and filed again under the new one.
    if (gObjectManager)
        gObjectManager->RemoveFromNameIndex(copy);
    copy->SetUniqueName(Name);
    if (gObjectManager)
        gObjectManager->AddToNameIndex(copy);
    copy->Schematic_position_X = Schematic_position_X + 30.0f;
    copy->Schematic_position_Y = Schematic_position_Y;
    copy->UpdateLocation(1, 1);
    copy->UpdateProperties();
    CloneObjectSetsTo(copy);
    // Each child is copied under the new object, with its own subtree. The result is ignored, so a
    // child that cannot be duplicated is missing from the copy while the rest goes on.
    for (int32_t i = 0; i < children.GetCount(); ++i)
        children[i]->DuplicateMeAndChildren(copy);
    return copy;
}

void CBaseObject::CollectHierarchy(CDynArray<CBaseObject*>& list, bool unique)
{
    for (CBaseObject* object = this; object; object = NextInTree(object, this))
    {
        // With unique set, the search covers whatever the caller had already put in the list, so
        // several hierarchies can be gathered without repeats. It costs a pass through the list
        // for each object.
        if (!unique || list.Find(object) < 0)
            list.Append(object);
    }
}

int32_t CBaseObject::CountAllDowntree() const
{
    // The object itself is counted, so one without children gives 1.
    int32_t count = 0;
    for (const CBaseObject* object = this; object; object = NextInTree(object, this))
        ++count;
    return count;
}

bool CBaseObject::HasParent(const CBaseObject* object) const
{
    if (object == nullptr)
        return false;
    // Looks at every ancestor, not just the direct parent; the object itself does not count.
    for (const CBaseObject* parent = belongsTo; parent; parent = parent->belongsTo)
    {
        if (parent == object)
            return true;
    }
    return false;
}

CBaseObject* CBaseObject::GetTopParent()
{
    CBaseObject* object = this;
    // Stops below the scene, so a direct child of the scene, or an object without a parent,
    // returns itself.
    while (object->belongsTo && !(object->belongsTo->typeBits & TYPE_SCENE))
        object = object->belongsTo;
    return object;
}

CBaseObject* CBaseObject::FindChildByClass(const char* classExpression) const
{
    // Direct children only, in list order; the first match wins.
    for (CBaseObject* child = objfirst; child; child = child->next)
    {
        if (child->TestClass(classExpression))
            return child;
    }
    return nullptr;
}

CBaseObject* CBaseObject::FindNearestChildByClass(const CVector3& point, const char* classExpression) const
{
    CBaseObject* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (CBaseObject* child = objfirst; child; child = child->next)
    {
        if (!child->TestClass(classExpression))
            continue;
        const float dx = child->renderMatrix.m[3][0] - point.x;
        const float dy = child->renderMatrix.m[3][1] - point.y;
        const float dz = child->renderMatrix.m[3][2] - point.z;
        // The squared distance orders the children just as the true one would and saves a square
        // root. The point must be in world coordinates, as row 3 of renderMatrix is.
        const float distance = dx * dx + dy * dy + dz * dz;
        // The null test accepts the first match whatever its distance, so the starting value of 0
        // is not compared. On a tie the earlier child stays.
        if (nearest == nullptr || distance < nearestDistance)
        {
            nearest = child;
            nearestDistance = distance;
        }
    }
    return nearest;
}

CBaseObject* CBaseObject::FindChildByTemplate(const char* templateFileName) const
{
    if (gTemplateManager == nullptr)
        return nullptr;
    // The file name is resolved to a template id once, so the walk below compares plain numbers.
    const int32_t index = gTemplateManager->FindTemplateByFileName(templateFileName);
    if (index < 0)
        return nullptr;
    for (CBaseObject* child = objfirst; child; child = child->next)
    {
        if (child->objectTemplate && child->objectTemplate->id == index)
            return child;
    }
    return nullptr;
}

CBaseObject* CBaseObject::FindChildByID(int32_t childId) const
{
    for (CBaseObject* child = objfirst; child; child = child->next)
    {
        if (child->id == childId)
            return child;
    }
    return nullptr;
}

// --- Location maths ------------------------------------------------------------------------

namespace BaseObjectMath
{

// Sine and cosine of an angle in degrees; exactly 0 and 1 for an angle of 0.
void SinCos(float degrees, float& s, float& c)
{
    if (degrees == 0.0f)
    {
        s = 0.0f;
        c = 1.0f;
        return;
    }
    const float radians = degrees * kDegreesToRadians;
    s = std::sin(radians);
    c = std::cos(radians);
}

// Into [0, 360); a non-finite angle becomes 0. fmod keeps the exact results of repeated
// subtraction for ordinary angles and ends for huge ones.
float NormalizeAngle(float degrees)
{
    if (!std::isfinite(degrees))
        return 0.0f;
    // fmod keeps the sign of its input: 725 gives 5, while -30 stays -30 and becomes 330 in the
    // next step.
    float a = std::fmod(degrees, 360.0f);
    if (a < 0.0f)
        a += 360.0f;
    // A tiny negative angle such as -0.000001 rounds to exactly 360 when 360 is added in float,
    // and this brings it back to 0.
    if (a >= 360.0f)
        a -= 360.0f;
    return a;
}

// Full 4x4 determinant expanded along the fourth column; zero elements are skipped.
float Determinant(const Matrix& m)
{
    float det = 0.0f;
    for (int32_t row = 0; row < 4; ++row)
    {
        const float element = m.m[row][3];
        // In a location matrix the fourth column is 0, 0, 0, 1, so just the last row counts and
        // the result is the determinant of the upper 3x3 part.
        if (element == 0.0f)
            continue;
        float minor[9];
        int32_t at = 0;
        for (int32_t r = 0; r < 4; ++r)
        {
            if (r == row)
                continue;
            for (int32_t c = 0; c < 3; ++c)
                minor[at++] = m.m[r][c];
        }
        const float sign = ((row + 3) % 2 == 0) ? 1.0f : -1.0f;
        det += sign * element * MatrixDeterminant3x3(minor);
    }
    return det;
}

float RowLength(const Matrix& m, int32_t row)
{
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

// Angles in degrees of three (normalised or not) rows; each negative angle gains 360 once.
Vector AnglesOfRows(const float* r0, const float* r1, const float* r2)
{
    float x;
    float y;
    float z;
    // In the rotation built by BuildMatrices this element is minus the sine of y, so values near 1
    // or -1 mean that y is 270 or 90 degrees.
    const float t = r0[2];
    if (t >= 0.999999f)
    {
        // At these two poles x and z turn about the same axis and cannot be told apart, so z is
        // set to 0 and x takes the whole turn.
        x = std::atan2(-r1[0], -r2[0]);
        y = 4.712389f;
        z = 0.0f;
    }
    else if (t <= -0.999999f)
    {
        x = std::atan2(r1[0], r2[0]);
        y = 0.5f * kPi;
        z = 0.0f;
    }
    else
    {
        x = std::atan2(r1[2], r2[2]);
        // asin yields -90 to 90 degrees, so a y outside that range comes back as another triple
        // for the same orientation, with x and z turned by 180. TurnedRotation undoes this.
        y = std::asin(-t);
        z = std::atan2(r0[1], r0[0]);
    }
    Vector angles(x * kRadiansToDegrees, y * kRadiansToDegrees, z * kRadiansToDegrees, 1.0f);
    if (angles.x < 0.0f)
        angles.x += 360.0f;
    if (angles.y < 0.0f)
        angles.y += 360.0f;
    if (angles.z < 0.0f)
        angles.z += 360.0f;
    return angles;
}
} // namespace BaseObjectMath

namespace BaseObjectMath
{
// The local matrix (when local is given) and its exact inverse from one set of sines and
// cosines: the inverse T(-p) x Rz(-z) x Ry(-y) x Rx(-x) x S(1/s) is the transpose of the
// rotation with each column divided by the scale, and the translation turned by it.
void BuildMatrices(const Vector& position, const Vector& rotation, const Vector& scale, Matrix* local,
                   Matrix& inverse)
{
    float s0, c0, s1, c1, s2, c2;
    SinCos(rotation.x, s0, c0);
    SinCos(rotation.y, s1, c1);
    SinCos(rotation.z, s2, c2);
    const float r[3][3] = {{c1 * c2, c1 * s2, -s1},
                           {s0 * s1 * c2 - c0 * s2, s0 * s1 * s2 + c0 * c2, s0 * c1},
                           {c0 * s1 * c2 + s0 * s2, c0 * s1 * s2 - s0 * c2, c0 * c1}};
    const float scales[3] = {scale.x, scale.y, scale.z};
    if (local)
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            for (int32_t j = 0; j < 3; ++j)
                local->m[i][j] = scales[i] * r[i][j];
            local->m[i][3] = 0.0f;
        }
        local->m[3][0] = position.x;
        local->m[3][1] = position.y;
        local->m[3][2] = position.z;
        local->m[3][3] = 1.0f;
    }
    // Each scale must be nonzero, because a zero gives an infinite factor here and an inverse that
    // cannot be used.
    const float inv[3] = {1.0f / scales[0], 1.0f / scales[1], 1.0f / scales[2]};
    for (int32_t i = 0; i < 3; ++i)
    {
        for (int32_t j = 0; j < 3; ++j)
            inverse.m[i][j] = r[j][i] * inv[j];
        inverse.m[i][3] = 0.0f;
    }
    // Needs the upper part of the inverse to be filled in already. At position x = 5 with scale 2
    // and no rotation the factor is 0.5 and the result -2.5, so a point at 5 maps to 5 * 0.5 - 2.5
    // = 0.
    for (int32_t j = 0; j < 3; ++j)
        inverse.m[3][j] =
            -(position.x * inverse.m[0][j] + position.y * inverse.m[1][j] + position.z * inverse.m[2][j]);
    inverse.m[3][3] = 1.0f;
}
} // namespace BaseObjectMath

Matrix CBaseObject::BuildLocationMatrix(const Vector& position, const Vector& rotation, const Vector& scale)
{
    Matrix local;
    Matrix inverse;
    BaseObjectMath::BuildMatrices(position, rotation, scale, &local, inverse);
    return local;
}

Matrix CBaseObject::BuildInverseLocationMatrix(const Vector& position, const Vector& rotation,
                                               const Vector& scale)
{
    Matrix inverse;
    BaseObjectMath::BuildMatrices(position, rotation, scale, nullptr, inverse);
    return inverse;
}

void CBaseObject::DecomposeMatrix(const Matrix& matrix, Vector& position, Vector& rotation, Vector& scale)
{
    position = matrix[3];
    // Row lengths carry no sign, so they give the size of each scale but not a mirroring.
    scale = Vector(BaseObjectMath::RowLength(matrix, 0), BaseObjectMath::RowLength(matrix, 1),
                   BaseObjectMath::RowLength(matrix, 2), 1.0f);
    // A negative determinant shows a mirroring but not its axis, so z takes the sign. A scale of
    // -1, 1, 1 comes back as 1, 1, -1, with a rotation that makes up the difference.
    if (BaseObjectMath::Determinant(matrix) < 0.0f)
        scale.z = -scale.z;
    float rows[3][3];
    const float lengths[3] = {scale.x, scale.y, scale.z};
    for (int32_t i = 0; i < 3; ++i)
    {
        for (int32_t j = 0; j < 3; ++j)
            rows[i][j] = lengths[i] != 0.0f ? matrix.m[i][j] / lengths[i] : 0.0f;
    }
    rotation = BaseObjectMath::AnglesOfRows(rows[0], rows[1], rows[2]);
}

// --- Location ------------------------------------------------------------------------------

void CBaseObject::UpdateLocation(int32_t rebuild, int32_t children)
{
    // With rebuild 0 the caller has already stored an exact locationMatrix, as SetGlobalLocation
    // does; the inverse still comes from Position, Rotation and Scale, so these must be set
    // beforehand.
    BaseObjectMath::BuildMatrices(Position, Rotation, Scale, rebuild ? &locationMatrix : nullptr,
                                  inverseLocationMatrix);
    // The scene's own location never applies to its children.
    if (belongsTo && !(belongsTo->typeBits & TYPE_SCENE))
    {
        // Mult(a, b) applies b first: the local placement, then the parent's.
        renderMatrix.Mult(belongsTo->renderMatrix, locationMatrix);
        // The inverse of a product reverses its factors: the parent's inverse is applied first,
        // then the local one.
        inverseRenderMatrix.Mult(inverseLocationMatrix, belongsTo->inverseRenderMatrix);
    }
    else
    {
        renderMatrix = locationMatrix;
        inverseRenderMatrix = inverseLocationMatrix;
    }
    // Tested on the world matrix, because a mirrored parent mirrors its children too, and two
    // mirrorings cancel out.
    if (BaseObjectMath::Determinant(renderMatrix) < 0.0f)
        flagByte1 |= OBJFLAG1_MIRRORED;
    else
        flagByte1 &= static_cast<uint8_t>(~OBJFLAG1_MIRRORED);
    // A child's "LocationUpdateCallback" may delete the child, a sibling or this object.
    if (children && !WalkChildren(this, [](CBaseObject* child) { child->UpdateLocation(1, 1); }))
        return;
    UpdateGlobalBoundingBox();
    // A hidden object's placement is not refreshed here.
    if (!Hidden && gObjectManager)
    {
        CBoundingBox box;
        GetGlobalBB(box);
        gObjectManager->UpdateObjectPlacement(this, box);
    }
    if (soundStub)
        soundStub->UpdatePositionFromOwner(this);
    // Comes last because the script may delete this object; no member is used after it.
    if (flagByte1 & OBJFLAG1_LOCATION_CALLBACK)
        gLua.Play(this, "LocationUpdateCallback");
}

void CBaseObject::SetPosition(float x, float y, float z)
{
    // This overload updates even when nothing has changed; the one taking a vector returns early
    // in that case.
    Position = Vector(x, y, z, 1.0f);
    UpdateLocation(1, 1);
}

void CBaseObject::SetPosition(const CVector3& position)
{
    // The early return spares an update of the whole subtree and the script callback.
    if (position.x == Position.x && position.y == Position.y && position.z == Position.z)
        return;
    Position = Vector(position, 1.0f);
    UpdateLocation(1, 1);
}

void CBaseObject::SetRotation(float x, float y, float z)
{
    Rotation = Vector(BaseObjectMath::NormalizeAngle(x), BaseObjectMath::NormalizeAngle(y),
                      BaseObjectMath::NormalizeAngle(z), 1.0f);
    UpdateLocation(1, 1);
}

void CBaseObject::SetRotation(const CVector3& rotation)
{
    // The stored angles are normalised but the incoming ones are not: 370 differs from a stored
    // 10, so it leads to an update although the rotation stays the same.
    if (rotation.x == Rotation.x && rotation.y == Rotation.y && rotation.z == Rotation.z)
        return;
    Rotation = Vector(BaseObjectMath::NormalizeAngle(rotation.x), BaseObjectMath::NormalizeAngle(rotation.y),
                      BaseObjectMath::NormalizeAngle(rotation.z), 1.0f);
    UpdateLocation(1, 1);
}

void CBaseObject::SetScale(float x, float y, float z)
{
    // Goes through the vector overload, so an unchanged scale is skipped here too, unlike in the
    // three-number forms of SetPosition and SetRotation.
    SetScale(CVector3(x, y, z));
}

void CBaseObject::SetScale(const CVector3& scale)
{
    // Exact comparison: any change, however small, moves the object.
    if (scale.x == Scale.x && scale.y == Scale.y && scale.z == Scale.z)
        return;
    Scale = Vector(scale, 1.0f);
    UpdateLocation(1, 1);
}

void CBaseObject::SetLocationMatrix(const Matrix& matrix)
{
    // UpdateLocation rebuilds locationMatrix from the three parts, so a shear in the given matrix,
    // which they cannot express, is lost.
    DecomposeMatrix(matrix, Position, Rotation, Scale);
    UpdateLocation(1, 1);
}

void CBaseObject::SetGlobalLocation(const Matrix& world)
{
    if (typeBits & TYPE_SCENE)
        return;
    // Without a parent the world is the local frame.
    if (belongsTo && !(belongsTo->typeBits & TYPE_SCENE))
        locationMatrix.Mult(belongsTo->inverseRenderMatrix, world);
    else
        locationMatrix = world;
    DecomposeMatrix(locationMatrix, Position, Rotation, Scale);
    // rebuild is 0 so that the matrix just stored stays exact and is not replaced by one put
    // together from the decomposed parts.
    UpdateLocation(0, 1);
}

void CBaseObject::RecomputeLocalLocation(const Matrix& world)
{
    if (typeBits & TYPE_SCENE)
        return;
    if (belongsTo && !(belongsTo->typeBits & TYPE_SCENE))
        locationMatrix.Mult(belongsTo->inverseRenderMatrix, world);
    else
        locationMatrix = world;
    // Takes just position and angles from the matrix; unlike in SetGlobalLocation, Scale keeps its
    // value.
    Position = locationMatrix[3];
    Rotation = BaseObjectMath::AnglesOfRows(locationMatrix.m[0], locationMatrix.m[1], locationMatrix.m[2]);
    UpdateLocation(0, 1);
}

void CBaseObject::Teleport(const CVector3& position, const CVector3& rotation)
{
    SetPosition(position);
    SetRotation(rotation);
    // The doll is given the new placement explicitly, because UpdateLocation does not pass it on.
    if (physicsDoll)
        physicsDoll->SetLocation(position, rotation, false);
}

void CBaseObject::Teleport3(const CVector3& position, const CVector3& rotation, bool flag)
{
    SetPosition(position);
    SetRotation(rotation);
    // Differs from the two-argument Teleport just in handing the caller's flag to the doll.
    if (physicsDoll)
        physicsDoll->SetLocation(position, rotation, flag);
}

void CBaseObject::Teleport(CBaseObject* destination)
{
    if (destination == nullptr)
    {
        ConsolePrint(COLOR_RED, "%s: attempt to teleport to a NULL destination", Name);
        return;
    }
    TeleportToMatrix(destination->renderMatrix, CVector3(0.0f, 0.0f, 0.0f));
}

void CBaseObject::TeleportToMatrix(const Matrix& matrix, const CVector3& angleOffsets)
{
    Vector position;
    Vector rotation;
    Vector scale;
    // The scale found here is dropped, so the object takes over the place and direction but keeps
    // its own size.
    DecomposeMatrix(matrix, position, rotation, scale);
    const CVector3 turned = TurnedRotation(CVector3(rotation.x, rotation.y, rotation.z));
    // The offsets are added after the angles have been turned; SetRotation wraps a sum such as 350
    // + 20 to 10.
    Teleport(CVector3(position), turned + angleOffsets);
}

CVector3 CBaseObject::TurnedRotation(const CVector3& rotation)
{
    float x = rotation.x;
    float y = rotation.y;
    float z = rotation.z;
    // The triples x, y, z and x + 180, 180 - y, z + 180 describe the same rotation. A turn of y =
    // 120 alone is decomposed as 180, 60, 180 and becomes 0, 120, 0 again here. Rounding lets a z
    // slightly off 180 count as well.
    if (std::floor(z + 0.5f) == 180.0f)
    {
        x = std::fmod(x + 180.0f, 360.0f);
        y = std::fmod(180.0f - y, 360.0f);
        z = std::fmod(z + 180.0f, 360.0f);
    }
    return CVector3(BaseObjectMath::NormalizeAngle(x), BaseObjectMath::NormalizeAngle(y),
                    BaseObjectMath::NormalizeAngle(z));
}
