// The script host's ties to the layers above it: the hooks it asks the game and the
// scene through, and the binding packages of those layers in the order scripts see them.
// Start-up installs them once, before the first script state opens.
#pragma once

// Sets every script hook and adds the objects, game-and-engine, user-interface and
// ski-jumping packages, then the Editor module (opened in the editor mode only).
// Installing again changes nothing.
void InstallScriptHooks();
// Unsets every hook and forgets the packages: script states opened afterwards see the
// script layer alone, as with no game and no scene.
void RemoveScriptHooks();
