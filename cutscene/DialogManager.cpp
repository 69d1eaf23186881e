// The dialog manager's list of running dialogs.
#include "cutscene/DialogManager.h"

#include "cutscene/Cutscene.h"

CDialogManager gDialogManager;

CDialog::CDialog() = default;

CDialog::~CDialog() = default;

CDialog* CDialogManager::AddDialog(std::unique_ptr<CDialog> dialog)
{
    if (!dialog)
        return nullptr;
    m_dialogs.push_back(std::move(dialog));
    return m_dialogs.back().get();
}

void CDialogManager::Clear()
{
    // A dialog's end may reach back into the manager: the list is emptied first.
    std::vector<std::unique_ptr<CDialog>> dialogs = std::move(m_dialogs);
    m_dialogs.clear();
    dialogs.clear();
}
