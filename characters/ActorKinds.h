// The object classes of the actors tier that the world model makes by name: the character,
// the weapon object and the six vehicle classes.
#pragma once

// Registers their makers (scene/KindFactories.h). Running it again changes nothing.
void RegisterActorKinds();
