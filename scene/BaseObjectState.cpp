// CBaseObject: the state switches of a scene object (hiding, freezing, selection,
// collision, total disabling, the flag bits), blending over time, the render data, the
// game-start and game-stop handlers, the property update with its editor icons, and the
// reading and writing of variables by name.
#include "scene/BaseObject.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "core/GlobalTimer.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/FrameTextureStats.h"
#include "render/MeshDataPool.h"
#include "render/RendererHost.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/BaseTemplate.h"
#include "scene/ClassWords.h"
#include "scene/ObjectListWalk.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/SceneSoundStub.h"
#include "scene/SpecialEffectHost.h"
#include "scene/TimerCallList.h"
#include "script/LuaSystem.h"
#include "sound/SoundEngine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace BaseObjectState
{
// The colour the editor draws an unselected object of the template in.
Vector TemplateLineColor(const CBaseTemplate* objectTemplate)
{
    // Without a template the colour is opaque black.
    if (objectTemplate == nullptr)
        return Vector(0.0f, 0.0f, 0.0f, 1.0f);
    const float* c = objectTemplate->Wireframe_color;
    return Vector(c[0], c[1], c[2], c[3]);
}

// Whether the editor may not select the object: a locked layer or the type filter.
bool IsRefusedByEditor(const CBaseObject& object)
{
    if (gObjectManager == nullptr)
        return false;
    return gObjectManager->GetLayerFlag(object.Layer, 1) != 0 || gObjectManager->IsFilteredOut(&object);
}

void SetBit(uint8_t& flags, uint8_t bit, bool on)
{
    if (on)
        flags |= bit;
    else
        flags &= static_cast<uint8_t>(~bit);
}

// The section timer of a statistics panel while its panel is shown; null otherwise.
CPerfCounter* PanelCounter(int panel)
{
    // A null result tells the caller to skip both Begin and End, so a hidden panel costs only this
    // lookup.
    CPerfCounter* counter = rendererhost::StatisticsCounter(panel);
    return counter && counter->IsEnabled() ? counter : nullptr;
}

// How a class text holds a word: 1 plainly (or with "+"), -1 with "-", 0 not at all.
int32_t WordState(const char* text, const char* word)
{
    // The first entry with this name decides, so "-X X" gives -1. The whole entry after the sign
    // is compared: "CutsceneOnlyX" does not count as "CutsceneOnly".
    for (const std::string& entry : SplitClassWords(text))
    {
        const char sign = entry[0];
        const size_t nameAt = (sign == '-' || sign == '+') ? 1 : 0;
        if (entry.compare(nameAt, std::string::npos, word) == 0)
            return sign == '-' ? -1 : 1;
    }
    return 0;
}

// The descriptor of a variable of an item, with the base its offset is relative to.
const CPropertyDescriptor* FindVariable(CItem* item, const char* name, void*& base)
{
    // A null item is accepted, which lets the template calls below pass objectTemplate unchecked.
    // Callers must use the returned base, not the item, with the descriptor.
    if (item == nullptr || name == nullptr)
        return nullptr;
    const CPropertyList* list = item->GetPropertyList();
    base = item;
    return list ? list->FindProperty(name, base) : nullptr;
}

// A PROPERTY_STRING is stored in place, so its address is the text; a PROPERTY_TEXT stores a
// pointer, which is read and may be null. The result points into the item's own storage and is not
// a copy. Other kinds give null.
const char* StringOf(CItem* item, const char* name)
{
    void* base = nullptr;
    const CPropertyDescriptor* descriptor = FindVariable(item, name, base);
    if (descriptor == nullptr)
        return nullptr;
    if (descriptor->GetKind() == PROPERTY_STRING)
        return static_cast<const char*>(descriptor->GetAddress(base));
    if (descriptor->GetKind() == PROPERTY_TEXT)
        return *static_cast<char**>(descriptor->GetAddress(base));
    return nullptr;
}

// The variable is printed and the number read back from the text, so the call does not depend on
// the variable's kind. Text such as "12 abc" gives 12; a missing variable or a text without a
// leading number gives 0.
float FloatOf(CItem* item, const char* name)
{
    void* base = nullptr;
    const CPropertyDescriptor* descriptor = FindVariable(item, name, base);
    if (descriptor == nullptr)
        return 0.0f;
    std::string text;
    descriptor->Print(base, text);
    const char* begin = text.c_str();
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by
    // hand.
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (*begin == '+')
        ++begin;
    float value = 0.0f;
    const std::from_chars_result parsed = std::from_chars(begin, text.c_str() + text.size(), value);
    return parsed.ec == std::errc() ? value : 0.0f;
}

// An unknown variable is ignored and a null value is parsed as an empty text. Only the variable is
// written: UpdateProperties is not called here.
void SetVariable(CItem* item, const char* name, const char* value)
{
    void* base = nullptr;
    const CPropertyDescriptor* descriptor = FindVariable(item, name, base);
    if (descriptor != nullptr)
        descriptor->Parse(base, value ? value : "");
}

// Icon names are file names below "system\ObjectIcons"; a name that could leave that
// folder or overrun a texture name is refused.
bool IsAcceptableIconName(const std::string& name)
{
    return !name.empty() && name.size() <= 200 && name.find("..") == std::string::npos &&
           name.find(':') == std::string::npos && name[0] != '\\' && name[0] != '/';
}
} // namespace BaseObjectState

// --- Hiding, freezing, selection, collision ----------------------------------------------

void CBaseObject::Hide(bool hide, bool downTree)
{
    // Hiding always goes through, but a totally disabled object cannot be shown. TotalDisable
    // counts down before it calls Hide(false, false), so its own request passes once the counter
    // is 0.
    if ((Hidden != 0) != hide && (hide || !IsTotallyDisabled()))
    {
        Hidden = hide ? 1 : 0;
        if (hide)
            Select(SELMODE_UNSELECT);
        if (gObjectManager)
        {
            // A hidden object leaves the grid; a shown one is entered again by its present global
            // box, as it may have moved meanwhile.
            if (hide)
            {
                gObjectManager->RemoveObjectFromGrid(this);
            }
            else
            {
                CBoundingBox box;
                GetGlobalBB(box);
                gObjectManager->UpdateObjectPlacement(this, box);
            }
        }
    }
    // Children get the request even when this object was already in the wanted state or refused to
    // be shown; each one decides by its own counter.
    if (downTree)
    {
        for (CBaseObject* child = objfirst; child; child = child->next)
            child->Hide(hide, true);
    }
}

// Select refuses frozen objects, so a selection made earlier has to be dropped here. Unfreezing
// does not bring it back.
void CBaseObject::Freeze(bool frozen)
{
    Frozen = frozen ? 1 : 0;
    if (Frozen)
        Select(SELMODE_UNSELECT);
}

// The low three bits of mode hold the kind and SELMODE_DOWNTREE is tested apart from them. A kind
// that is neither toggle, select nor unselect returns without touching the flags, the children or
// the colour.
void CBaseObject::Select(int32_t mode)
{
    const int32_t kind = mode & 7;
    const int32_t downTree = mode & SELMODE_DOWNTREE;
    // The toggle is settled once, from this object's state, and passed down as a plain select or
    // unselect. The children therefore follow this object instead of each flipping its own state.
    if (kind == SELMODE_TOGGLE)
    {
        Select((IsSelected() ? SELMODE_UNSELECT : SELMODE_SELECT) | downTree);
        return;
    }
    if (kind == SELMODE_SELECT)
    {
        // Asking to select an object that may not be selected clears its bit, so an earlier
        // selection is lost too. The children are still asked and pass their own test.
        const bool selectable = Frozen == 0 && !BaseObjectState::IsRefusedByEditor(*this) &&
                                !(flagByte1 & OBJFLAG1_GROUP_MEMBER) && Optimized != 1;
        BaseObjectState::SetBit(flagByte2, OBJFLAG2_SELECTED, selectable);
    }
    else if (kind == SELMODE_UNSELECT)
    {
        BaseObjectState::SetBit(flagByte2, OBJFLAG2_SELECTED, false);
    }
    else
    {
        return;
    }
    if (downTree)
    {
        for (CBaseObject* child = objfirst; child; child = child->next)
            child->Select(kind | SELMODE_DOWNTREE);
    }
    // displayColor depends on the selection bit and is set again after each change: white while
    // selected, else the template's colour.
    displayColor =
        IsSelected() ? Vector(1.0f, 1.0f, 1.0f, 1.0f) : BaseObjectState::TemplateLineColor(objectTemplate);
}

Vector CBaseObject::GetEditorColor(bool colourByHierarchy)
{
    if (!colourByHierarchy || IsSelected())
        return displayColor;
    // With colouring by hierarchy, an object directly under the scene, or without a parent, shows
    // its own colour and deeper ones show that of their top parent, so a whole tree has one
    // colour.
    if (belongsTo == nullptr || (belongsTo->typeBits & TYPE_SCENE))
        return editorColor;
    return GetTopParent()->editorColor;
}

// The first and second arguments have no effect on this object's flag; they are only passed down
// to the children.
void CBaseObject::EnableCollision(bool enable, int32_t first, int32_t second, bool downTree)
{
    BaseObjectState::SetBit(flagByte1, OBJFLAG1_COLLISION_ENABLED, enable);
    if (downTree)
    {
        for (CBaseObject* child = objfirst; child; child = child->next)
            child->EnableCollision(enable, first, second, true);
    }
}

// The flag is changed before the grid placement is refreshed, so the refresh runs with the new
// value. An unchanged state returns early and spares that work.
void CBaseObject::SetAlwaysVisible(bool on)
{
    if (IsAlwaysVisible() == on)
        return;
    BaseObjectState::SetBit(flagByte1, OBJFLAG1_ALWAYS_VISIBLE, on);
    RefreshGridPlacement();
}

void CBaseObject::SetNoticeable(bool on)
{
    BaseObjectState::SetBit(flagByte2, OBJFLAG2_NOTICEABLE, on);
}

void CBaseObject::SetUsable(bool on)
{
    BaseObjectState::SetBit(flagByte2, OBJFLAG2_USABLE, on);
}

void CBaseObject::SetAnimatingFlag(bool on)
{
    BaseObjectState::SetBit(flagByte1, OBJFLAG1_ANIMATING, on);
}

void CBaseObject::Animate(bool skin)
{
    // The panel number is looked up on the first call only, while the counter is fetched on every
    // call because the panel may be shown or hidden in between.
    static const int panel = FindStatisticsPanel("Animate");
    CPerfCounter* counter = BaseObjectState::PanelCounter(panel);
    if (counter)
        counter->Begin();
    AnimateAt(gGlobalTimer.GetGameTime(), skin);
    if (counter)
        counter->End();
}

// --- Total disabling -----------------------------------------------------------------------

bool CBaseObject::TotalDisable(bool disable, bool downTree)
{
    // Disabling is counted: two disables need two enables. Only the steps from 0 to 1 and from 1
    // to 0 do the work below and make the call return true.
    bool changed = false;
    if (disable)
    {
        // The counter is one byte: wrapping to 0 would enable the object behind its
        // callers' backs and leave its template's disabled count behind.
        if (TotallyDisabledCounter == 255)
        {
            ConsolePrint(COLOR_RED, "%s: TotallyDisabledCounter cannot exceed 255\n", Name);
        }
        else
        {
            // The old value is compared: 0 becoming 1 is a change, 1 becoming 2 is not.
            changed = TotallyDisabledCounter++ == 0;
        }
    }
    else if (TotallyDisabledCounter == 0)
    {
        ConsolePrint(COLOR_RED, "%s: TotallyDisabledCounter reached zero\n", Name);
    }
    else
    {
        // Likewise 1 becoming 0 is a change, while 2 becoming 1 leaves the object disabled.
        changed = TotallyDisabledCounter-- == 1;
    }

    if (changed)
    {
        ConsolePrint(COLOR_YELLOW, "Total %s: %s\n", disable ? "disable" : "enable", Name);
        const CGameTime started = gGlobalTimer.GetUniversalTime();
        // The handlers may delete this object (or its parent, which takes it along).
        CObjectPointer self;
        self.Attach(this);
        if (disable)
        {
            // The script runs before anything is taken down, so its handler still finds the object
            // with its emitter, its update list entry and its timer calls.
            gLua.Play(this, "OnTotalDisable");
            // Once the target is gone no member may be touched, so the walk over the children is
            // skipped as well; changed is a local and can still be returned.
            if (self.GetTarget() == nullptr)
                return changed;
            if (soundStub)
            {
                // Unlike DeleteSoundStubIfIdle, this does not wait for active sources: the emitter
                // goes at once.
                gSoundEngine.RemoveStub(soundStub);
                soundStub = nullptr;
            }
            if (gObjectManager)
                gObjectManager->RemoveFromUpdateList(this);
            specialeffects::StopEffectsAimedAt(this);
            SetAnimatingFlag(false);
            gTimerCallList.PauseTimerCalls(this);
            // downTree is false because the walk at the end gives each child its own TotalDisable.
            Hide(true, false);
            ResetRenderData(false);
            if (objectTemplate)
                objectTemplate->AddDisabledRef();
        }
        else
        {
            // The template's disabled count goes down before render data is asked for, because
            // ResetRenderData builds nothing while the template is marked as having released its
            // resources.
            if (objectTemplate)
                objectTemplate->ReleaseDisabledRef(true);
            EnsureRenderData();
            if (gObjectManager && NeedsUpdate())
                gObjectManager->AddToUpdateList(this);
            // At this point the object has been offered its render data and update list entry, but
            // its timer calls are still paused and it is still hidden. Both follow only if the
            // handler left it alive.
            gLua.Play(this, "OnTotalEnable");
            if (self.GetTarget() == nullptr)
                return changed;
            gTimerCallList.ResumeTimerCalls(this);
            Hide(false, false);
        }
        const double seconds = gGlobalTimer.GetUniversalTime().TimeDifference(started);
        if (gConsole)
            *gConsole << "TotalDisable time"
                      << " = " << seconds << " sec." << EOLN;
    }

    // The children are counted even if this object's own state did not change. This keeps their
    // counters in step with the calls made on the parent, so matching enables bring them back.
    if (downTree)
        WalkChildren(this, [disable](CBaseObject* child) { child->TotalDisable(disable, true); });
    return changed;
}

// --- Property update and editor icons ------------------------------------------------------

void CBaseObject::UpdateProperties()
{
    CItem::UpdateProperties();
    // The name is cleaned before it is filed, so the index never holds a name the object
    // no longer has.
    for (char* c = Name; *c; ++c)
    {
        // "Door 1.a?" becomes "Door_1_a_".
        if (*c == ' ' || *c == '.' || *c == '?')
            *c = '_';
    }
    if (gObjectManager)
    {
        gObjectManager->RemoveFromNameIndex(this);
        gObjectManager->AddToNameIndex(this);
    }
    const int32_t layers = gObjectManager ? gObjectManager->GetLayerCount() : 1;
    // Brings the layer into the existing range, 0 to 3 for four layers, before IsRefusedByEditor
    // looks up its flag. The inner max keeps the upper bound at 0 for a count of 0, since
    // std::clamp needs the low bound not to exceed the high one.
    Layer = std::clamp(Layer, 0, std::max(layers - 1, 0));
    if (!IsSelected())
        displayColor = BaseObjectState::TemplateLineColor(objectTemplate);
    if (Frozen)
        Select(SELMODE_UNSELECT);
    if (BaseObjectState::IsRefusedByEditor(*this))
        Select(SELMODE_UNSELECT);
    // fmod keeps the sign of its first operand, so a full turn is added first: -90 gives 270, 360
    // gives 0 and 450 gives 90.
    Rotation.x = std::fmod(Rotation.x + 360.0f, 360.0f);
    Rotation.y = std::fmod(Rotation.y + 360.0f, 360.0f);
    Rotation.z = std::fmod(Rotation.z + 360.0f, 360.0f);
    // Render data built from the old properties is dropped; the next Render builds it again
    // through EnsureRenderData.
    ResetRenderData(false);
    ReleaseIconTextures();
    // The old icons are already released above, so in a local game the object ends up with none.
    if (gEngineMode == ENGINE_LOCAL_GAME)
        return;

    // The object's modifier overrules its template: "-CutsceneOnly" gives -1 and suppresses the
    // template's word, while a modifier that lacks the word gives 0 and lets the template decide.
    const int32_t byModifier = BaseObjectState::WordState(Object_class_modifier, "CutsceneOnly");
    const int32_t byTemplate =
        objectTemplate ? BaseObjectState::WordState(objectTemplate->Object_class, "CutsceneOnly") : 0;
    std::vector<std::string> names;
    if (byModifier == 1 || (byModifier == 0 && byTemplate == 1))
    {
        names.push_back("Cutscene");
    }
    else if (Icon_string)
    {
        // Commas and spaces both separate names and runs of them are skipped, so "Lamp, Door"
        // yields Lamp and Door and no empty name between them.
        std::string list = Icon_string;
        size_t at = 0;
        while (at < list.size())
        {
            const size_t start = list.find_first_not_of(", ", at);
            if (start == std::string::npos)
                break;
            size_t end = list.find_first_of(", ", start);
            if (end == std::string::npos)
                end = list.size();
            names.push_back(list.substr(start, end - start));
            at = end;
        }
    }
    if (gTextureManager == nullptr)
        return;
    for (const std::string& name : names)
    {
        if (!BaseObjectState::IsAcceptableIconName(name))
        {
            ConsolePrint(COLOR_RED, "%s: icon name '%.64s' refused", Name, name.c_str());
            continue;
        }
        const std::string path = "system\\ObjectIcons\\" + name + ".tga";
        const int32_t id = gTextureManager->RegisterTexture(path.c_str(), TEXTURE_KIND_ABSPATH);
        if (id <= 0)
            continue;
        const int32_t answered = gTextureManager->LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
        if (answered != id)
        {
            // The dummy answered for an unreadable icon and holds the reference meant for it.
            if (answered >= 0)
                gTextureManager->UnloadTextureIndex(answered, false);
            continue;
        }
        if (CTexture* texture = gTextureManager->GetTexture(id))
            texture->Bind(false);
        // Only an id whose own texture was loaded is kept, because ReleaseIconTextures later
        // unloads one reference for each entry.
        iconTextures.Append(id);
    }
}

// Gives back what UpdateProperties took, unbinding each texture before unloading it. The list is
// emptied even without a texture manager, so a second call releases nothing twice.
void CBaseObject::ReleaseIconTextures()
{
    if (gTextureManager)
    {
        for (int32_t i = 0; i < iconTextures.GetCount(); ++i)
        {
            if (iconTextures[i] == 0)
                continue;
            gTextureManager->UnbindTextureIndex(iconTextures[i]);
            gTextureManager->UnloadTextureIndex(iconTextures[i], false);
        }
    }
    iconTextures.RemoveAll();
}

// Only the text is freed; icons already loaded stay until ReleaseIconTextures runs, for example
// from the next UpdateProperties.
void CBaseObject::ClearIconTextureString()
{
    CTextProperty::FreeText(Icon_string);
}

// Adds to the text only: "Door" added to "Lamp" gives "Lamp,Door". The textures follow when
// UpdateProperties next reads the text.
void CBaseObject::AddIconTexture(const char* name)
{
    if (name == nullptr)
        return;
    if (Icon_string == nullptr || Icon_string[0] == '\0')
    {
        // An empty name leaves the object without icons.
        if (name[0] != '\0')
            CTextProperty::AssignText(Icon_string, name);
        return;
    }
    // Once there are icons every call appends a separator, an empty name included.
    const std::string joined = std::string(Icon_string) + "," + name;
    // The joined text is a separate string, so the old Icon_string can be replaced without being
    // its own source.
    CTextProperty::AssignText(Icon_string, joined.c_str());
}

// --- Attributes ----------------------------------------------------------------------------

const char* CBaseObject::GetStringObjectAttribute(const char* name)
{
    return BaseObjectState::StringOf(this, name);
}

float CBaseObject::GetFloatObjectAttribute(const char* name)
{
    return BaseObjectState::FloatOf(this, name);
}

// A missing variable and one of another kind both give the zero vector, so a caller cannot tell
// them from a stored zero.
Vector CBaseObject::GetVectorObjectAttribute(const char* name)
{
    void* base = nullptr;
    const CPropertyDescriptor* descriptor = BaseObjectState::FindVariable(this, name, base);
    if (descriptor == nullptr || descriptor->GetKind() != PROPERTY_VECTOR)
        return Vector::ZERO;
    const float* value = static_cast<const float*>(descriptor->GetAddress(base));
    return Vector(value[0], value[1], value[2], value[3]);
}

void CBaseObject::SetObjectAttribute(const char* name, const char* value)
{
    BaseObjectState::SetVariable(this, name, value);
}

const char* CBaseObject::GetStringTemplateAttribute(const char* name)
{
    return BaseObjectState::StringOf(objectTemplate, name);
}

float CBaseObject::GetFloatTemplateAttribute(const char* name)
{
    return BaseObjectState::FloatOf(objectTemplate, name);
}

// This writes to the template itself, so the new value is seen by every object that uses the
// template. Without a template the call does nothing.
void CBaseObject::SetTemplateAttribute(const char* name, const char* value)
{
    BaseObjectState::SetVariable(objectTemplate, name, value);
}

// --- Blending ------------------------------------------------------------------------------

void CBaseObject::BlendObject(float duration, float target, int32_t flags, uint32_t typeMask)
{
    CDynArray<CBaseObject*> objects;
    if (flags & BLEND_FLAG_DOWNTREE)
        CollectHierarchy(objects, false);
    else
        objects.Append(this);
    // NaN is tested apart because std::clamp would let it through; it becomes 0, while 1.7 becomes
    // 1.
    const float value = std::isnan(target) ? 0.0f : std::clamp(target, 0.0f, 1.0f);
    const int32_t channel = (flags & BLEND_FLAG_AUTOMATIC_CAMERA) ? 1 : 0;
    const bool callerAlwaysBlends = (typeBits & (TYPE_BASE_CHARACTER | TYPE_ITEM)) != 0;
    // One time is taken for the whole list, so all objects of a hierarchy blend in step.
    const CGameTime now = gGlobalTimer.GetGameTime();
    for (int32_t i = 0; i < objects.GetCount(); ++i)
    {
        CBaseObject* object = objects[i];
        if ((object->typeBits & typeMask) == 0)
            continue;
        // Whether the template's refusal of automatic blending counts is decided by the object the
        // call was made on: if that is a character or an item, its children blend along
        // regardless.
        if (channel == 1 && !callerAlwaysBlends && object->objectTemplate &&
            object->objectTemplate->Never_blend_automatically)
            continue;
        BlendChannel& blend = object->blend[channel];
        // The new blend starts from the value reached so far, which avoids a jump: one from 0 to 1
        // over 2 s, replaced after 1 s, goes on from 0.5. This must be read before the fields
        // below are overwritten, as GetBlendValueAt works from them.
        blend.from = blend.active ? object->GetBlendValueAt(channel, now) : 0.0f;
        blend.active = 1;
        blend.start = now;
        blend.duration = duration;
        blend.target = value;
    }
}

float CBaseObject::GetBlendValue(int32_t channel) const
{
    return GetBlendValueAt(channel, gGlobalTimer.GetGameTime());
}

float CBaseObject::GetBlendValueAt(int32_t channel, const CGameTime& now) const
{
    // Channel 2 combines both channels into the share that remains: values of 0.5 and 0.2 give 0.5
    // * 0.8 = 0.4. An inactive channel leaves the factor alone, so without blends the result is 1.
    if (channel == 2)
    {
        float factor = 1.0f;
        for (int32_t i = 0; i < 2; ++i)
        {
            if (blend[i].active)
                factor *= 1.0f - GetBlendValueAt(i, now);
        }
        return factor;
    }
    if (channel < 0 || channel > 1)
        return 0.0f;
    // The active mark is not tested here; BlendObject and the combined channel test it before they
    // ask.
    const BlendChannel& b = blend[channel];
    // Not above 0.01 s (NaN included) jumps to the target.
    if (!(b.duration > 0.01f))
        return b.target;
    const double elapsed = now.TimeDifference(b.start);
    // The clamp holds the start value before the blend begins and the target after it ends. From
    // 0.2 to 1.0 over 2 s, 0.5 s in, t is 0.25 and the result 0.4.
    const float t = std::clamp(static_cast<float>(elapsed / b.duration), 0.0f, 1.0f);
    return b.from + t * (b.target - b.from);
}

// Gives the value a blend is heading for, whatever it has reached so far; an inactive channel
// gives 0.
float CBaseObject::GetBlendDestAlpha(int32_t flags) const
{
    const BlendChannel& b = blend[(flags & BLEND_FLAG_AUTOMATIC_CAMERA) ? 1 : 0];
    return b.active ? b.target : 0.0f;
}

bool CBaseObject::SpecialBlendMode()
{
    return objectTemplate && objectTemplate->Special_blend_mode != 0;
}

// --- Render data ---------------------------------------------------------------------------

void CBaseObject::AcquireRenderData()
{
    ReleaseRenderData();
}

void CBaseObject::ReleaseRenderData()
{
    renderDataHeld = 0;
}

void CBaseObject::ResetRenderData(bool rebuild)
{
    ReleaseRenderData();
    renderDataHeld = 0;
    // Nothing is built for a totally disabled object or while the template's resources are
    // released; the old data is dropped in either case.
    const bool released = objectTemplate && (objectTemplate->stateFlags & TEMPLATE_STATE_RESOURCES_RELEASED);
    if (rebuild && !released && !IsTotallyDisabled())
    {
        AcquireRenderData();
        // The mark is set after the call because AcquireRenderData itself goes through
        // ReleaseRenderData, which clears it.
        renderDataHeld = 1;
    }
}

// A false result means that building is barred at present. Nothing remembers the refusal, so the
// next call tries again.
bool CBaseObject::EnsureRenderData()
{
    if (renderDataHeld)
        return true;
    ResetRenderData(true);
    return renderDataHeld != 0;
}

void CBaseObject::Render(int32_t passKind, int32_t)
{
    // The call is counted and render data requested in every pass, but only the two game passes
    // draw the object.
    gFrameTextureStats.AddToCounter(FRAME_COUNTER_RENDER_CALLS, 1);
    EnsureRenderData();
    if (passKind == RENDER_PASS_GAME || passKind == RENDER_PASS_GAME_SECONDARY)
        RenderObject();
}

void CBaseObject::DrawAxes()
{
    CBoundingBox box;
    GetMyBoundingBox(box);
    // The axes are a quarter of the longest side of the box: 2 units for a box of 2 by 8 by 4.
    const float extent = std::max({box.SizeX(), box.SizeY(), box.SizeZ()});
    CMeshDataPool::DrawAxes(renderMatrix, extent * 0.25f);
}

// --- Game phases ---------------------------------------------------------------------------

bool CBaseObject::GameStart(const CGameTime&, int32_t kind, bool flag)
{
    // Each kind is one phase of the start, and kinds without a case do nothing. The later phases
    // test class words that kind 0 builds when flag is not set, so kind 0 has to run before 1 and
    // 3.
    switch (kind)
    {
    case -3:
        if (!flag && NeedsUpdate())
        {
            SavedInGame = 1;
            if (gObjectManager)
                gObjectManager->AddToUpdateList(this);
        }
        visibilityFrame = 0;
        visibilityResult = 0;
        break;
    case 0:
        if (flag && gObjectManager)
            gObjectManager->RemoveObjectFromGrid(this);
        // Blends and fading start afresh whatever flag says, with the same fade values
        // RestoreAfterLoad sets.
        blend[0].active = 0;
        blend[1].active = 0;
        fadeState = 1;
        fadedOut = 0;
        fadeDistance = FLT_MAX;
        fadeAlpha = 1.0f;
        if (!flag)
        {
            // Unless flag is set, the class text is built anew from the template's words, so
            // changes made during an earlier game do not carry over.
            ResetClass();
            const char* words = objectTemplate ? objectTemplate->Object_class : nullptr;
            if (words && words[0])
            {
                if (std::strlen(words) > kClassTextLimit)
                {
                    ConsolePrint(COLOR_RED, "%s: class text of the template is too long, ignored", Name);
                }
                else
                {
                    const std::string padded = std::string(" ") + words + " ";
                    CTextProperty::AssignText(CurrentClass, padded.c_str());
                }
            }
            // The modifier is applied on top of the template's words and before the script event,
            // so the handler sees the final text. Template words "Door Red" with the modifier
            // "-Red Blue" give " Door Blue ".
            ModifyClass(Object_class_modifier);
        }
        gLua.PlayWithFlag(this, "GameStart", flag);
        break;
    case 1:
        if (!TestClass("NoPhysics") && !TestClass("CutsceneOnly"))
            CreatePhysics(false);
        break;
    case 3:
        // This adds one to the disable counters of the object and its children, so showing them
        // later takes a matching TotalDisable(false, true).
        if (TestClass("CutsceneOnly"))
            TotalDisable(true, true);
        break;
    default:
        break;
    }
    return true;
}

void CBaseObject::GameStop()
{
    ReleasePhysics();
    if (gObjectManager)
    {
        gObjectManager->RemoveObjectFromGrid(this);
        gObjectManager->RemoveFromVisibleList(this);
        gObjectManager->RemoveFromUpdateList(this);
        gObjectManager->RemoveFromTemporaryList(this);
    }
}

void CBaseObject::OnSwitchLevel(const char* levelName)
{
    gLua.PlayWithString(this, "OnSwitchLevel", levelName);
}

// --- Optimisation, debug text, selection distance ----------------------------------------

bool CBaseObject::ValidateOptimizedObject() const
{
    // Only an object whose Optimized is 1 depends on a source; it is valid while an object with
    // the id in Optimized_source can be found, and without an object manager it is not.
    if (Optimized != 1)
        return true;
    return gObjectManager && gObjectManager->FindObjectByID(Optimized_source) != nullptr;
}

void CBaseObject::SetDebugString(const char* text)
{
    // An empty text is stored as null, the same as no debug text.
    CTextProperty::AssignText(debugString, text && text[0] ? text : nullptr);
}

float CBaseObject::GetMaxSelectionDistance() const
{
    return objectTemplate ? objectTemplate->Max_selection_distance : 0.0f;
}
