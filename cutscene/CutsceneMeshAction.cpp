// The actor-bound action base: the actor lookup, the "AarN" chunk, the conflict test,
// cloning and the editor checks, and the shared choice list.
#include "cutscene/CutsceneMeshAction.h"

#include "core/BoundingBox.h"
#include "cutscene/Cutscene.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"

#include <cstdio>
#include <cstring>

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
    if (name == nullptr)
        name = "";
    std::strncpy(field, name, kActorNameSize - 1);
    field[kActorNameSize - 1] = '\0';
}

void CCutsceneMeshAction::GetBoundingBox(CBoundingBox& box) const
{
    box.Reset();
    if (CBaseObject* actor = FindActor())
        actor->GetGlobalBB(box);
}

bool CCutsceneMeshAction::IsSameKind(const CCutsceneAction& other) const
{
    if ((other.GetKindFlags() & CUTSCENE_KIND_ACTOR_ACTION) != CUTSCENE_KIND_ACTOR_ACTION)
        return false;
    const auto* mesh = dynamic_cast<const CCutsceneMeshAction*>(&other);
    if (mesh == nullptr || (mesh->GetConflictCategory() & GetConflictCategory()) == 0)
        return false;
    const char* mine = GetActorName();
    const char* theirs = other.GetActorName();
    return mine != nullptr && theirs != nullptr && std::strcmp(mine, theirs) == 0;
}

void CCutsceneMeshAction::ResolveTargets()
{
    Ready = FindActor() != nullptr ? 1 : 0;
}

CCutsceneAction* CCutsceneMeshAction::Clone(CCutsceneAction* target) const
{
    target = CCutsceneAction::Clone(target);
    if (target != nullptr)
        target->SetActorName(GetActorName());
    return target;
}

int32_t CCutsceneMeshAction::Serialize(ChunkSaver& saver)
{
    CCutsceneAction::Serialize(saver);
    // The whole field is kept: what follows the terminator is stored as it is.
    char* field = const_cast<char*>(GetActorName());
    saver.Process(ChunkSaver::OP_WHOLE, "AarN", int32_t(kActorNameSize), field);
    field[kActorNameSize - 1] = '\0';
    if (saver.GetMode() == 1 && FindActor() == nullptr)
    {
        char line[256];
        std::snprintf(line, sizeof(line), "%s: can't find %s: %s,", GetTypeName(), GetActorKindName(), field);
        AppendCheckText(line);
    }
    return 0;
}

const char* CCutsceneMeshAction::CheckTargets()
{
    ClearCheckText();
    if (FindActor() != nullptr)
        return nullptr;
    char line[256];
    std::snprintf(line, sizeof(line), "%s:: Unknown %s: %s", GetTypeName(), GetActorKindName(), GetActorName());
    AppendCheckText(line);
    return GetCheckText();
}

// ---- Owned by the mesh-base engineer: placeholders until then. ----

const char* CCutsceneMeshAction::PlaceFromEditor(CCamera*)
{
    return nullptr;
}

void CCutsceneMeshAction::PrepareActor(CBaseObject& object)
{
    PrepareCutsceneActor(object);
}

CGameTime CCutsceneMeshAction::GameTimeAt(float, float) const
{
    return Cutscene != nullptr ? Cutscene->StartGameTime : CGameTime();
}

const char* const* CCutsceneMeshAction::GetChoiceList()
{
    return nullptr;
}

int32_t CCutsceneMeshAction::GetChoiceCount()
{
    return 0;
}

void CCutsceneMeshAction::ClearChoiceList() {}

void CCutsceneMeshAction::AddChoice(const char*) {}

void CCutsceneMeshAction::SortChoiceList() {}
