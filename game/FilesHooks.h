// The hooks through which the file layer reaches the layers above it: the chunk files'
// object and template resolver, the shader descriptors' package operations, what a change
// of the Rendering settings sets in motion, the scene folder the Directories group names
// lightmaps by, and whether the game is playing when a file is opened.
#pragma once

#include <cstdint>

class CRenderingFeel;

// Installs every hook; start-up runs it once before the schemas are built. Running it
// again changes nothing.
void InstallFilesHooks();

// What the installed hooks answer and do (for tests and tools).
// The game is playing: running, and neither loading nor starting. Safe on any thread: off
// the game thread it is the state the game thread last published.
bool IsGamePlayingForFileAccess();
// The Rendering group's applied hook: the front-to-back sort, the full-screen effects,
// the effects pool outside game mode and the light ranges of the scene.
void ApplyRenderingSettings(CRenderingFeel& feel);
// The Rendering group's changed hook: with the flag set and a scene manager present, every
// terrain tile is rebuilt.
void RenderingSettingsChanged(CRenderingFeel& feel, int32_t flag);
