// The dialog manager: running dialogs, the actor table, and each dialog's begin, step and
// stop.
#include "cutscene/DialogManager.h"

#include "characters/BaseCharacterObject.h"
#include "core/Console.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "cutscene/KeyCurve.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scenesound/ObjectSoundStub.h"
#include "script/LuaSystem.h"
#include "sound/SoundEngine.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

CDialogManager gDialogManager;

namespace
{
// The play mask of a dialog that plays only its user-interface actions.
constexpr int32_t kUserInterfacePlayMask = 0x100;
// Kind flags of the actions whose actors a dialog registers.
constexpr int32_t kObjectActionFlags = CUTSCENE_KIND_ACTION | CUTSCENE_KIND_OBJECT;
// Seconds past the end at which the closing update runs.
constexpr float kClosingOffset = 0.001f;
constexpr float kSubtitleOffset = 0.0001f;
// An actor's speech fades out over this many seconds when its dialog lets it go.
constexpr float kSpeechFadeTime = 0.3f;

uintptr_t KeyOf(const CBaseObject* object)
{
    return reinterpret_cast<uintptr_t>(object);
}

constexpr int64_t kChunkHeaderBytes = 8;
// The least bytes one stored dialog takes: six chunk headers and the payloads of "ctsA",
// "ctsL", "ddCl" and "ddFl" (the two texts may be empty).
constexpr int64_t kLeastDialogBytes = 6 * kChunkHeaderBytes + 1 + 1 + 4 + 4;
// Room of the cutscene's play state "dblk" (a longer one is cut).
constexpr int32_t kPlayStateBytes = 27;

// Runs one whole-chunk read and answers whether the chunk was the next one in the file. The
// chunk file finds a chunk it misses at the read position anywhere in the section, and the
// dialogs' chunks repeat: one found elsewhere may be another dialog's.
template <typename Read> bool ReadNextChunk(ChunkSaver& file, Read&& read)
{
    const int64_t at = file.GetReadPosition();
    read();
    return file.GetReadPosition() == at + kChunkHeaderBytes + file.GetLastFoundSize();
}

// Whole-chunk text: the text and its NUL, or a chunk of size 0 for none.
void WriteText(ChunkSaver& file, const char* tag, const std::string& text)
{
    char* stored = text.empty() ? nullptr : const_cast<char*>(text.c_str());
    file.SerializeHeapString(tag, &stored);
}

// Reads a whole-chunk text; false when it was not the next chunk.
bool ReadText(ChunkSaver& file, const char* tag, std::string& text)
{
    char* stored = nullptr;
    const bool next = ReadNextChunk(file, [&] { file.SerializeHeapString(tag, &stored); });
    text = stored != nullptr ? stored : "";
    CTextProperty::FreeText(stored);
    return next;
}

// A script function's name: a letter or "_", then letters, digits and "_".
bool IsFunctionName(const std::string& text)
{
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}
} // namespace

// The entry of one actor: a link that clears itself when the actor is deleted and then asks
// for its dialog's stop. Its key stays, so the table stays sorted until the entry goes.
class CDialogManager::ActorEntry : public CObjectLink
{
public:
    void OnTargetDeleted() override
    {
        target = nullptr;
        if (Dialog != nullptr)
            Dialog->StopRequested = 1;
    }
    ~ActorEntry() override { Detach(); }

    uintptr_t Key = 0;
    CDialog* Dialog = nullptr;
};

// --- Dialog ----------------------------------------------------------------------------------

CDialog::CDialog() = default;

CDialog::~CDialog() = default;

bool CDialog::BeginDialog(const char* name, bool resuming)
{
    if (!Player)
        Player = std::make_unique<CCutscene>(true);
    const char* given = name ? name : "";
    const std::string path = CCutscene::BuildPath(given);
    Player->PlayedInGame = 1;
    Player->EnableSounds(true);
    if (Flags & DIALOG_FLAG_USER_INTERFACE_ONLY)
        Player->PlayMask = kUserInterfacePlayMask;
    // Script-chosen names stay inside the cutscene folder.
    const std::string error = CCutscene::IsSafeName(given) ? Player->Read(path.c_str(), nullptr, true)
                                                           : CCutscene::MissingFileError(path.c_str());
    if (!error.empty())
    {
        ConsolePrint(COLOR_RED, "BeginDialog: can't load cutscene %s, error: %s", path.c_str(),
                     error.c_str());
        Stop(true);
        return false;
    }
    if ((Flags & DIALOG_FLAG_USER_INTERFACE_ONLY) == 0 && !StartDialog(resuming))
    {
        ConsolePrint(COLOR_YELLOW, "BeginDialog: can't init dialog pointers %s", path.c_str());
        Stop(true);
        return false;
    }
    if (!Player)
        return false;
    EndTime = Player->GetEndTime();
    if (resuming)
        return true;
    Name = given;
    Closed = 0;
    // Starting reaches scripts, which may stop this dialog.
    Player->Start(nullptr);
    return true;
}

bool CDialog::StartDialog(bool resuming)
{
    if (!Player || Manager == nullptr)
        return false;
    for (const std::unique_ptr<CCutsceneAction>& action : Player->GetActions())
    {
        if ((action->GetKindFlags() & kObjectActionFlags) != kObjectActionFlags)
            continue;
        const char* actorName = action->GetActorName();
        CBaseObject* object = nullptr;
        if (resuming)
            object = FindActionActor(*action, actorName);
        else if (gObjectManager != nullptr && actorName != nullptr)
            object = gObjectManager->FindObjectByName(actorName);
        if (object == nullptr)
        {
            ConsolePrint(COLOR_RED, "Can't start dialog, no actor %s in scene", actorName ? actorName : "");
            return false;
        }
        if ((object->GetType() & TYPE_BASE_CHARACTER) == 0)
            continue;
        auto* character = dynamic_cast<CBaseCharacterObject*>(object);
        if (character == nullptr || !character->CanStartDialog())
            return false;
        Manager->RegisterActor(object, this);
    }
    return true;
}

bool CDialog::Tick()
{
    if (!Player)
        return false;
    const TLinkPointer<CCutscene> playing(Player.get());
    const float t = Player->UpdateFromClock(nullptr);
    if (playing.Get() == nullptr || !Player)
        return false;
    if (t < EndTime)
        return true;
    if (Closed)
    {
        Stop(false);
        return false;
    }
    Player->Update(EndTime + kClosingOffset, nullptr, true, true);
    Closed = 1;
    return true;
}

bool CDialog::Stop(bool immediate)
{
    if (!EndScript.empty())
    {
        // Taken first: the script may stop this dialog again.
        const std::string script = std::move(EndScript);
        EndScript.clear();
        if (CBaseObject* owner = Owner.GetTarget())
            gLua.Play(owner, script.c_str());
        else
            gLua.DoString(script.c_str());
    }
    if (!Player)
        return false;
    if (!Closed)
    {
        Closed = 1;
        if (immediate)
            CCutsceneActionSpeech::HideSpeechSubtitle(EndTime + kSubtitleOffset, true);
        else if (Player)
            Player->Update(EndTime + kClosingOffset, nullptr, true, true);
    }
    // The closing update may have stopped the dialog already.
    if (Player)
    {
        if (Manager != nullptr)
            Manager->Retire(std::move(Player));
        Player.reset();
    }
    Name.clear();
    EndTime = 0.0f;
    Closed = 0;
    return true;
}

bool CDialog::Serialize(ChunkSaver& file, int32_t direction)
{
    if (direction == 0)
    {
        // A dialog whose actor was deleted is over: it is stored as stopped, and its end
        // script, which has not run yet, runs when the loaded game prunes it.
        uint8_t hasCutscene = Player && !StopRequested ? 1 : 0;
        file.Process(ChunkSaver::OP_WHOLE, "ctsA", 1, &hasCutscene);
        WriteText(file, "ctsF", Name);
        file.Process(ChunkSaver::OP_WHOLE, "ctsL", 1, &Closed);
        WriteText(file, "ddSc", EndScript);
        const IChunkObjectResolver* resolver = ChunkSaver::GetObjectResolver();
        const CBaseObject* owner = Owner.GetTarget();
        int32_t ownerId = owner != nullptr && resolver != nullptr ? resolver->IdOfObject(owner) : -1;
        file.Process(ChunkSaver::OP_WHOLE, "ddCl", 4, &ownerId);
        file.Process(ChunkSaver::OP_WHOLE, "ddFl", 4, &Flags);
        if (hasCutscene)
            Player->SerializeState(file, direction);
        return true;
    }

    uint8_t hasCutscene = 0;
    int32_t ownerId = -1;
    bool next = ReadNextChunk(file, [&] { file.Process(ChunkSaver::OP_WHOLE, "ctsA", 1, &hasCutscene); });
    next = next && ReadText(file, "ctsF", Name);
    next = next && ReadNextChunk(file, [&] { file.Process(ChunkSaver::OP_WHOLE, "ctsL", 1, &Closed); });
    next = next && ReadText(file, "ddSc", EndScript);
    next = next && ReadNextChunk(file, [&] { file.Process(ChunkSaver::OP_WHOLE, "ddCl", 4, &ownerId); });
    next = next && ReadNextChunk(file, [&] { file.Process(ChunkSaver::OP_WHOLE, "ddFl", 4, &Flags); });
    if (!next)
    {
        ConsolePrint(COLOR_RED, "Savegame: a dialog's chunks are damaged; it and the dialogs after it are "
                                "dropped");
        // Nothing of the damaged record may run.
        EndScript.clear();
        return false;
    }
    Closed = Closed != 0 ? 1 : 0;
    // A stored end script is only ever a function name of the owner; anything else would
    // run as script text taken from the file.
    if (!EndScript.empty() && !IsFunctionName(EndScript))
    {
        ConsolePrint(COLOR_RED,
                     "Savegame: the end script of dialog %.80s is not a function name; it is "
                     "dropped",
                     Name.c_str());
        EndScript.clear();
    }
    // The savegame's objects are all there now: the owner is found at once.
    if (ownerId >= 0 && ownerId < file.GetIdLimit() && gObjectManager != nullptr)
        Owner.Attach(gObjectManager->FindObjectByID(ownerId));
    // A dialog stored stopped has no cutscene to begin: it goes at the next prune.
    if (!hasCutscene)
        return true;
    const std::string name = Name;
    if (name.empty() || !BeginDialog(name.c_str(), true) || !Player)
    {
        // Its play state is passed over, so that the next dialog's chunks come next.
        uint8_t skipped[kPlayStateBytes] = {};
        return ReadNextChunk(file,
                             [&] { file.Process(ChunkSaver::OP_WHOLE, "dblk", kPlayStateBytes, skipped); });
    }
    if (!ReadNextChunk(file, [&] { Player->SerializeState(file, direction); }))
    {
        ConsolePrint(COLOR_RED, "Savegame: the play state of dialog %.80s is damaged; it is stopped",
                     Name.c_str());
        return false;
    }
    return true;
}

// --- Manager ---------------------------------------------------------------------------------

CDialogManager::~CDialogManager()
{
    m_actors.clear();
    m_dialogs.clear();
}

float CDialogManager::AddDialog(const char* name, CBaseObject* owner, const char* endScript, int32_t flags)
{
    auto dialog = std::make_unique<CDialog>();
    CDialog* added = dialog.get();
    dialog->Manager = this;
    dialog->Owner.Attach(owner);
    if (endScript != nullptr)
        dialog->EndScript = endScript;
    dialog->Flags = flags;
    m_dialogs.push_back(std::move(dialog));
    // Beginning reaches scripts (the actors' queries, the cutscene's first frame), which
    // may clear the manager: the dialog is looked up again afterwards.
    BeginStep();
    const bool begun = added->BeginDialog(name, false);
    float length = -1.0f;
    if (IsListed(added))
    {
        if (begun && added->Player)
            length = added->EndTime;
        else
        {
            added->Stop(true);
            RemoveDialog(added);
        }
    }
    EndStep();
    return length;
}

CDialog* CDialogManager::AddDialog(std::unique_ptr<CDialog> dialog)
{
    if (!dialog)
        return nullptr;
    dialog->Manager = this;
    m_dialogs.push_back(std::move(dialog));
    return m_dialogs.back().get();
}

void CDialogManager::RemoveDialog(CDialog* dialog)
{
    ReleaseActors(dialog);
    const auto at = std::find_if(m_dialogs.begin(), m_dialogs.end(),
                                 [dialog](const std::unique_ptr<CDialog>& d) { return d.get() == dialog; });
    if (at == m_dialogs.end())
        return;
    std::unique_ptr<CDialog> removed = std::move(*at);
    m_dialogs.erase(at);
    removed->Owner.Detach();
    if (m_stepping > 0)
        m_retiredDialogs.push_back(std::move(removed));
}

void CDialogManager::Prune()
{
    if (m_stepping == 0)
    {
        m_retiredCutscenes.clear();
        m_retiredDialogs.clear();
    }
    BeginStep();
    // Each step may add, stop or remove dialogs: the dialog at each index is checked again.
    for (size_t i = m_dialogs.size(); i-- > 0;)
    {
        if (i >= m_dialogs.size())
            continue;
        CDialog* dialog = m_dialogs[i].get();
        const bool goesOn = !dialog->StopRequested && dialog->Tick();
        if (goesOn || !IsListed(dialog))
            continue;
        dialog->Stop(true);
        RemoveDialog(dialog);
    }
    m_actors.erase(std::remove_if(m_actors.begin(), m_actors.end(),
                                  [](const std::unique_ptr<ActorEntry>& e)
                                  { return e->GetTarget() == nullptr; }),
                   m_actors.end());
    EndStep();
}

bool CDialogManager::IsListed(const CDialog* dialog) const
{
    return std::any_of(m_dialogs.begin(), m_dialogs.end(),
                       [dialog](const std::unique_ptr<CDialog>& d) { return d.get() == dialog; });
}

size_t CDialogManager::FindActor(const CBaseObject* actor) const
{
    const uintptr_t key = KeyOf(actor);
    return size_t(std::lower_bound(m_actors.begin(), m_actors.end(), key,
                                   [](const std::unique_ptr<ActorEntry>& e, uintptr_t k)
                                   { return e->Key < k; }) -
                  m_actors.begin());
}

CDialog* CDialogManager::GetDialogOfActor(const CBaseObject* actor) const
{
    if (actor == nullptr)
        return nullptr;
    const size_t at = FindActor(actor);
    if (at >= m_actors.size() || m_actors[at]->GetTarget() != actor)
        return nullptr;
    return m_actors[at]->Dialog;
}

bool CDialogManager::IsActor(const CBaseObject* actor) const
{
    return GetDialogOfActor(actor) != nullptr;
}

bool CDialogManager::StopDialogOfActor(const CBaseObject* actor)
{
    CDialog* dialog = GetDialogOfActor(actor);
    if (dialog == nullptr)
        return false;
    // The end script may clear the manager (a game cutscene starts): the dialog stays
    // alive until its stop is over.
    BeginStep();
    dialog->Stop(true);
    EndStep();
    return true;
}

void CDialogManager::RegisterActor(CBaseObject* actor, CDialog* dialog)
{
    if (actor == nullptr || dialog == nullptr)
        return;
    const size_t at = FindActor(actor);
    if (at < m_actors.size() && m_actors[at]->Key == KeyOf(actor))
    {
        ActorEntry& entry = *m_actors[at];
        CDialog* previous = entry.GetTarget() == actor ? entry.Dialog : nullptr;
        // An entry left by a deleted object at the same address is taken over.
        entry.Detach();
        entry.Attach(actor);
        entry.Dialog = dialog;
        if (previous != nullptr && previous != dialog)
            previous->Stop(true);
        return;
    }
    auto entry = std::make_unique<ActorEntry>();
    entry->Key = KeyOf(actor);
    entry->Dialog = dialog;
    entry->Attach(actor);
    m_actors.insert(m_actors.begin() + std::ptrdiff_t(at), std::move(entry));
}

void CDialogManager::ReleaseActors(const CDialog* dialog)
{
    for (size_t i = m_actors.size(); i-- > 0;)
    {
        if (m_actors[i]->Dialog != dialog)
            continue;
        CBaseObject* actor = m_actors[i]->GetTarget();
        if (actor != nullptr && actor->soundStub != nullptr)
            ObjectSoundEngine().SetSpeechVolume(0, kSpeechFadeTime, actor->soundStub);
        m_actors.erase(m_actors.begin() + std::ptrdiff_t(i));
    }
}

void CDialogManager::Clear()
{
    m_actors.clear();
    std::vector<std::unique_ptr<CDialog>> dialogs = std::move(m_dialogs);
    m_dialogs.clear();
    // A dialog's end may reach back into the manager: the list is emptied first.
    for (const std::unique_ptr<CDialog>& dialog : dialogs)
        dialog->Stop(true);
    for (std::unique_ptr<CDialog>& dialog : dialogs)
    {
        dialog->Owner.Detach();
        if (m_stepping > 0)
            m_retiredDialogs.push_back(std::move(dialog));
    }
    dialogs.clear();
}

void CDialogManager::Serialize(ChunkSaver& file, int32_t direction)
{
    if (direction == 0)
    {
        int32_t count = GetActiveDialogCount();
        file.Process(ChunkSaver::OP_WHOLE, "dlgC", 4, &count);
        for (const std::unique_ptr<CDialog>& dialog : m_dialogs)
            dialog->Serialize(file, direction);
        return;
    }

    Clear();
    // The section's one "dlgC" may follow chunks this reader does not know; the dialogs'
    // chunks come right after it.
    int32_t stored = 0;
    const int64_t before = file.GetReadPosition();
    file.Process(ChunkSaver::OP_WHOLE, "dlgC", 4, &stored);
    if (file.GetReadPosition() == before)
        return;
    // Every dialog takes at least its six chunks: a larger count is damage.
    const int64_t room = file.GetBytesLeft() / kLeastDialogBytes;
    int64_t count = stored;
    if (count < 0 || count > room)
    {
        ConsolePrint(COLOR_RED, "Savegame holds %d dialogs where its section has room for %lld", stored,
                     static_cast<long long>(room));
        count = std::clamp<int64_t>(count, 0, room);
    }
    // Resuming reaches scripts (end scripts of dialogs that lose an actor), which may clear
    // the manager: each dialog is looked up again after it was read.
    BeginStep();
    for (int64_t i = 0; i < count; ++i)
    {
        auto made = std::make_unique<CDialog>();
        CDialog* dialog = made.get();
        dialog->Manager = this;
        m_dialogs.push_back(std::move(made));
        if (dialog->Serialize(file, direction))
            continue;
        if (IsListed(dialog))
        {
            dialog->Stop(true);
            RemoveDialog(dialog);
        }
        break;
    }
    EndStep();
}

void CDialogManager::EndStep()
{
    if (--m_stepping > 0)
        return;
    m_retiredCutscenes.clear();
    m_retiredDialogs.clear();
}

void CDialogManager::Retire(std::unique_ptr<CCutscene> cutscene)
{
    if (!cutscene)
        return;
    // Gone for its links at once: a step still inside the cutscene stops touching it.
    cutscene->ReleaseLinks();
    if (m_stepping > 0)
        m_retiredCutscenes.push_back(std::move(cutscene));
}
