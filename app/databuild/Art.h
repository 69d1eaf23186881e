// The generated art of the bundled game: textures and sounds made from code, so that every
// byte of the game-mode data comes from text kept in the repository.
#pragma once

#include <string>

namespace databuild
{
// Writes the generated textures and sounds under outRoot, each in the folder of the mount
// it belongs to (outRoot/textures/..., outRoot/sounds/...). False after a logged failure.
bool GenerateArt(const std::string& outRoot);
} // namespace databuild
