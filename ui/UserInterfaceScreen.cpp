// The user-interface screen as the game object sees it: the frame pass and the input
// queries. A screen answers "not taken" until elements that take input join it.
#include "ui/UserInterfaceScreen.h"

void CLEUserInterfaceScreen::Render() {}

bool CLEUserInterfaceScreen::IsFullScreen() const
{
    return false;
}

bool CLEUserInterfaceScreen::OnProcessInput()
{
    return false;
}

bool CLEUserInterfaceScreen::IsStandardInputDisabled()
{
    return false;
}

bool CLEUserInterfaceScreen::OnMouseMove(uint32_t, const CVector2&, const CVector2&)
{
    return false;
}

void CLEUserInterfaceScreen::OnChar(uint32_t) {}
void CLEUserInterfaceScreen::OnLButtonDown(uint32_t, const CVector2&) {}
void CLEUserInterfaceScreen::OnLDblClick(uint32_t, const CVector2&) {}
void CLEUserInterfaceScreen::OnLButtonUp(uint32_t, const CVector2&) {}
void CLEUserInterfaceScreen::OnRButtonDown(uint32_t, const CVector2&) {}
void CLEUserInterfaceScreen::OnRButtonUp(uint32_t, const CVector2&) {}
