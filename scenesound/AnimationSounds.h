// The sound keys of the objects' running animations: what the sound thread plays of them
// each pass.
#pragma once

class CGameTime;
class CSoundEngine;

// Sound thread, once a pass: the sound keys passed since the engine's last update by every
// running animation of an object's emitter within hearing range (or of every emitter on
// the engine's own clock).
void PlayAnimationSoundKeys(CSoundEngine& engine, const CGameTime& time);
