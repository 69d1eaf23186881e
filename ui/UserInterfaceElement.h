// CLEUserInterfaceElement: the base of everything a script-built screen draws. A rectangle
// with a position, pivot, size, rotation and colours, a tree of children it owns, a list of
// running UI actions, colour links to other elements, and the script events through which
// the page's Lua classes react to hover, clicks and drags. Used alone it is a flat quad
// with per-corner colours or an invisible container; the element kinds replace Draw.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "scene/ObjectLink.h"
#include "script/LuaElement.h"

#include <cstdint>
#include <vector>

class CBaseObject;
class CLEUIAction;
class CLEUserInterfaceScreen;

// Sides on which an element's rectangle clips its children and limits hit tests.
constexpr int32_t UI_CLIP_LEFT = 1;
constexpr int32_t UI_CLIP_RIGHT = 2;
constexpr int32_t UI_CLIP_TOP = 4;
constexpr int32_t UI_CLIP_BOTTOM = 8;
constexpr int32_t UI_CLIP_ALL = 15;

// Kinds of a colour link: what the source's colour does to the element while it renders.
constexpr int32_t UI_LINK_NONE = 0;
constexpr int32_t UI_LINK_COPY_COLOR = 1;
constexpr int32_t UI_LINK_COPY_ALPHA = 2;
constexpr int32_t UI_LINK_MULTIPLY_COLOR = 3;
constexpr int32_t UI_LINK_MULTIPLY_ALPHA = 4;

// A rectangle in screen UI units.
struct UIClipRect
{
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// Which fraction of a 3D element's rectangle is visible after clipping; the render pass
// sets it before every Draw (0, 1, 0, 1 outside the 3D mode) and 3D kinds read it.
struct UITextureWindow
{
    float left = 0.0f;
    float right = 1.0f;
    float top = 0.0f;
    float bottom = 1.0f;
};
extern UITextureWindow gUITextureWindow;

// Script handlers may delete any element, action or screen; engine code that goes on after
// an event holds them through self-clearing links.
class CLEUserInterfaceElement : public CLuaElement, public CLinkTarget
{
public:
    // At (0, 0), 32 by 32, on the default screen.
    CLEUserInterfaceElement();
    // At (x, y) with the size (w, h), fractions kept.
    CLEUserInterfaceElement(float x, float y, float w, float h);
    // Deletes the actions and children through their script "delete", drops the colour
    // links both ways and leaves the parent's children and the screen's list.
    ~CLEUserInterfaceElement() override;
    CLEUserInterfaceElement(const CLEUserInterfaceElement&) = delete;
    CLEUserInterfaceElement& operator=(const CLEUserInterfaceElement&) = delete;

    // --- Tree --------------------------------------------------------------------------
    // Stores the parent link only; the parent's children are not changed.
    virtual void SetParent(CLEUserInterfaceElement* parent);
    // The old screen forgets this element, then it and its subtree take the screen (none:
    // the default screen).
    virtual void SetScreen(CLEUserInterfaceScreen* screen);
    virtual CLEUserInterfaceScreen* GetScreen() const;
    virtual CLEUserInterfaceElement* GetParent() const;
    // False (logged, nothing changed) for this element itself or one of its ancestors,
    // which would make the tree a cycle. A missing child is ignored.
    virtual bool AddChild(CLEUserInterfaceElement* child);
    // False for a cycle as above or an index outside 0 to the child count.
    virtual bool InsertChild(CLEUserInterfaceElement* child, int32_t index);
    // Every occurrence goes; the child keeps no parent and falls back to the default screen.
    virtual void RemoveChild(CLEUserInterfaceElement* child);
    virtual int32_t GetElementCount() const;
    // Null outside 0 to count - 1.
    virtual CLEUserInterfaceElement* GetElementByIndex(int32_t index) const;
    // Clears every colour link to the element and drops it from the dependents.
    virtual void ForgetLinks(CLEUserInterfaceElement* element);

    // --- Geometry and appearance -------------------------------------------------------
    // "OnBeforeShow" / "OnBeforeHide" run before the change, only when it changes.
    virtual void Show();
    virtual void Hide();
    virtual bool IsVisible() const;
    virtual const CVector2& GetPosition() const;
    virtual void SetPosition(float x, float y);
    virtual void SetPosition(const CVector2& position);
    virtual void SetCenter(float x, float y);
    virtual void SetCenter(const CVector2& center);
    // Floors both values; the constructor keeps fractions.
    virtual void SetSize(float x, float y);
    virtual void SetSize(const CVector2& size);
    virtual void SetScale(float scale);
    virtual float GetScale() const;
    virtual void SetRotation(float degrees);
    virtual float Rotation() const;
    virtual float SizeX() const;
    virtual float SizeY() const;
    virtual void SetColor(float r, float g, float b, float a);
    virtual void SetColor(const Vector& color);
    // False for an index outside 0..3 (nothing changes).
    virtual bool SetVertexColor(int32_t index, float r, float g, float b, float a);
    virtual bool SetVertexColor(int32_t index, const Vector& color);
    virtual bool SetVertexDisplacement(int32_t index, float x, float y);
    virtual const Vector& GetColor() const;
    virtual void SetTransparent(bool transparent);
    virtual bool IsTransparent() const;
    virtual void SetFocusable(bool focusable);
    virtual bool IsFocusable() const;
    virtual void SetFocusableWithPad(bool focusable);
    virtual bool IsFocusableWithPad() const;
    virtual void SetPadFocus(bool focus);
    virtual bool SetPadNeighbour(int32_t index, CLEUserInterfaceElement* element);
    virtual void SetBlendMode(int32_t mode);
    virtual int32_t BlendMode() const;
    // The sum of the positions of this element and its ancestors.
    virtual void GetGlobalPosition(CVector2& out) const;

    // --- Hit tests, broadcasts and events ----------------------------------------------
    // The deepest element under the point (in the parent's frame); focusable ones only
    // unless `any`. Null when none.
    virtual CLEUserInterfaceElement* FindElementAt(const CVector2& point, bool any);
    // FindElementAt of this subtree at the last click point.
    virtual CLEUserInterfaceElement* GetWindowUnderCursor(bool any);
    virtual void PauseAware(bool aware, bool recursive);
    virtual void CallScript(const char* name, bool recursive);
    virtual void UnacquireTextures(bool recursive);
    virtual void AcquireTextures(bool recursive);
    virtual void OnGetFocus();
    virtual void OnLooseFocus();
    // The point is relative to this element's origin. Unanswered clicks rise to the parent
    // it had when clicked, while it lives and is still the parent; a click whose handler
    // deleted its element ends there.
    virtual void OnLClick(const CVector2& point);
    virtual void OnLDblClick(const CVector2& point);
    virtual void OnRClick(const CVector2& point);
    virtual void OnBeginDrag();
    // Without a target the event gets no argument.
    virtual void OnEndDrag(CLEUserInterfaceElement* target);
    virtual void OnScreenResolutionChanged();
    virtual void OnObjectDeleted(CBaseObject* object);
    virtual void EnableRenderCallbacks(bool before, bool after);

    // --- Rendering ---------------------------------------------------------------------
    // Renders the element and its subtree: actions, culling, clipping, colour links, the
    // viewport of the clip rectangle, Draw, then the children.
    virtual void Render(const CVector2& origin, const UIClipRect& clip);
    // The element's own visual in its local frame; the base draws a coloured quad.
    virtual void Draw();
    // Renders the element as a child of this one in its last render.
    virtual void RenderFreeChild(CLEUserInterfaceElement* element);

    // --- UI actions --------------------------------------------------------------------
    virtual void InsertUIAction(CLEUIAction* action);
    virtual void AddUIAction(CLEUIAction* action);
    // Unlinks an action of this list; an action of another list is left alone (false).
    virtual bool RemoveUIAction(CLEUIAction* action);
    virtual void RemoveUIActionsByClass(const char* className, bool firstOnly);
    virtual void ProcessUIActions();
    virtual void RemoveAllUIActions();
    virtual bool IsUIActionActive() const;
    // Answers the click event that is running.
    virtual void ReturnBool(bool answer);

    // Sets colour link `index` (0..3) to the source and kind; without a source the kind
    // becomes 0. Other indices are ignored.
    void SetDataSource(CLEUserInterfaceElement* source, int32_t kind, int32_t index);
    // The position itself: writing it moves the element.
    CVector2& GetTargetPosition() { return m_position; }
    // Game time for a pause-aware element, else the screen's clock.
    CGameTime GetElementTime() const;

    void SetDepth(float depth) { m_depth = depth; }
    float GetDepth() const { return m_depth; }
    void ClipChildren(bool clip) { m_clipFlags = clip ? UI_CLIP_ALL : 0; }
    void SetClipFlags(int32_t flags) { m_clipFlags = flags; }
    int32_t GetClipFlags() const { return m_clipFlags; }
    const CVector2& GetCenter() const { return m_center; }
    bool HasFocus() const { return m_hasFocus; }
    bool IsPauseAware() const { return m_pauseAware; }
    bool IsPixelAligned() const { return m_pixelAligned; }
    void SetPixelAligned(bool aligned) { m_pixelAligned = aligned; }
    bool DrawsIn3D() const { return m_drawsIn3D; }
    void SetDrawsIn3D(bool in3D) { m_drawsIn3D = in3D; }
    const UIClipRect& GetLastClip() const { return m_lastClip; }
    const CVector2& GetLastOrigin() const { return m_lastOrigin; }
    CLEUserInterfaceElement* GetPadNeighbour(int32_t index) const;
    CLEUIAction* GetFirstAction() const { return m_firstAction; }
    bool GetReturnBool() const { return m_returnBool; }
    // Whether the element is this one or lies below it.
    bool IsInSubtreeOf(const CLEUserInterfaceElement* ancestor) const;

    // The last click point relative to the element's origin (a script variable).
    CVector2 relativeCursorPosition = CVector2(0.0f, 0.0f);

protected:
    // Applies the colour links to m_color; true when the colour was saved to `saved`.
    bool ApplyColourLinks(Vector& saved);
    // One click event; rises to the parent unless answered.
    void Click(const char* event, const CVector2& point,
               void (CLEUserInterfaceElement::*rise)(const CVector2&));
    void UnlinkAction(CLEUIAction* action);
    // The action when it is alive and still on this element's list, else null.
    CLEUIAction* ListedOrNull(const TLinkPointer<CLEUIAction>& action) const;
    void LinkActionAtEnd(CLEUIAction* action);

    CLEUserInterfaceScreen* m_screen = nullptr;
    CLEUserInterfaceElement* m_parent = nullptr;
    // Cleared when a neighbour dies.
    TLinkPointer<CLEUserInterfaceElement> m_padNeighbours[4];
    CVector2 m_position = CVector2(0.0f, 0.0f);
    CVector2 m_center = CVector2(0.0f, 0.0f);
    CVector2 m_size = CVector2(32.0f, 32.0f);
    float m_rotation = 0.0f;
    Vector m_color = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    Vector m_vertexColors[4] = {Vector(1.0f, 1.0f, 1.0f, 1.0f), Vector(1.0f, 1.0f, 1.0f, 1.0f),
                                Vector(1.0f, 1.0f, 1.0f, 1.0f), Vector(1.0f, 1.0f, 1.0f, 1.0f)};
    CVector2 m_corners[4] = {CVector2(0.0f, 0.0f), CVector2(1.0f, 0.0f), CVector2(1.0f, 1.0f),
                             CVector2(0.0f, 1.0f)};
    UIClipRect m_textureRect = {0.0f, 0.0f, 1.0f, 1.0f};
    bool m_visible = true;
    bool m_hasFocus = false;
    bool m_transparent = false;
    bool m_focusable = true;
    bool m_pixelAligned = false;
    bool m_drawsIn3D = false;
    int32_t m_blendMode = 4;
    int32_t m_clipFlags = UI_CLIP_ALL;
    bool m_pauseAware = true;
    bool m_callBeforeRender = false;
    bool m_callAfterRender = false;
    float m_depth = 0.0f;
    float m_scale = 1.0f;
    bool m_texturesReleased = false;
    bool m_focusableWithPad = true;
    bool m_returnBool = false;
    UIClipRect m_lastClip;
    CVector2 m_lastOrigin = CVector2(0.0f, 0.0f);
    CLEUIAction* m_firstAction = nullptr;
    CLEUIAction* m_lastAction = nullptr;
    std::vector<CLEUserInterfaceElement*> m_children;
    std::vector<CLEUserInterfaceElement*> m_dependents;
    int32_t m_dataSourceKinds[4] = {};
    CLEUserInterfaceElement* m_dataSources[4] = {};

    friend class CLEUserInterfaceScreen;
    // Layer sources of pictures join the source's dependents as colour links do.
    friend class CLEUserInterfacePicture;
};
