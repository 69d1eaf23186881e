// The actor-bound action base: the actor lookup, the "AarN" chunk, the conflict test,
// cloning and the editor checks, and the shared choice list.
#include "cutscene/CutsceneMeshAction.h"

#include "core/AsciiCase.h"
#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "core/GlobalTimer.h"
#include "cutscene/Cutscene.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/SceneIterator.h"
#include "scene/TreeWalk.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

// Binds a cutscene action to one scene object by name. Derived actions supply the name through
// GetActorName and SetActorName and narrow the choice through AcceptsObject; the object is looked
// up again at each use, with no pointer kept. Much of the work sits in static helpers that take a
// plain CCutsceneAction, and the virtual methods forward to them. Their messages share one check
// text, which the editor commands clear first and reading a file only adds to. The choice list is
// separate shared state: it is filled, then sorted, and only then searched with FindChoice.
CCutsceneMeshAction::CCutsceneMeshAction(CCutscene* cutscene) : CCutsceneAction(cutscene) {}

const CPropertyList* CCutsceneMeshAction::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneMeshAction);
}

bool CCutsceneMeshAction::AcceptsObject(const CBaseObject& object) const
{
    return (object.GetType() & TYPE_MESH) != 0;
}

CBaseObject* CCutsceneMeshAction::FindActor() const
{
    return FindActionActor(*this, GetActorName());
}

void CCutsceneMeshAction::CopyActorName(char (&field)[kActorNameSize], const char* name)
{
    // Only the name and its terminator are written: the rest of the field keeps what it
    // held, and the file stores the whole field.
    if (name == nullptr)
        name = "";
    // At most kActorNameSize - 1 characters are taken, which leaves room for the terminator; a
    // longer name is cut.
    const size_t length = strnlen(name, kActorNameSize - 1);
    // The name may lie inside the field itself, as when an action is given its own name, so the
    // overlap-tolerant copy is needed.
    std::memmove(field, name, length);
    field[length] = '\0';
    field[kActorNameSize - 1] = '\0';
}

void CCutsceneMeshAction::GetBoundingBox(CBoundingBox& box) const
{
    GetActorBoundingBox(*this, box);
}

bool CCutsceneMeshAction::IsSameKind(const CCutsceneAction& other) const
{
    // The whole mask must be present, not just one bit of it, before the other action is treated
    // as bound to an actor.
    if ((other.GetKindFlags() & CUTSCENE_KIND_ACTOR_ACTION) != CUTSCENE_KIND_ACTOR_ACTION)
        return false;
    const auto* mesh = dynamic_cast<const CCutsceneMeshAction*>(&other);
    // Categories are bit masks and one shared bit is enough for a conflict. An action whose
    // category is 0 therefore conflicts with nothing.
    if (mesh == nullptr || (mesh->GetConflictCategory() & GetConflictCategory()) == 0)
        return false;
    const char* mine = GetActorName();
    const char* theirs = other.GetActorName();
    // Names are compared with letter case: actions on "Guard" and "guard" do not conflict.
    return mine != nullptr && theirs != nullptr && std::strcmp(mine, theirs) == 0;
}

void CCutsceneMeshAction::ResolveTargets()
{
    Ready = FindActor() != nullptr ? 1 : 0;
}

CCutsceneAction* CCutsceneMeshAction::Clone(CCutsceneAction* target) const
{
    target = CCutsceneAction::Clone(target);
    // The name goes through the target's virtual setter, so each derived class fills its own field
    // and need not copy it in its own Clone.
    if (target != nullptr)
        target->SetActorName(GetActorName());
    return target;
}

int32_t CCutsceneMeshAction::Serialize(ChunkSaver& saver)
{
    const int32_t result = CCutsceneAction::Serialize(saver);
    SerializeActorName(*this, saver);
    return result;
}

const char* CCutsceneMeshAction::PlaceFromEditor(CCamera*)
{
    return PlaceActorFromEditor(*this);
}

const char* CCutsceneMeshAction::CheckTargets()
{
    return CheckActor(*this);
}

void CCutsceneMeshAction::GetActorBoundingBox(const CCutsceneAction& action, CBoundingBox& box)
{
    // Reset first, so that an actor that cannot be found leaves a reset box and not the caller's
    // old values.
    box.Reset();
    if (CBaseObject* actor = FindActionActor(action, action.GetActorName()))
        actor->GetGlobalBB(box);
}

void CCutsceneMeshAction::SerializeActorName(CCutsceneAction& action, ChunkSaver& saver)
{
    // The whole field is kept: what follows the terminator is stored as it is.
    char* field = const_cast<char*>(action.GetActorName());
    if (field == nullptr)
        return;
    // Reading writes straight into the action's field, so GetActorName must return a writable
    // array of kActorNameSize bytes that belongs to the action.
    saver.Process(ChunkSaver::OP_WHOLE, "AarN", int32_t(kActorNameSize), field);
    // A stored field may fill all its bytes without a terminator, so one is forced before the
    // lookup and the message use it as text.
    field[kActorNameSize - 1] = '\0';
    // A missing actor is reported only while reading, and reading goes on: the name is kept and
    // the object may still turn up later.
    if (saver.GetMode() == ChunkSaver::MODE_READ && FindActionActor(action, field) == nullptr)
        AppendCheckLine("%s: can't find %s: %s,", action.GetTypeName(), action.GetActorKindName(), field);
}

const char* CCutsceneMeshAction::PlaceActorFromEditor(CCutsceneAction& action)
{
    // The selected objects and everything below them: exactly one object may be visited.
    CBaseObject* chosen = nullptr;
    int32_t visited = 0;
    CSceneIterator selection(CSceneIterator::kWalkSelectedTops);
    for (CBaseObject* top = selection.Next(); top != nullptr; top = selection.Next())
        for (CBaseObject* object = top; object != nullptr; object = NextInTree(object, top))
        {
            // Counted before the type test, so children and unsuitable objects count too: a
            // selected character with one child object below it is already two and is refused.
            if (++visited > 1)
            {
                ClearCheckText();
                AppendCheckLine("%s:Too many selected objects", action.GetTypeName());
                return GetCheckText();
            }
            if (action.AcceptsObject(*object))
                chosen = object;
        }
    if (chosen == nullptr)
    {
        ClearCheckText();
        AppendCheckLine("%s: You have to select %s", action.GetTypeName(), action.GetActorKindName());
        return GetCheckText();
    }
    // Reached only with exactly one suitable object, so the errors above leave the old name in
    // place.
    action.SetActorName(chosen->Name);
    return nullptr;
}

const char* CCutsceneMeshAction::CheckActor(const CCutsceneAction& action)
{
    // Cleared even when the actor is found, so no message of an earlier check remains.
    ClearCheckText();
    if (FindActionActor(action, action.GetActorName()) != nullptr)
        return nullptr;
    AppendCheckLine("%s:: Unknown %s: %s", action.GetTypeName(), action.GetActorKindName(),
                    action.GetActorName());
    return GetCheckText();
}

void CCutsceneMeshAction::AppendCheckLine(const char* format, ...)
{
    // Type and kind names are short and an actor name has at most 59 characters.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    AppendCheckText(line);
}

void CCutsceneMeshAction::PrepareActor(CBaseObject& object)
{
    PrepareCutsceneActor(object);
}

CGameTime CCutsceneMeshAction::GameTimeAt(float offset, float fallback) const
{
    const CGameTime now = gGlobalTimer.GetGameTime();
    // Without a cutscene there is no start to count from, and the offset is ignored.
    if (Cutscene == nullptr)
        return now;
    CGameTime moment;
    moment.SetAdd(Cutscene->StartGameTime, offset);
    // At the closing update a moment still ahead would start an animation after the
    // cutscene is gone: it is put just behind now instead.
    if (Cutscene->AtEnd && moment > now)
        moment.SetAdd(now, -fallback);
    return moment;
}

namespace
{
// The choice list keeps its own copies of the names: the templates they come from may be
// unloaded while the list is still shown.
struct ChoiceList
{
    // A deque because adding at its end does not move the strings already there. In a vector,
    // growth could move them and leave the pointers in entries dangling.
    std::deque<std::string> texts;
    CDynArray<const char*> entries;
};

ChoiceList& Choices()
{
    static ChoiceList list;
    return list;
}
} // namespace

const char* const* CCutsceneMeshAction::GetChoiceList()
{
    return Choices().entries.GetData();
}

int32_t CCutsceneMeshAction::GetChoiceCount()
{
    return Choices().entries.GetCount();
}

const char* CCutsceneMeshAction::GetChoice(int32_t index)
{
    const CDynArray<const char*>& entries = Choices().entries;
    return index >= 0 && index < entries.GetCount() ? entries[index] : nullptr;
}

void CCutsceneMeshAction::ClearChoiceList()
{
    // The pointers go before the strings they point into, so entries never refers to freed text.
    Choices().entries.RemoveAll();
    Choices().texts.clear();
}

void CCutsceneMeshAction::AddChoice(const char* text)
{
    ChoiceList& list = Choices();
    list.texts.emplace_back(text != nullptr ? text : "");
    // Points at the stored copy and not at the argument, which the caller may release after the
    // call.
    list.entries.Append(list.texts.back().c_str());
}

void CCutsceneMeshAction::SortChoiceList()
{
    CDynArray<const char*>& entries = Choices().entries;
    // Only the pointers are reordered, so the strings stay put. Names that differ just in letter
    // case keep the order they were added in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const char* a, const char* b) { return AsciiCompareNoCase(a, b) < 0; });
}

int32_t CCutsceneMeshAction::FindChoice(const char* name)
{
    if (name == nullptr)
        return -1;
    const CDynArray<const char*>& entries = Choices().entries;
    // A binary search: it needs the list sorted by SortChoiceList with this same comparison, and a
    // name added afterwards calls for another sort.
    const auto first = std::lower_bound(entries.begin(), entries.end(), name,
                                        [](const char* entry, const char* key)
                                        { return AsciiCompareNoCase(entry, key) < 0; });
    // The search ignores letter case but the match must be exact: with just "Idle" listed, "idle"
    // answers -1.
    if (first == entries.end() || std::strcmp(*first, name) != 0)
        return -1;
    return static_cast<int32_t>(first - entries.begin());
}
