// Generated art of the bundled game.
#include "app/databuild/Art.h"

namespace databuild
{
bool GenerateArt(const std::string& outRoot)
{
    (void)outRoot;
    return true;
}
} // namespace databuild
