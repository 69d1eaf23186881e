// A class bound by the test package "savestate" that has a readable Name like a scene
// object but is none: the saved script state must tell the two apart by address.
#pragma once

struct CSaveStateNamed
{
    char Name[60] = {};
};
