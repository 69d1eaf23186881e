// The screen fade: the colour and alpha it writes into the player's fade colour, its chunks
// and its property list.
#include "cutscene/CutsceneActionScreenFade.h"

#include "core/Console.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "schemas/SchemaBuilder.h"

#include <cmath>

namespace
{
// Seconds a new fade lasts.
constexpr float kDefaultFadeLength = 0.3f;
constexpr float kDefaultBeginAlpha = 0.0f;
constexpr float kDefaultEndAlpha = 1.0f;

// The fourth component is tested too, so a colour whose unused part is not finite is also replaced
// when Serialize reads it.
bool IsFinite(const Vector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}
} // namespace

CCutsceneActionScreenFade::CCutsceneActionScreenFade(CCutscene* cutscene) : CCutsceneAction(cutscene)
{
    Length = kDefaultFadeLength;
}

CCutsceneActionScreenFade::~CCutsceneActionScreenFade() = default;

const CPropertyList* CCutsceneActionScreenFade::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionScreenFade);
}

const char* CCutsceneActionScreenFade::GetTypeName() const
{
    // The static makes the lookup run on the first call only; all fades then return that same
    // pointer.
    static const char* const name = FindCutsceneKindName("Screen fade");
    return name;
}

CCutsceneAction* CCutsceneActionScreenFade::Clone(CCutsceneAction* target) const
{
    target = CCutsceneAction::Clone(target);
    // The cast gives null for a null target or for an action of another class; the fade's own
    // fields are then left out and the target goes back as the base clone left it.
    if (auto* copy = dynamic_cast<CCutsceneActionScreenFade*>(target))
    {
        copy->Color = Color;
        copy->BeginAlpha = BeginAlpha;
        copy->EndAlpha = EndAlpha;
    }
    return target;
}

bool CCutsceneActionScreenFade::IsCutsceneSkipping() const
{
    // A fade without a cutscene counts as not skipping, so it still writes its colour.
    return Cutscene != nullptr && Cutscene->IsSkipping();
}

float CCutsceneActionScreenFade::AlphaAt(float time) const
{
    // With StartTime 2, Length 0.5, BeginAlpha 0 and EndAlpha 1, time 2.25 gives c = 0.5 and alpha
    // 0.5. The test on Length avoids a division by zero. The result lies between the two alphas
    // only while time is inside the fade's span.
    const float c = Length > 0.0f ? (time - StartTime) / Length : 1.0f;
    return (1.0f - c) * BeginAlpha + c * EndAlpha;
}

void CCutsceneActionScreenFade::Begin(bool)
{
    if (IsCutsceneSkipping())
        return;
    // Red, green and blue are written here alone; Update and Finish change only the alpha and rely
    // on this colour being in place.
    CCutscene::ScreenFadeColour() = Vector(Color.x, Color.y, Color.z, BeginAlpha);
}

void CCutsceneActionScreenFade::Update(float time)
{
    if (!IsCutsceneSkipping())
        CCutscene::ScreenFadeColour().w = AlphaAt(time);
}

void CCutsceneActionScreenFade::Finish()
{
    // The last Update may come before the exact end, so the final alpha is set here. It then stays
    // on the screen until another fade or ResetTarget changes it.
    if (!IsCutsceneSkipping())
        CCutscene::ScreenFadeColour().w = EndAlpha;
}

void CCutsceneActionScreenFade::ResetTarget()
{
    // Unlike the other steps this one does not ask about skipping. Clearing the alpha is enough,
    // and the colour itself may stay.
    CCutscene::ScreenFadeColour().w = 0.0f;
}

int32_t CCutsceneActionScreenFade::Serialize(ChunkSaver& saver)
{
    CCutsceneAction::Serialize(saver);
    saver.Process(ChunkSaver::OP_WHOLE, "SCFc", 16, &Color);
    saver.Process(ChunkSaver::OP_WHOLE, "SCFb", 4, &BeginAlpha);
    saver.Process(ChunkSaver::OP_WHOLE, "SCFe", 4, &EndAlpha);
    // The check below concerns values just read; in the other modes the fields are left untouched.
    if (saver.GetMode() != ChunkSaver::MODE_READ)
        return 0;
    // A damaged file must not hand the renderer a colour it cannot blend.
    if (!IsFinite(Color) || !std::isfinite(BeginAlpha) || !std::isfinite(EndAlpha))
    {
        ConsolePrint(COLOR_RED,
                     "Cutscene: screen fade at %.2f has a colour or alpha that is not a number; it "
                     "fades from clear to black.",
                     double(StartTime));
        // One bad value replaces all three, so a damaged fade never mixes stored and default
        // values.
        Color = Vector(0.0f, 0.0f, 0.0f, 0.0f);
        BeginAlpha = kDefaultBeginAlpha;
        EndAlpha = kDefaultEndAlpha;
    }
    return 0;
}

void BuildCutsceneScreenFadeSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionScreenFade);
    SCHEMA_VECTOR(builder, CCutsceneActionScreenFade, Color);
    SCHEMA_FLOAT(builder, CCutsceneActionScreenFade, BeginAlpha);
    SCHEMA_FLOAT(builder, CCutsceneActionScreenFade, EndAlpha);
}
