// The cutscene actions' property schemas: one builder per action class, which the schema
// root (schemas/PropertySchemas.h) runs at the class's step once they are registered.
#pragma once

// Registers every builder below with the schema root; run at start-up, before the schemas
// are built. Running it again changes nothing.
void RegisterCutsceneSchemas();

void BuildCutsceneEventSchemas();
void BuildCutsceneCameraCtrlSchema();
void BuildCutsceneCameraFrameSchema();
void BuildCutsceneEfx3dvisSchema();
void BuildCutsceneEfxQuakeSchema();
void BuildCutsceneSpeechSchema();
void BuildCutsceneScreenFadeSchema();
void BuildCutsceneAnimationSchema();
void BuildCutsceneTeleportSchema();
void BuildCutsceneMoveSchema();
void BuildCutsceneSoundSchema();
void BuildCutsceneLuaScriptSchema();
void BuildCutsceneLuaObjectScriptSchema();
void BuildCutsceneMusicSchema();
void BuildCutsceneBlendSchema();
void BuildCutsceneMimicrySchema();
void BuildCutsceneMountToHierarchySchema();
void BuildCutsceneChangeWeaponSchema();
