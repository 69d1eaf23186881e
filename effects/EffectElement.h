// Effect lists and their elements. An effect list is a text of items separated by "#":
// "<condition>EVENT[selector](kind) parameters". When an effect (a CCombatEffect or a
// CSpecialEffect) raises an event, StartEffects makes one element for every item that
// matches the event, the condition and the material selector, parses its parameters and
// registers it with the effect. CEffectElement is the base of every element kind: its
// timing (delay, start, end), its state, where it stands (the position sources and bone
// mounts) and the parameters every kind shares.
#pragma once

#include "core/BoundingBox.h"
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "scene/ObjectLink.h"

#include <cstdint>
#include <string>
#include <string_view>

class CBaseObject;
class CCombatEffect;
class CSoundStub;

// Event codes an effect raises.
constexpr int32_t EFFECT_EVENT_BE = 0;
constexpr int32_t EFFECT_EVENT_AT = 1;
constexpr int32_t EFFECT_EVENT_HT = 2;
constexpr int32_t EFFECT_EVENT_FIRE = 4;
constexpr int32_t EFFECT_EVENT_P0 = 5;
constexpr int32_t EFFECT_EVENT_NAMED = 9;

// The duration that means "until the element's own parameters end it" (2^31 seconds).
constexpr double kEffectEndless = 2147483648.0;

// `from` + `seconds` for the start and end times of effects and their elements: a sum
// past the clock's end stays at "never" instead of wrapping into the past (which would end
// the effect at once); a number of seconds that is not a number adds nothing.
CGameTime EffectTimeAfter(const CGameTime& from, double seconds);

// Position sources of an element's matrix (GetMatrix).
constexpr int32_t EFFECT_POS_LHAND = 0;
constexpr int32_t EFFECT_POS_RHAND = 1;
constexpr int32_t EFFECT_POS_WEAPMOUNTB = 2;
constexpr int32_t EFFECT_POS_BARREL = 3;
constexpr int32_t EFFECT_POS_CZUBEK = 4;
constexpr int32_t EFFECT_POS_HEAD = 5;
constexpr int32_t EFFECT_POS_EYE_L = 6;
constexpr int32_t EFFECT_POS_EYE_R = 7;
constexpr int32_t EFFECT_POS_MOUTH = 13;
constexpr int32_t EFFECT_POS_DEFAULT = 15;
constexpr int32_t EFFECT_POS_BB_CENTER = 16;
constexpr int32_t EFFECT_POS_BB_YMIN = 17;
constexpr int32_t EFFECT_POS_OBJ = 18;
constexpr int32_t EFFECT_POS_OBJ_ONLY_POS = 19;
constexpr int32_t EFFECT_POS_MISS = 20;
constexpr int32_t EFFECT_POS_STAY_STILL = 21;
constexpr int32_t EFFECT_POS_TARGET = 22;
constexpr int32_t EFFECT_POS_HIT = 23;
constexpr int32_t EFFECT_POS_HIT_M = 24;
constexpr int32_t EFFECT_POS_HIT_N = 25;
constexpr int32_t EFFECT_POS_HIT_T = 26;
constexpr int32_t EFFECT_POS_HIT_U = 27;

// The parameter text of one item, read token by token. Tokens are separated by blanks,
// tabs, commas, "=" and line breaks; "\n" in the text is a line break. A quoted value runs
// from its opening quote to the next one, or to the end when it is never closed.
class CEffectParams
{
public:
    // Copies the text (at most maxLength characters), turning the two characters "\n" into
    // a newline and a blank.
    explicit CEffectParams(const char* text, int32_t maxLength = 32000);

    // Moves to the next token, the keyword the readers compare; false at the end. A quoted
    // text is a value, never a keyword: it is stepped over whole.
    bool NextWord();
    // The current keyword.
    const char* Word() const { return m_word.c_str(); }
    // The current keyword equals name, compared without regard to case.
    bool Is(const char* name) const;
    // The next value token, a quoted one without its quotes; nullptr at the end.
    const char* NextValue();
    // A quoted value: the text between the quote that follows (after separators only) and
    // the next one; an unquoted token is taken as it stands. False at the end, out unchanged.
    bool NextQuoted(std::string& out);
    // The next token when it is a finite number; otherwise nothing is taken, so a keyword
    // that follows a value-less keyword is still read as a keyword.
    bool NextNumber(float& out);
    // The next token when it is "true", "false" (any case) or a finite number (true when it
    // equals 1); otherwise nothing is taken.
    bool NextBool(bool& out);

    // The text the tokens are read from.
    const std::string& Text() const { return m_text; }

private:
    size_t SkipSeparators(size_t at) const;
    size_t TokenEnd(size_t at) const;
    // The next token unless it is quoted (empty then, and at the end); TakeToken moves past it.
    std::string_view PeekPlainToken() const;
    void TakeToken(std::string_view token);

    std::string m_text;
    size_t m_position = 0;
    std::string m_word;
    std::string m_value;
};

// Parameter readers: when the current keyword is name (any case), read the values that
// follow and answer true; a missing value gives the stated default.
bool ReadEffectFloat(CEffectParams& params, const char* name, float& out);
bool ReadEffectInt(CEffectParams& params, const char* name, int32_t& out);
// "true", "false" or a number (true when it equals 1); missing: false.
bool ReadEffectBool(CEffectParams& params, const char* name, bool& out);
bool ReadEffectFloat3(CEffectParams& params, const char* name, float out[3]);
bool ReadEffectFloat4(CEffectParams& params, const char* name, float out[4]);
bool ReadEffectVector3(CEffectParams& params, const char* name, CVector3& out);
// Three numbers as a Vector with w = 1.
bool ReadEffectVector(CEffectParams& params, const char* name, Vector& out);
// Four components, or three with alpha 1; scaled: every component read is divided by 256
// (the three-component form stays opaque).
bool ReadEffectColor(CEffectParams& params, const char* name, Vector& out, bool fourComponents,
                     bool scale256);
// One token into a buffer of length bytes (cut to fit, always terminated).
bool ReadEffectWord(CEffectParams& params, const char* name, char* buffer, int32_t length);
// The quoted value that follows (a plain token as it stands); out unchanged when nothing
// follows.
bool ReadEffectQuotedString(CEffectParams& params, const char* name, std::string& out);

class CEffectElement
{
public:
    // States.
    static constexpr int32_t kMade = 0;
    static constexpr int32_t kRegistered = 1;
    static constexpr int32_t kRunning = 2;
    static constexpr int32_t kFinished = 3;

    CEffectElement();
    // Removes the sound stub from the sound engine and releases the bone mount on the
    // effect's source.
    virtual ~CEffectElement();
    CEffectElement(const CEffectElement&) = delete;
    CEffectElement& operator=(const CEffectElement&) = delete;

    // A word the kind's parser does not know.
    virtual bool ParseExtraParameter(CEffectParams& params);
    // Waits out the delay, runs, finishes at the end time.
    virtual void Update(CCombatEffect* effect, const CGameTime& time);
    virtual void Draw(float fade);
    // Leaves the effect's element array, clears every link to it and deletes it.
    virtual void Destroy(CCombatEffect* effect);
    virtual void Start(int32_t eventCode, double startSeconds, double durationSeconds);
    // Owner = effect, state registered, appended to the effect's elements.
    virtual void Register(CCombatEffect* effect);
    virtual void Finish(const CGameTime& time);
    virtual void OnAttack(const CGameTime& time);
    // An event of the effect (a number, not a name of the pool) at a time; nothing for most
    // kinds.
    virtual void OnEffectEvent(int32_t event, const CGameTime& time);
    virtual void DropAssociation(CBaseObject* object);
    virtual void ReplaceAssociation(CBaseObject* oldObject, CBaseObject* newObject);
    virtual void SetEndTimeSeconds(double seconds);
    virtual void OnEndEvent(const CGameTime& time, int32_t eventId);
    virtual const CBoundingBox& GetBoundingBox();
    virtual CBoundingBox GetLocalBoundingBox();
    virtual bool IsDrawable() const { return true; }
    // The kind's parameters: offers every word to ParseCommonParameter first, then reads its
    // own, then ParseExtraParameter; registers the element with the effect.
    virtual void ParseParameters(CCombatEffect* effect, CEffectParams& params);

    // The parameters every kind shares; true when the word was one of them.
    bool ParseCommonParameter(CEffectParams& params);
    // The element's world matrix from its position source, bone mount, camera turn, posvec
    // and reflection; stored as WorldMatrix.
    Matrix GetMatrix();
    // The element's sound stub, made and added to the sound engine on first use.
    CSoundStub* CreateSoundStub();

    CCombatEffect* Owner = nullptr;
    int32_t State = kMade;
    // Cleared when that element is destroyed.
    CEffectElement* LinkedElement = nullptr;
    CGameTime StartTime;
    CGameTime EndTime;
    float FrameTime = 0.0f;
    CGameTime LastUpdateTime;
    int32_t EventCode = 0;
    float StopOnAttack = 0.0f;
    int32_t PositionSource = EFFECT_POS_DEFAULT;
    float Delay = 0.0f;
    bool FixedBox = false;
    CBoundingBox WorldBox;
    Matrix FrozenMatrix = Matrix::IDENTITY;
    Matrix WorldMatrix = Matrix::IDENTITY;
    // Made as the name pool's "NONE" id.
    int32_t EndEventId = 0;
    bool Reflect = false;
    CVector3 PosVec{0.0f, 0.0f, 0.0f};
    bool RotateTowardsCamera = false;
    CSoundStub* SoundStub = nullptr;
    int32_t BoneMountKey = -1;
    bool AbortWithAttack = false;

private:
    void ParseEndEvent(CEffectParams& params);
    void StayStill();
    // Takes the mount of the named bone on a mesh object, giving back one held before.
    void TakeBoneMount(CBaseObject* object, const char* bone, int32_t flags);
    void ReleaseBoneMount();
    // The world matrix of the position source alone (before the bone mount and the turns).
    Matrix GetSourceMatrix() const;

    // The object BoneMountKey was taken on (the source, or the hit target for the "T"
    // keywords). The link clears itself when that object is deleted, so the key is never
    // used on, or given back to, an object it does not belong to.
    CObjectPointer m_boneMountObject;
};

// One element kind of the effect lists: its name, the duration StartEffects gives, how
// to make one and how to preload what its parameters name (null: nothing).
struct CEffectKindInfo
{
    const char* name;
    double duration;
    CEffectElement* (*make)();
    void (*loadResources)(const char* parameters);
};
// The kind of a name (any case); null for an unknown kind. "no-commons" is not a kind.
const CEffectKindInfo* FindEffectKind(const char* name);

// Starts the items of the list that match: code is the event, selector the effect's
// material index (-1: none) or, for code 9, the effect's name; start null means now; a
// condition object tests "<class>" conditions. False when a matching "no-commons" item
// was met; true otherwise (also for no list).
bool StartEffects(CCombatEffect* effect, int32_t code, const char* text, int32_t materialSelector,
                  const char* nameSelector, const CGameTime* start, CBaseObject* conditionObject);
// Whether an item's material selector (the text between "[" and "]", without surrounding
// blanks) matches an effect's material index (-1: none). Empty matches; "Default" matches
// no material; a name matches the material of that index in the material list ("Material.set");
// a leading "-" inverts; a name the list does not hold never matches, inverted or not.
bool EffectSelectorMatches(const char* selector, int32_t material);

// Preloads what the list's items name (templates, textures, waves).
void CreateEffectResources(const char* text);

// Test seam: kinds looked up before the built-in table, so the list grammar can be tested
// with kinds of its own (null or 0 removes them). The table is not owned.
void SetTestEffectKinds(const CEffectKindInfo* kinds, int32_t count);
