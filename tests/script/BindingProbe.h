// A tiny class bound through the build-time tolua++ generator, so the test
// runner proves that generated packages compile, link and open.
#pragma once

class CBindingProbe
{
public:
    int value = 7;
    int Twice(int x) const { return 2 * x; }
    static const char* Name() { return "probe"; }
};
