// CDialogManager: the one owner of the running dialogs (cutscenes played beside the game,
// without taking the camera) and of the table that tells, for each actor, which dialog
// holds it; a character plays in one dialog at a time. The game asks whether any dialog
// plays and clears them all when it starts a cutscene of its own.
//
// Scripts reach dialogs from any handler and may delete actors, owners or end the dialog
// from inside it: a dialog's cutscene that is stopped while the manager advances it stays
// alive until that step is over, and a deleted actor only asks for its dialog's stop,
// which the next step carries out (running the end script outside the deletion).
#pragma once

#include "scene/ObjectLink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBaseObject;
class CCutscene;
class CDialogManager;
class ChunkSaver;

// Flags of a dialog: it plays only its user-interface actions and needs no actors.
constexpr int32_t DIALOG_FLAG_USER_INTERFACE_ONLY = 1;

// One running dialog and the cutscene it plays.
class CDialog
{
public:
    CDialog();
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Loads the cutscene `name` (".cutscene" added unless it ends so) from the scene's
    // cutscene folder, registers its actors and starts it. False (logged, the dialog
    // stopped) when the file cannot be read or an actor cannot take part.
    bool BeginDialog(const char* name, bool resuming);
    // Registers every scene object the actor actions name; a character must be able to
    // start a dialog. False when one is missing or refuses.
    bool StartDialog(bool resuming);
    // The per-frame step; false once the dialog is over and may be removed.
    bool Tick();
    // Ends the dialog: the end script runs, then the cutscene closes (at once: only the
    // subtitle goes; else its closing update runs) and is deleted. False when it had no
    // cutscene.
    virtual bool Stop(bool immediate);
    // The dialog's savegame chunks ("ctsA", "ctsF", "ctsL", "ddSc", "ddCl", "ddFl", then the
    // cutscene's "dblk" when it has one); 0 writes, any other value reads and begins the
    // dialog again where it was. Reading answers false when the chunks are not the next ones
    // in the file (damage): what follows cannot be told apart from another dialog's.
    bool Serialize(ChunkSaver& file, int32_t direction);

    std::string Name;
    // Created secondary, so that it never becomes the current cutscene.
    std::unique_ptr<CCutscene> Player;
    float EndTime = 0.0f;
    uint8_t Closed = 0;
    // Run when the dialog stops: a method of the owner when it still exists (a name holding
    // "(" or "=" runs as script text), else a script chunk. Empty for none. One read back
    // from a savegame is kept only when it is a plain function name.
    std::string EndScript;
    int32_t Flags = 0;
    // The character that began the dialog.
    CObjectPointer Owner;
    CDialogManager* Manager = nullptr;
    // A deleted actor asked for the stop; the manager's next step carries it out.
    uint8_t StopRequested = 0;
};

class CDialogManager
{
public:
    CDialogManager() = default;
    ~CDialogManager();
    CDialogManager(const CDialogManager&) = delete;
    CDialogManager& operator=(const CDialogManager&) = delete;

    // Begins the dialog cutscene `name` with `owner` as the character that began it; the
    // dialog's length in seconds, -1 when it could not begin (it is then stopped, and its
    // end script has run).
    float AddDialog(const char* name, CBaseObject* owner, const char* endScript, int32_t flags);
    // Takes a dialog over as it is; it plays from now on. Null for none.
    CDialog* AddDialog(std::unique_ptr<CDialog> dialog);
    // Once per frame: every dialog from the last to the first takes its step; those that
    // are over (or whose actor was deleted) are stopped, lose their actors and are deleted.
    void Prune();
    // Stops the dialog the actor plays in (it stays listed until the next Prune); false
    // when the actor plays in none.
    bool StopDialogOfActor(const CBaseObject* actor);
    // The actor plays in a dialog.
    bool IsActor(const CBaseObject* actor) const;
    // The dialog that holds the actor; null for none.
    CDialog* GetDialogOfActor(const CBaseObject* actor) const;
    // The actor plays in `dialog` from now on; a dialog that held it before stops at once.
    void RegisterActor(CBaseObject* actor, CDialog* dialog);
    // Removes the dialog's actor entries; their speech fades out.
    void ReleaseActors(const CDialog* dialog);
    int32_t GetActorCount() const { return int32_t(m_actors.size()); }
    // Deletes every actor entry, then stops and deletes every dialog.
    void Clear();
    // The savegame section: "dlgC" with the number of dialogs, then each dialog's chunks
    // (siblings of "dlgC"). 0 writes; any other value first clears the dialogs, then reads
    // and resumes the stored ones.
    void Serialize(ChunkSaver& file, int32_t direction);
    int32_t GetActiveDialogCount() const { return int32_t(m_dialogs.size()); }

    // A cutscene whose dialog stopped: gone for its links at once (so that a step still
    // inside it stops touching it), deleted at once, or when that step is over.
    void Retire(std::unique_ptr<CCutscene> cutscene);

private:
    class ActorEntry;
    // Position of the actor's entry, or of where it would go (entries sorted by actor).
    size_t FindActor(const CBaseObject* actor) const;
    void RemoveDialog(CDialog* dialog);
    bool IsListed(const CDialog* dialog) const;
    // A step that may reach scripts begins or ends; at the end of the outermost one the
    // cutscenes and dialogs retired meanwhile are deleted.
    void BeginStep() { ++m_stepping; }
    void EndStep();

    std::vector<std::unique_ptr<ActorEntry>> m_actors;
    std::vector<std::unique_ptr<CDialog>> m_dialogs;
    // Cutscenes and dialogs kept alive while a step may still be inside them.
    std::vector<std::unique_ptr<CCutscene>> m_retiredCutscenes;
    std::vector<std::unique_ptr<CDialog>> m_retiredDialogs;
    int32_t m_stepping = 0;
};

extern CDialogManager gDialogManager;
