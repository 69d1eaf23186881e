// The UI element base: its tree, hit test, click rising, broadcasts, action list and
// colour links, and the render pass that culls, clips into a whole-pixel viewport per
// element and draws the subtree.
#include "ui/UserInterfaceElement.h"

#include "core/Console.h"
#include "game/Game.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "scene/FrameClock.h"
#include "script/LuaSystem.h"
#include "ui/ElementWalk.h"
#include "ui/UIAction.h"
#include "ui/UserInterfaceScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Render sets this before it calls Draw: the full 0 to 1 range on both axes for flat elements, and
// for 3D ones the fraction of the element that is left after clipping.
UITextureWindow gUITextureWindow;

namespace
{
void EraseAll(std::vector<CLEUserInterfaceElement*>& list, const CLEUserInterfaceElement* element)
{
    // Removes every occurrence, so a list that holds the element twice is clean afterwards. An
    // element that is not listed changes nothing.
    list.erase(std::remove(list.begin(), list.end(), element), list.end());
}

// Whether `element` is listed anywhere in the children below `root` (root included).
bool ListedBelow(const CLEUserInterfaceElement* root, const CLEUserInterfaceElement* element)
{
    if (root == element)
        return true;
    // This search goes down the child lists, while IsInSubtreeOf goes up the m_parent pointers.
    // InsertChild needs both, because SetParent changes the pointer without touching any list.
    const int32_t count = root->GetElementCount();
    for (int32_t i = 0; i < count; ++i)
        if (ListedBelow(root->GetElementByIndex(i), element))
            return true;
    return false;
}

uint8_t ColourByte(float value)
{
    const float scaled = value * 255.0f;
    // The negated test also sends NaN to 0, which a plain "scaled <= 0" would let through to the
    // cast.
    if (!(scaled > 0.0f))
        return 0;
    // The fraction is dropped, not rounded: 0.5 gives 127.5 and so 127. Values of 1.0 and above
    // stay at 255.
    return scaled >= 255.0f ? 255 : uint8_t(scaled);
}
} // namespace

CLEUserInterfaceElement::CLEUserInterfaceElement() : m_screen(GetDefaultUIScreen())
{
    SetTag("CLEUserInterfaceElement");
}

// The size is stored as given here, whereas SetSize rounds it down to whole units.
CLEUserInterfaceElement::CLEUserInterfaceElement(float x, float y, float w, float h)
    : m_screen(GetDefaultUIScreen()), m_position(x, y), m_size(w, h)
{
    SetTag("CLEUserInterfaceElement");
}

CLEUserInterfaceElement::~CLEUserInterfaceElement()
{
    // The deletions below run script "delete" handlers; walks and clicks that hold this
    // element find it gone from here on.
    ReleaseLinks();

    // Actions first: they read this element while they are deleted.
    TLinkSnapshot<CLEUIAction> actions;
    // The list is emptied completely before the first action is deleted, so a "delete" handler
    // finds no half-dismantled list on this element.
    while (m_firstAction != nullptr)
    {
        CLEUIAction* action = m_firstAction;
        UnlinkAction(action);
        action->m_parent.Detach();
        actions.Add(action);
    }
    actions.ForEach([](CLEUIAction* action) { action->CallDelete(); });

    // Colour links are held at both ends. This loop takes the element out of the m_dependents of
    // its sources; the next one clears the slots of the elements that read from it, so that
    // ApplyColourLinks never follows a freed source.
    for (int32_t i = 0; i < 4; ++i)
    {
        if (m_dataSources[i] != nullptr)
            EraseAll(m_dataSources[i]->m_dependents, this);
        m_dataSources[i] = nullptr;
        m_dataSourceKinds[i] = 0;
    }
    const std::vector<CLEUserInterfaceElement*> dependents = m_dependents;
    for (CLEUserInterfaceElement* dependent : dependents)
        dependent->ForgetLinks(this);
    m_dependents.clear();

    // No list keeps a freed element: its parent's children and every screen's list.
    if (m_parent != nullptr)
        EraseAll(m_parent->m_children, this);
    CLEUserInterfaceScreen::ForgetEverywhere(this);
    // A vector that GetTargetPosition handed out raises an error from now on.
    gLua.RemoveMate(&m_position, "CVector2");

    // The children are cut loose in a first pass and deleted in a second. Their m_parent is
    // already null when their own destructors run, so these do not reach back into this element.
    const TLinkSnapshot<CLEUserInterfaceElement> children(m_children);
    m_children.clear();
    children.ForEach(
        [this](CLEUserInterfaceElement* child)
        {
            // A child whose deletion does not run stays alive on its own.
            if (child->m_parent == this)
                child->m_parent = nullptr;
            // Null moves the child and its subtree to the default screen, so a child that survives
            // still has a valid screen to ask for time and scaling.
            child->SetScreen(nullptr);
        });
    // A child's "delete" handler may delete its siblings.
    children.ForEach([](CLEUserInterfaceElement* child) { child->CallDelete(); });
}

// ---------------------------------------------------------------------------------------
// Tree

bool CLEUserInterfaceElement::IsInSubtreeOf(const CLEUserInterfaceElement* ancestor) const
{
    // The walk starts at the element itself, so an element counts as part of its own subtree.
    // SetParent relies on this to refuse an element as its own parent.
    for (const CLEUserInterfaceElement* at = this; at != nullptr; at = at->m_parent)
        if (at == ancestor)
            return true;
    return false;
}

void CLEUserInterfaceElement::SetParent(CLEUserInterfaceElement* parent)
{
    // Parent chains stay free of cycles: positions and clicks walk them to the top.
    if (parent != nullptr && parent->IsInSubtreeOf(this))
    {
        ConsolePrint(COLOR_RED, "SetParent: an element cannot be its own ancestor.");
        return;
    }
    // Only the upward pointer changes. The parent's m_children stays as it is, so this alone does
    // not make the parent render the element; InsertChild sets both sides.
    m_parent = parent;
}

void CLEUserInterfaceElement::SetScreen(CLEUserInterfaceScreen* screen)
{
    // The old screen must drop its references before m_screen is overwritten, as afterwards
    // nothing here leads back to it.
    m_screen->ForgetElement(this);
    // Null stands for the default screen. Other methods use m_screen without a check and depend on
    // this replacement.
    m_screen = screen != nullptr ? screen : GetDefaultUIScreen();
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->SetScreen(m_screen);
}

CLEUserInterfaceScreen* CLEUserInterfaceElement::GetScreen() const
{
    return m_screen;
}

CLEUserInterfaceElement* CLEUserInterfaceElement::GetParent() const
{
    return m_parent;
}

bool CLEUserInterfaceElement::AddChild(CLEUserInterfaceElement* child)
{
    return InsertChild(child, int32_t(m_children.size()));
}

bool CLEUserInterfaceElement::InsertChild(CLEUserInterfaceElement* child, int32_t index)
{
    if (child == nullptr)
        return true;
    // An index equal to the child count appends. False is returned only for an index out of range;
    // a null child and a refused cycle return true although nothing was inserted.
    if (index < 0 || index > int32_t(m_children.size()))
        return false;
    // Rendering and hit tests walk the children without end once the tree is a cycle.
    if (IsInSubtreeOf(child) || ListedBelow(child, this))
    {
        ConsolePrint(COLOR_RED, "AddChild: an element cannot become a child of itself or of its own "
                                "descendant.");
        return true;
    }
    // The position in this list decides who gets the mouse where children overlap, because
    // FindElementAt searches from the end.
    m_children.insert(m_children.begin() + index, child);
    child->m_parent = this;
    // The child and its whole subtree take over the screen and the pause setting of the new
    // parent, replacing whatever was set on them before.
    child->SetScreen(m_screen);
    child->PauseAware(m_pauseAware, true);
    return true;
}

void CLEUserInterfaceElement::RemoveChild(CLEUserInterfaceElement* child)
{
    if (child == nullptr)
        return;
    // The child is detached but not deleted. It lives on without a parent on the default screen,
    // and deleting it is up to the caller.
    child->m_parent = nullptr;
    child->SetScreen(nullptr);
    EraseAll(m_children, child);
}

int32_t CLEUserInterfaceElement::GetElementCount() const
{
    return int32_t(m_children.size());
}

CLEUserInterfaceElement* CLEUserInterfaceElement::GetElementByIndex(int32_t index) const
{
    if (index < 0 || index >= int32_t(m_children.size()))
        return nullptr;
    return m_children[size_t(index)];
}

void CLEUserInterfaceElement::ForgetLinks(CLEUserInterfaceElement* element)
{
    // All four slots are checked because one source may fill several. The dying element calls this
    // on each of its dependents from its destructor.
    for (int32_t i = 0; i < 4; ++i)
    {
        if (m_dataSources[i] == element)
        {
            m_dataSources[i] = nullptr;
            m_dataSourceKinds[i] = 0;
        }
    }
    EraseAll(m_dependents, element);
}

void CLEUserInterfaceElement::SetDataSource(CLEUserInterfaceElement* source, int32_t kind, int32_t index)
{
    if (index < 0 || index > 3)
        return;
    CLEUserInterfaceElement* old = m_dataSources[index];
    if (old != source)
    {
        // The slot is cleared before the search so that find sees only the other slots. If A fills
        // slots 0 and 1, replacing slot 0 still finds A and keeps the back link; replacing slot 1
        // as well then removes it.
        m_dataSources[index] = nullptr;
        // The old source keeps its back link while another slot still reads it, so that
        // its death still clears that slot.
        if (old != nullptr &&
            std::find(std::begin(m_dataSources), std::end(m_dataSources), old) == std::end(m_dataSources))
            EraseAll(old->m_dependents, this);
        m_dataSources[index] = source;
        // One back link is enough for any number of slots, so a source already linked is not
        // entered again.
        if (source != nullptr && std::find(source->m_dependents.begin(), source->m_dependents.end(), this) ==
                                     source->m_dependents.end())
            source->m_dependents.push_back(this);
    }
    // This runs for an unchanged source too, so the kind of an existing link can be changed by
    // setting the same source again. Without a source the kind is always 0.
    m_dataSourceKinds[index] = source != nullptr ? kind : 0;
}

CGameTime CLEUserInterfaceElement::GetElementTime() const
{
    // Pause-aware elements take the time of the frame clock, all others that of their screen. Code
    // that times an element should compare only values from the same setting.
    if (m_pauseAware)
        return gFrameClock.CurrentFrameTime;
    return m_screen->GetScreenTime();
}

// ---------------------------------------------------------------------------------------
// Geometry and appearance

void CLEUserInterfaceElement::Show()
{
    // The event fires only on a real change from hidden to visible.
    if (m_visible)
        return;
    const TLinkPointer<CLEUserInterfaceElement> self(this);
    gLua.PlayElement(this, "OnBeforeShow");
    // The flag is set after the handler, so IsVisible still answers false inside OnBeforeShow. The
    // handler may also delete the element, in which case nothing may be written to it.
    if (self.Get() != nullptr)
        m_visible = true;
}

void CLEUserInterfaceElement::Hide()
{
    if (!m_visible)
        return;
    const TLinkPointer<CLEUserInterfaceElement> self(this);
    gLua.PlayElement(this, "OnBeforeHide");
    // As in Show, the handler still sees the old state, here a visible element, and may delete it.
    if (self.Get() != nullptr)
        m_visible = false;
}

bool CLEUserInterfaceElement::IsVisible() const
{
    return m_visible;
}

const CVector2& CLEUserInterfaceElement::GetPosition() const
{
    return m_position;
}

void CLEUserInterfaceElement::SetPosition(float x, float y)
{
    m_position = CVector2(x, y);
}

void CLEUserInterfaceElement::SetPosition(const CVector2& position)
{
    SetPosition(position.x, position.y);
}

void CLEUserInterfaceElement::SetCenter(float x, float y)
{
    m_center = CVector2(x, y);
}

void CLEUserInterfaceElement::SetCenter(const CVector2& center)
{
    SetCenter(center.x, center.y);
}

void CLEUserInterfaceElement::SetSize(float x, float y)
{
    // Sizes are rounded down to whole units: 10.9 by 4.2 becomes 10 by 4.
    m_size = CVector2(std::floor(x), std::floor(y));
}

void CLEUserInterfaceElement::SetSize(const CVector2& size)
{
    SetSize(size.x, size.y);
}

void CLEUserInterfaceElement::SetScale(float scale)
{
    m_scale = scale;
}

float CLEUserInterfaceElement::GetScale() const
{
    return m_scale;
}

void CLEUserInterfaceElement::SetRotation(float degrees)
{
    m_rotation = degrees;
}

float CLEUserInterfaceElement::Rotation() const
{
    return m_rotation;
}

float CLEUserInterfaceElement::SizeX() const
{
    return m_size.x;
}

float CLEUserInterfaceElement::SizeY() const
{
    return m_size.y;
}

void CLEUserInterfaceElement::SetColor(float r, float g, float b, float a)
{
    m_color = Vector(r, g, b, a);
}

void CLEUserInterfaceElement::SetColor(const Vector& color)
{
    m_color = color;
}

bool CLEUserInterfaceElement::SetVertexColor(int32_t index, float r, float g, float b, float a)
{
    if (index < 0 || index > 3)
        return false;
    // A factor for this corner, not a replacement: Draw multiplies it channel by channel with
    // m_color.
    m_vertexColors[index] = Vector(r, g, b, a);
    return true;
}

bool CLEUserInterfaceElement::SetVertexColor(int32_t index, const Vector& color)
{
    return SetVertexColor(index, color.x, color.y, color.z, color.w);
}

bool CLEUserInterfaceElement::SetVertexDisplacement(int32_t index, float x, float y)
{
    if (index < 0 || index > 3)
        return false;
    // The values are fractions of the size and replace the corner's position instead of being
    // added to it. With a width of 200 and a centre of 0, x = 0.5 puts the corner at 100.
    m_corners[index] = CVector2(x, y);
    return true;
}

const Vector& CLEUserInterfaceElement::GetColor() const
{
    return m_color;
}

void CLEUserInterfaceElement::SetTransparent(bool transparent)
{
    m_transparent = transparent;
}

bool CLEUserInterfaceElement::IsTransparent() const
{
    return m_transparent;
}

void CLEUserInterfaceElement::SetFocusable(bool focusable)
{
    m_focusable = focusable;
}

bool CLEUserInterfaceElement::IsFocusable() const
{
    return m_focusable;
}

void CLEUserInterfaceElement::SetFocusableWithPad(bool focusable)
{
    m_focusableWithPad = focusable;
}

bool CLEUserInterfaceElement::IsFocusableWithPad() const
{
    return m_focusableWithPad;
}

void CLEUserInterfaceElement::SetPadFocus(bool) {}

bool CLEUserInterfaceElement::SetPadNeighbour(int32_t index, CLEUserInterfaceElement* element)
{
    if (index < 0 || index > 3)
        return false;
    // Held through a link pointer, so a neighbour that has been deleted reads back as null.
    m_padNeighbours[index].Attach(element);
    return true;
}

CLEUserInterfaceElement* CLEUserInterfaceElement::GetPadNeighbour(int32_t index) const
{
    return index >= 0 && index < 4 ? m_padNeighbours[index].Get() : nullptr;
}

void CLEUserInterfaceElement::SetBlendMode(int32_t mode)
{
    m_blendMode = mode;
}

int32_t CLEUserInterfaceElement::BlendMode() const
{
    return m_blendMode;
}

void CLEUserInterfaceElement::GetGlobalPosition(CVector2& out) const
{
    // Adds up positions only; m_center and scale play no part. An element at (10, 20) in a parent
    // at (100, 50) gives (110, 70) when that parent has none itself.
    CVector2 sum = m_position;
    for (const CLEUserInterfaceElement* at = m_parent; at != nullptr; at = at->m_parent)
        sum = sum + at->m_position;
    out = sum;
}

// ---------------------------------------------------------------------------------------
// Hit tests, broadcasts and events

CLEUserInterfaceElement* CLEUserInterfaceElement::FindElementAt(const CVector2& point, bool any)
{
    // A hidden element takes its whole subtree out of the hit test.
    if (!m_visible)
        return nullptr;
    const float left = m_position.x - m_center.x;
    const float top = m_position.y - m_center.y;
    // The point is in the parent's coordinates. Outside a side that clips, neither the element nor
    // its children can be hit; past a side that does not clip, children that stick out are still
    // tested.
    if (((m_clipFlags & UI_CLIP_LEFT) && point.x < left) || ((m_clipFlags & UI_CLIP_TOP) && point.y < top) ||
        ((m_clipFlags & UI_CLIP_RIGHT) && point.x > left + m_size.x) ||
        ((m_clipFlags & UI_CLIP_BOTTOM) && point.y > top + m_size.y))
        return nullptr;
    const CVector2 local = point - m_position;
    // The last child is asked first, and children come before the element itself, so the deepest
    // match in the latest child wins.
    for (size_t i = m_children.size(); i-- > 0;)
        if (CLEUserInterfaceElement* found = m_children[i]->FindElementAt(local, any))
            return found;
    // The box runs from -center to size - center around the position, edges included. Position
    // 100, centre 10 and size 50 cover 90 to 140 in the parent's coordinates.
    const bool inside = local.x >= -m_center.x && local.x <= m_size.x - m_center.x &&
                        local.y >= -m_center.y && local.y <= m_size.y - m_center.y;
    // An element that cannot take focus lets the hit pass to whatever the caller tries next,
    // unless "any" is set. Its children have had their chance by then.
    return inside && (any || m_focusable) ? this : nullptr;
}

CLEUserInterfaceElement* CLEUserInterfaceElement::GetWindowUnderCursor(bool any)
{
    // relativeCursorPosition is measured from this element's position, but FindElementAt expects
    // the parent's coordinates, hence the sum. Click is what stores the value.
    return FindElementAt(m_position + relativeCursorPosition, any);
}

void CLEUserInterfaceElement::PauseAware(bool aware, bool recursive)
{
    m_pauseAware = aware;
    if (!recursive)
        return;
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->PauseAware(aware, true);
}

void CLEUserInterfaceElement::CallScript(const char* name, bool recursive)
{
    if (name == nullptr)
        return;
    const TLinkPointer<CLEUserInterfaceElement> self(this);
    gLua.PlayElement(this, name);
    // The element's own handler runs before those of its children. If it deletes the element,
    // m_children is gone too and the call must end here.
    if (!recursive || self.Get() == nullptr)
        return;
    WalkElementChildren(this, m_children,
                        [name](CLEUserInterfaceElement* child) { child->CallScript(name, true); });
}

void CLEUserInterfaceElement::UnacquireTextures(bool recursive)
{
    // There is nothing to release on this level, so without recursion the call has no effect.
    // AcquireTextures works the same way.
    if (!recursive)
        return;
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->UnacquireTextures(true);
}

void CLEUserInterfaceElement::AcquireTextures(bool recursive)
{
    if (!recursive)
        return;
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->AcquireTextures(true);
}

void CLEUserInterfaceElement::OnGetFocus()
{
    // The flag changes before the script runs, so the handler already sees the new focus state.
    m_hasFocus = true;
    gLua.PlayElement(this, "OnGetFocus");
}

void CLEUserInterfaceElement::OnLooseFocus()
{
    m_hasFocus = false;
    gLua.PlayElement(this, "OnLooseFocus");
}

void CLEUserInterfaceElement::Click(const char* event, const CVector2& point,
                                    void (CLEUserInterfaceElement::*rise)(const CVector2&))
{
    relativeCursorPosition = point;
    // Cleared before each handler so that an answer from an earlier event cannot stop this click.
    // A handler that calls ReturnBool(true) keeps the click from rising.
    m_returnBool = false;
    // The handler may delete the element, its parent (a "Close" button and its dialog) or
    // both, and make new elements in their memory: the click rises only to the parent the
    // element had, while both live and are still joined.
    const TLinkPointer<CLEUserInterfaceElement> self(this);
    const TLinkPointer<CLEUserInterfaceElement> parent(m_parent);
    gLua.PlayElement(this, event);
    if (self.Get() == nullptr || m_returnBool)
        return;
    CLEUserInterfaceElement* const clickedParent = parent.Get();
    // Adding the position turns the point into the parent's coordinates: (5, 5) in a child at (30,
    // 40) reaches the parent as (35, 45). "rise" is the same event's method, so the parent goes
    // through Click in turn.
    if (clickedParent != nullptr && clickedParent == m_parent)
        (clickedParent->*rise)(point + m_position);
}

void CLEUserInterfaceElement::OnLClick(const CVector2& point)
{
    Click("OnLClick", point, &CLEUserInterfaceElement::OnLClick);
}

void CLEUserInterfaceElement::OnLDblClick(const CVector2& point)
{
    Click("OnLDblClick", point, &CLEUserInterfaceElement::OnLDblClick);
}

void CLEUserInterfaceElement::OnRClick(const CVector2& point)
{
    Click("OnRClick", point, &CLEUserInterfaceElement::OnRClick);
}

void CLEUserInterfaceElement::OnBeginDrag()
{
    gLua.PlayElement(this, "OnBeginDrag");
}

void CLEUserInterfaceElement::OnEndDrag(CLEUserInterfaceElement* target)
{
    // The handler gets the drop target as an argument only if there is one.
    if (target != nullptr)
        gLua.PlayElementWithElement(this, "OnEndDrag", target);
    else
        gLua.PlayElement(this, "OnEndDrag");
}

void CLEUserInterfaceElement::OnScreenResolutionChanged()
{
    const TLinkPointer<CLEUserInterfaceElement> self(this);
    gLua.PlayElement(this, "OnScreenResolutionChanged");
    // Children are told after their parent, so a parent's handler can lay itself out first.
    if (self.Get() != nullptr)
        WalkElementChildren(this, m_children,
                            [](CLEUserInterfaceElement* child) { child->OnScreenResolutionChanged(); });
}

void CLEUserInterfaceElement::OnObjectDeleted(CBaseObject* object)
{
    const TLinkPointer<CLEUserInterfaceElement> self(this);
    gLua.PlayElementWithObject(this, "OnObjectDeleted", object);
    if (self.Get() != nullptr)
        WalkElementChildren(this, m_children,
                            [object](CLEUserInterfaceElement* child) { child->OnObjectDeleted(object); });
}

void CLEUserInterfaceElement::EnableRenderCallbacks(bool before, bool after)
{
    m_callBeforeRender = before;
    m_callAfterRender = after;
}

void CLEUserInterfaceElement::ReturnBool(bool answer)
{
    // The answer is read by Click as soon as the handler returns, so it has an effect only when
    // given from inside the handler.
    m_returnBool = answer;
}

// ---------------------------------------------------------------------------------------
// UI actions

void CLEUserInterfaceElement::UnlinkAction(CLEUIAction* action)
{
    // The action must be in this element's list, because a missing neighbour is taken to mean that
    // it is the first or last entry here, and the head or tail is changed accordingly.
    if (action->m_previous != nullptr)
        action->m_previous->m_next = action->m_next;
    else
        m_firstAction = action->m_next;
    if (action->m_next != nullptr)
        action->m_next->m_previous = action->m_previous;
    else
        m_lastAction = action->m_previous;
    action->m_previous = nullptr;
    action->m_next = nullptr;
    // A null m_list marks the action as unlisted; ListedOrNull, RemoveUIAction and the two insert
    // methods rely on it.
    action->m_list = nullptr;
}

void CLEUserInterfaceElement::LinkActionAtEnd(CLEUIAction* action)
{
    // Overwrites the action's links without looking at them, so the action has to be unlinked
    // before the call.
    action->m_previous = m_lastAction;
    action->m_next = nullptr;
    if (m_lastAction != nullptr)
        m_lastAction->m_next = action;
    else
        m_firstAction = action;
    m_lastAction = action;
    action->m_list = this;
}

void CLEUserInterfaceElement::InsertUIAction(CLEUIAction* action)
{
    if (action == nullptr)
        return;
    // An action lives in one list at a time; moving it keeps both lists whole.
    if (action->m_list != nullptr)
        action->m_list->UnlinkAction(action);
    // The new action goes to the front and is therefore the first one the next ProcessUIActions
    // meets. If it blocks, everything already listed waits for it.
    action->m_previous = nullptr;
    action->m_next = m_firstAction;
    if (m_firstAction != nullptr)
        m_firstAction->m_previous = action;
    else
        m_lastAction = action;
    m_firstAction = action;
    action->m_list = this;
    action->SetParent(this);
}

void CLEUserInterfaceElement::AddUIAction(CLEUIAction* action)
{
    if (action == nullptr)
        return;
    if (action->m_list != nullptr)
        action->m_list->UnlinkAction(action);
    // An action that is already in this list has just been unlinked, so adding it again moves it
    // to the end.
    LinkActionAtEnd(action);
    action->SetParent(this);
}

bool CLEUserInterfaceElement::RemoveUIAction(CLEUIAction* action)
{
    if (action == nullptr || action->m_list != this)
        return false;
    // The action is only taken out, not deleted. Whoever removes it has to delete it or hand it to
    // another element.
    UnlinkAction(action);
    return true;
}

CLEUIAction* CLEUserInterfaceElement::ListedOrNull(const TLinkPointer<CLEUIAction>& action) const
{
    CLEUIAction* listed = action.Get();
    // Being alive is not enough: an action moved to another element would lead the walk into that
    // element's list.
    return listed != nullptr && listed->m_list == this ? listed : nullptr;
}

void CLEUserInterfaceElement::RemoveUIActionsByClass(const char* className, bool firstOnly)
{
    if (className == nullptr)
        return;
    // A "delete" handler may delete this element or the next action.
    const TLinkPointer<CLEUserInterfaceElement> self(this);
    TLinkPointer<CLEUIAction> action(m_firstAction);
    while (self.Get() != nullptr && action.Get() != nullptr)
    {
        CLEUIAction* current = action.Get();
        // The successor is noted before the deletion, since current and its links may be gone
        // afterwards.
        const TLinkPointer<CLEUIAction> next(current->m_next);
        const char* tag = current->GetTag();
        if (tag != nullptr && std::strcmp(tag, className) == 0)
        {
            UnlinkAction(current);
            current->CallDelete();
            if (firstOnly)
                return;
        }
        if (self.Get() == nullptr)
            return;
        // If the handler deleted the successor or moved it away, this gives null and the walk ends
        // there.
        action.Attach(ListedOrNull(next));
    }
}

void CLEUserInterfaceElement::ProcessUIActions()
{
    // The actions' events may delete this element, the running action or any other, or
    // move actions between lists: after each event the walk goes on only from what is
    // still alive and still listed here.
    const TLinkPointer<CLEUserInterfaceElement> self(this);
    TLinkPointer<CLEUIAction> action(m_firstAction);
    while (CLEUIAction* current = action.Get())
    {
        // A provisional successor, needed only when the action's own events remove it. Otherwise
        // it is read again after Process.
        TLinkPointer<CLEUIAction> next(current->m_next);
        if (!current->IsActive())
            current->Start();
        if (self.Get() == nullptr)
            return;
        // Start may already have deleted or moved the action, so Process is called only if it is
        // still listed. The && keeps current from being touched otherwise.
        const bool finished = ListedOrNull(action) != nullptr && current->Process();
        if (self.Get() == nullptr)
            return;
        if (ListedOrNull(action) == nullptr)
        {
            // Deleted or moved away by its own events: the walk goes on with its successor.
            action.Attach(ListedOrNull(next));
            continue;
        }
        // An unfinished blocking action holds back everything behind it. With A non-blocking, B
        // blocking and C last, A and B run while C waits; in the call where B finishes, the walk
        // goes straight on to C.
        if (current->IsBlocking() && !finished)
            return;
        // Read again because the events may have added or removed actions behind this one. It has
        // to happen before UnlinkAction clears m_next.
        next.Attach(current->m_next);
        if (finished)
        {
            // A finished action leaves its place in either case: a repeating one goes to the end
            // of the list, any other is deleted.
            UnlinkAction(current);
            if (current->IsRepeating())
                LinkActionAtEnd(current);
            else
                current->CallDelete();
            // A walk that re-appended the last action would meet it again at once.
            if (next.Get() == nullptr || self.Get() == nullptr)
                return;
        }
        action.Attach(ListedOrNull(next));
    }
}

void CLEUserInterfaceElement::RemoveAllUIActions()
{
    TLinkSnapshot<CLEUIAction> actions;
    // Everything is unlinked before the first deletion, so actions that a "delete" handler adds to
    // this element are not swept away with the old ones.
    while (m_firstAction != nullptr)
    {
        CLEUIAction* action = m_firstAction;
        UnlinkAction(action);
        actions.Add(action);
    }
    // A "delete" handler may delete the actions still to come.
    actions.ForEach([](CLEUIAction* action) { action->CallDelete(); });
}

bool CLEUserInterfaceElement::IsUIActionActive() const
{
    return m_firstAction != nullptr;
}

// ---------------------------------------------------------------------------------------
// Rendering

bool CLEUserInterfaceElement::ApplyColourLinks(Vector& saved)
{
    // A false return means m_color was not touched and "saved" was not filled, so the caller must
    // not restore it.
    if (m_dataSourceKinds[0] == UI_LINK_NONE)
        return false;
    saved = m_color;
    // Slots are applied in order and each works on the result of the one before. From alpha 0.8,
    // copying 0.5 and then multiplying by 0.5 gives 0.25; the other way round gives 0.5. The first
    // slot of kind UI_LINK_NONE ends the loop, so later slots are not read.
    for (int32_t i = 0; i < 4 && m_dataSourceKinds[i] != UI_LINK_NONE; ++i)
    {
        const CLEUserInterfaceElement* source = m_dataSources[i];
        if (source == nullptr)
            continue;
        // The source's colour is read as it stands at this moment. A child that reads from its
        // parent during the parent's pass gets the parent's linked colour, because Render restores
        // it only after the children.
        const Vector& from = source->m_color;
        switch (m_dataSourceKinds[i])
        {
        case UI_LINK_COPY_COLOR:
            m_color = from;
            break;
        case UI_LINK_COPY_ALPHA:
            m_color.w = from.w;
            break;
        case UI_LINK_MULTIPLY_COLOR:
            m_color = Vector(m_color.x * from.x, m_color.y * from.y, m_color.z * from.z, m_color.w * from.w);
            break;
        case UI_LINK_MULTIPLY_ALPHA:
            m_color.w *= from.w;
            break;
        default:
            break;
        }
    }
    return true;
}

void CLEUserInterfaceElement::Render(const CVector2& origin, const UIClipRect& clip)
{
    // The actions' and render events may delete the element (a popup deleted when its
    // fade ends): the pass stops with it.
    const TLinkPointer<CLEUserInterfaceElement> self(this);
    // Actions run before the visibility test, so a hidden element still processes its own and an
    // action can make it visible again. Its children are not reached while it is hidden.
    ProcessUIActions();
    if (self.Get() == nullptr || !m_visible)
        return;

    const CVector2 P = origin + m_position;
    // P is the point the element turns around; the box starts m_center to the left of and above
    // it.
    const float left = P.x - m_center.x;
    const float top = P.y - m_center.y;
    const float right = left + m_size.x;
    const float bottom = top + m_size.y;
    UIClipRect narrowed = clip;
    // A clip area narrower or lower than one unit ends the pass for the whole subtree.
    if (clip.right - clip.left < 1.0f || clip.bottom - clip.top < 1.0f)
        return;
    // The test uses only the element's own box. Once that is outside the clip area, children that
    // stick out of it are not drawn either.
    if (right <= clip.left || bottom <= clip.top || clip.right <= left || clip.bottom <= top)
        return;
    // Each flag narrows only its own side. With a clip from 0 to 800, a box from 100 to 300 and
    // only the left flag set, the element and its children may draw from 100 to 800.
    if ((m_clipFlags & UI_CLIP_LEFT) && left > narrowed.left)
        narrowed.left = left;
    if ((m_clipFlags & UI_CLIP_TOP) && top > narrowed.top)
        narrowed.top = top;
    if ((m_clipFlags & UI_CLIP_RIGHT) && right < narrowed.right)
        narrowed.right = right;
    if ((m_clipFlags & UI_CLIP_BOTTOM) && bottom < narrowed.bottom)
        narrowed.bottom = bottom;
    // Kept for RenderFreeChild, which draws another element as if it were a child in this pass.
    m_lastClip = narrowed;
    m_lastOrigin = P;

    if (m_callBeforeRender)
    {
        gLua.PlayElement(this, "OnBeforeRender");
        if (self.Get() == nullptr)
            return;
    }
    Vector savedColor;
    const bool linked = ApplyColourLinks(savedColor);

    // Tested after the colour links, so a linked alpha of 0 saves the draw as well. Only this
    // element's own drawing is skipped; the children are still rendered below.
    const bool invisibleAlpha = m_color.w <= 0.0f;
    const bool drawsNothing =
        m_transparent || (m_blendMode == 4 && invisibleAlpha) ||
        (m_blendMode == 2 &&
         (invisibleAlpha || (m_color.x <= 0.0f && m_color.y <= 0.0f && m_color.z <= 0.0f)));
    if (!drawsNothing)
    {
        CLEUserInterfaceScreen* screen = m_screen;
        CVector2 corner(narrowed.left, narrowed.top);
        CVector2 extent(narrowed.right - narrowed.left, narrowed.bottom - narrowed.top);
        screen->UIToScreen(corner);
        screen->UIToScreen(extent);
        // Viewports take whole pixels, so the corner is rounded down and the extent up. A corner
        // at 10.6 with an extent of 20.3 becomes 10 and 21.
        const int32_t Lp = int32_t(std::floor(corner.x));
        const int32_t Tp = int32_t(std::floor(corner.y));
        const int32_t Wp = int32_t(std::ceil(extent.x));
        const int32_t Hp = int32_t(std::ceil(extent.y));
        const int32_t H = screen->GetDisplayHeight();
        ViewportRect saved{};

        if (!m_drawsIn3D)
        {
            CVector2 drawOrigin = P;
            CVector2 viewCorner{float(Lp), float(Tp)};
            CVector2 viewExtent{float(Wp), float(Hp)};
            if (m_pixelAligned)
            {
                screen->UIToScreen(drawOrigin);
                // Rounds to the nearest whole pixel: 12.4 becomes 12 and 12.5 becomes 13. The
                // projection is then in pixels too, since viewCorner and viewExtent stay
                // unconverted.
                drawOrigin = CVector2(std::floor(drawOrigin.x + 0.5f), std::floor(drawOrigin.y + 0.5f));
            }
            else
            {
                // Here the projection is in UI units. It is computed back from the rounded pixel
                // values, not from the clip area, so that it matches the viewport exactly and the
                // picture is not stretched.
                screen->ScreenToUI(viewCorner);
                screen->ScreenToUI(viewExtent);
                drawOrigin = drawOrigin - CVector2(0.5f, 0.5f);
            }
            gUITextureWindow = UITextureWindow{0.0f, 1.0f, 0.0f, 1.0f};
            // Tp counts from the top, the viewport's y from the bottom. With H = 600, Tp = 100 and
            // Hp = 50 the viewport starts at 450.
            PushViewport(&saved, Lp, H - (Tp + Hp), Wp, Hp);
            SetOrthoProjection(viewCorner.x, viewCorner.y, viewCorner.x + viewExtent.x,
                               viewCorner.y + viewExtent.y);
            rPushMatrix();
            // Puts the origin at the element's point, so the rotation turns around it. Draw must
            // therefore give its corners relative to m_center.
            rTranslate(drawOrigin.x, drawOrigin.y, 0.0f);
            rRotate(0.0f, 0.0f, m_rotation);
        }

        bool draws = true;
        if (m_drawsIn3D)
        {
            CVector2 p = P;
            CVector2 size = m_size;
            screen->UIToScreen(p);
            screen->UIToScreen(size);
            // The viewport is cut to the pixels shared with the clip area, instead of being set to
            // the clip area as for flat elements.
            const int32_t x0 = std::max(int32_t(p.x), Lp);
            const int32_t x1 = std::min(Lp + Wp, int32_t(p.x + size.x));
            const int32_t y0 = std::max(int32_t(p.y), Tp);
            const int32_t y1 = std::min(Tp + Hp, int32_t(p.y + size.y));
            // Tells Draw which part of the element the cut viewport shows. With p.x = 100, a width
            // of 200, x0 = 150 and x1 = 300, the horizontal range is 0.25 to 1.
            gUITextureWindow = UITextureWindow{(float(x0) - p.x) / size.x, (float(x1) - p.x) / size.x,
                                               (float(y0) - p.y) / size.y, (float(y1) - p.y) / size.y};
            // If nothing is left, neither the 3D mode nor the viewport is entered, and the block
            // that would undo them is skipped as well.
            draws = x0 < x1 && y0 < y1;
            if (draws)
            {
                screen->Enter3DMode();
                PushViewport(&saved, x0, H - y1, x1 - x0, y1 - y0);
            }
        }

        if (draws)
        {
            if (m_depth != 0.0f)
            {
                SetZEnable(1);
                SetZWrite(1);
                // With Always the element is drawn whatever the depth buffer holds, but it still
                // writes its own depth for later tests.
                SetZFunc(int32_t(platform::RenderCompare::Always));
            }
            rFlushTransforms();
            Draw();
            if (m_depth != 0.0f)
            {
                SetZEnable(0);
                SetZWrite(0);
                SetZFunc(int32_t(platform::RenderCompare::LessEqual));
            }
            if (m_drawsIn3D)
            {
                // Undone in reverse order of the setup, so that the viewport is back before the 3D
                // mode ends.
                PopViewport(saved);
                screen->Exit3DMode();
            }
            else
            {
                rPopMatrix();
                PopViewport(saved);
            }
        }
    }

    // Children are placed relative to P, not to the box corner, and cannot draw outside the
    // narrowed area. A false result ends the pass without touching any member.
    if (!WalkElementChildren(this, m_children,
                             [&](CLEUserInterfaceElement* child) { child->Render(P, narrowed); }))
        return;

    // Restored only now so that children could read the linked colour, and before OnAfterRender so
    // that its handler sees the element's own. Without this, multiplying links would darken the
    // colour further each frame.
    if (linked)
        m_color = savedColor;
    if (m_callAfterRender)
        gLua.PlayElement(this, "OnAfterRender");
}

void CLEUserInterfaceElement::Draw()
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    ::SetBlendMode(m_blendMode);
    gFrameTextureStats.AddPrimitives(2);
    // Sixteen bytes per vertex: three floats for the position and four bytes of colour, matching
    // the vertex format set below.
    uint8_t quad[4][16];
    for (int32_t i = 0; i < 4; ++i)
    {
        const Vector& corner = m_vertexColors[i];
        // The fraction times the size, moved by the centre: a width of 100 with a centre of 50
        // puts the fractions 0 and 1 at -50 and 50.
        MakeColoredVertex(quad[i], m_corners[i].x * m_size.x - m_center.x,
                          m_corners[i].y * m_size.y - m_center.y, m_depth, ColourByte(m_color.x * corner.x),
                          ColourByte(m_color.y * corner.y), ColourByte(m_color.z * corner.z),
                          ColourByte(m_color.w * corner.w));
    }
    device->SetRenderState(platform::RenderState::ColorVertex, 1);
    rTexEnv(7, 7, 0);
    device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE);
    // A fan of four vertices makes the triangles 0-1-2 and 0-2-3, so the corners have to follow
    // one another around the outline.
    device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 2, quad, 16);
    // The states changed for this quad are set back, since elements drawn afterwards share the
    // same device.
    device->SetRenderState(platform::RenderState::ColorVertex, 0);
    rTexEnv(0, 0, 0);
    ::SetBlendMode(0);
}

void CLEUserInterfaceElement::RenderFreeChild(CLEUserInterfaceElement* element)
{
    if (element == nullptr)
        return;
    // Uses the origin and clip area stored by this element's last Render that got past the
    // culling, so it belongs after that point, for example in a render event. The element need not
    // be in m_children.
    element->Render(m_lastOrigin, m_lastClip);
}
