// The template classes of effects/ that the template manager makes by type word: the
// lights, the billboards, the lens flares and the particle system.
#pragma once

// Registers their makers (scene/KindFactories.h), installs the special effects' host
// (scene/SpecialEffectHost.h) and the maker of the scene's effects part
// (scene/SceneEffectsPart.h). Running it again changes nothing.
void RegisterEffectKinds();
