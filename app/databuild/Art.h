// The generated art of the bundled game: textures and sounds made from code, so that every
// byte of the game-mode data comes from text kept in the repository (and the DejaVu fonts
// of the system, which are copied and rendered).
#pragma once

#include <string>

namespace databuild
{
// Writes the generated textures, fonts and sounds under outRoot, each in the folder of the
// mount it belongs to: outRoot/textures/Characters/*.tga (the surfaces the meshes name),
// outRoot/textures/system/*.tga (the texture manager's system textures, the glyph atlas
// among them), outRoot/textures/ui/ (the sky picture and the font files) and
// outRoot/sounds/*.ogg. A file that already holds the same bytes is left alone. False after
// a logged failure; the files that could be written are written.
bool GenerateArt(const std::string& outRoot);
} // namespace databuild
