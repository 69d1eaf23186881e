// The "efx3dvis" kind of the effect lists: a play of a loaded visualisation, and the effect
// list text that starts one.
#pragma once

#include <string>

// The effect list item that plays a visualisation for `life` seconds:
// "#Expl(efx3dvis) name=\"<name>\" life=<life>". A name holding a double quote or "#" would
// end the quoted name or start another item, so it is refused (logged, false, out kept).
bool BuildEfx3DVisEffectText(const char* name, float life, std::string& out);
