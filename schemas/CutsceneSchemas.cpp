// Schemas of the cutscene actions. Until the action classes lay out their members their
// lists stay empty; the schema root still links them so every action reaches its bases.
#include "schemas/SchemaBuilder.h"

#define EMPTY_CUTSCENE_SCHEMA_BUILDER(function)                                                              \
    void function()                                                                                          \
    {                                                                                                        \
        static bool built = false;                                                                           \
        SchemaAlreadyBuilt(built);                                                                           \
    }

EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneEventSchemas)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneCameraCtrlSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneCameraFrameSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneEfx3dvisSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneEfxQuakeSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneSpeechSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneScreenFadeSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneAnimationSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneTeleportSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneMoveSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneSoundSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneLuaScriptSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneLuaObjectScriptSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneMusicSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneBlendSchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneMimicrySchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneMountToHierarchySchema)
EMPTY_CUTSCENE_SCHEMA_BUILDER(BuildCutsceneChangeWeaponSchema)

#undef EMPTY_CUTSCENE_SCHEMA_BUILDER
