// Schemas of the cutscene actions: the common list (start and length), the camera key,
// the camera-track switch and the speech line here; every other kind builds its list
// beside its class. The schema root links the lists so every action reaches its bases.
#include "cutscene/CutsceneSchemas.h"

#include "cutscene/CutsceneAction.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "cutscene/CutsceneActionCameraFrame.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "schemas/PropertySchemas.h"
#include "schemas/SchemaBuilder.h"

namespace
{
// The null entry closes the list, as no count goes with it where the schema takes it, so a new
// name belongs before it. Jump is entry 0 and Bezier entry 3; a name put in the middle shifts the
// positions of those after it.
const char* const kInterpolationNames[] = {"Jump", "Instant jump", "Linear", "Bezier", nullptr};
} // namespace

// Describes the two fields on the base action class, which is why the builders below list only the
// fields their own class adds.
void BuildCutsceneEventSchemas()
{
    static bool built = false;
    // RegisterCutsceneSchemas enters this builder under two schema classes, CCutsceneAction and
    // CutsceneObjectActionList. The guard makes a repeated run leave here, before StartTime and
    // Length would be added a second time.
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneAction);
    SCHEMA_FLOAT(builder, CCutsceneAction, StartTime);
    SCHEMA_FLOAT(builder, CCutsceneAction, Length);
}

void BuildCutsceneCameraCtrlSchema()
{
    // Each builder has a static flag of its own, kept between calls, so building one schema does
    // not mark another as done.
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionCameraCtrl);
    // The stored names come from kInterpolationNames, so the entries there must stay in step with
    // the values the Interpolation field takes.
    SCHEMA_ENUM(builder, CCutsceneActionCameraCtrl, Interpolation, kInterpolationNames);
    SCHEMA_FLAG(builder, CCutsceneActionCameraCtrl, Smooth);
    SCHEMA_FLAG(builder, CCutsceneActionCameraCtrl, Speed_control);
    SCHEMA_FLAG(builder, CCutsceneActionCameraCtrl, Speed_smooth);
    SCHEMA_FLOAT(builder, CCutsceneActionCameraCtrl, Near_plane_distance);
    SCHEMA_FLOAT(builder, CCutsceneActionCameraCtrl, Far_plane_distance);
}

void BuildCutsceneCameraFrameSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionCameraFrame);
    SCHEMA_INT(builder, CCutsceneActionCameraFrame, Camera_track_number);
}

void BuildCutsceneSpeechSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionSpeech);
    using Speech = CCutsceneActionSpeech;
    // Written out because the property is called "CharacterName" while the field is ActorName; the
    // macros below take a single name for both. decltype passes the field's own type, so the
    // property follows the field if its declaration changes.
    builder.Of<Speech>().String<decltype(Speech::ActorName)>(
        "CharacterName", PROPERTY_OFFSET(Speech, ActorName), PROPERTY_FLAGS_HEADER);
    SCHEMA_TEXT(builder, Speech, speech_file);
    SCHEMA_FLOAT(builder, Speech, Volume);
    SCHEMA_FLAG(builder, Speech, DisplaySubtitles);
    SCHEMA_FLAG(builder, Speech, Sound3D);
}

// The other kinds' builders live beside their classes.

void RegisterCutsceneSchemas()
{
    struct Registration
    {
        // The class whose schema step the builder is tied to; one builder may stand in several
        // rows.
        SchemaClass schemaClass;
        SchemaBuilderFunction builder;
    };
    // The object action lists start with the common list, as every action does.
    static constexpr Registration kRegistrations[] = {
        {SchemaClass::CCutsceneAction, BuildCutsceneEventSchemas},
        {SchemaClass::CCutsceneActionCameraCtrl, BuildCutsceneCameraCtrlSchema},
        {SchemaClass::CCutsceneActionCameraFrame, BuildCutsceneCameraFrameSchema},
        {SchemaClass::CCutsceneActionEfx3dvis, BuildCutsceneEfx3dvisSchema},
        {SchemaClass::CCutsceneActionEfxQuake, BuildCutsceneEfxQuakeSchema},
        {SchemaClass::CutsceneObjectActionList, BuildCutsceneEventSchemas},
        {SchemaClass::CCutsceneActionSpeech, BuildCutsceneSpeechSchema},
        {SchemaClass::CCutsceneActionScreenFade, BuildCutsceneScreenFadeSchema},
        {SchemaClass::CCutsceneActionAnimation, BuildCutsceneAnimationSchema},
        {SchemaClass::CCutsceneActionTeleport, BuildCutsceneTeleportSchema},
        {SchemaClass::CCutsceneActionMove, BuildCutsceneMoveSchema},
        {SchemaClass::CCutsceneActionSound, BuildCutsceneSoundSchema},
        {SchemaClass::CCutsceneActionLuaScript, BuildCutsceneLuaScriptSchema},
        {SchemaClass::CCutsceneActionLuaObjectScript, BuildCutsceneLuaObjectScriptSchema},
        {SchemaClass::CCutsceneActionMusic, BuildCutsceneMusicSchema},
        {SchemaClass::CCutsceneActionBlend, BuildCutsceneBlendSchema},
        {SchemaClass::CCutsceneActionMimicry, BuildCutsceneMimicrySchema},
        {SchemaClass::CCutsceneActionMountToHierarchy, BuildCutsceneMountToHierarchySchema},
        {SchemaClass::CCutsceneActionChangeWeapon, BuildCutsceneChangeWeaponSchema},
    };
    // Passes on function pointers and calls no builder itself. A new action kind needs a row in
    // the table above as well as its builder, or this loop never hands it to the schema root.
    for (const Registration& registration : kRegistrations)
        RegisterSchemaBuilder(registration.schemaClass, registration.builder);
}
