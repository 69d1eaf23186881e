// CDialogManager: the one owner of the running dialogs (cutscenes played without taking
// the camera). The game asks whether any dialog plays and clears them all when it starts
// a cutscene of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCutscene;

// One running dialog and the cutscene it plays.
class CDialog
{
public:
    CDialog();
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    std::string Name;
    // Created secondary, so that it never becomes the current cutscene.
    std::unique_ptr<CCutscene> Player;
};

class CDialogManager
{
public:
    CDialogManager() = default;
    CDialogManager(const CDialogManager&) = delete;
    CDialogManager& operator=(const CDialogManager&) = delete;

    // Takes the dialog over; it plays from now on.
    CDialog* AddDialog(std::unique_ptr<CDialog> dialog);
    // Deletes every dialog.
    void Clear();
    int32_t GetActiveDialogCount() const { return int32_t(m_dialogs.size()); }

private:
    std::vector<std::unique_ptr<CDialog>> m_dialogs;
};

extern CDialogManager gDialogManager;
