// CAnimTransform: the 28-byte pose of one node, a rotation quaternion (scalar first)
// followed by a translation. Curves sample into it, the node hierarchy poses from it and
// the mixer blends it; the identity is (1, 0, 0, 0, 0, 0, 0).
#pragma once

struct CAnimTransform
{
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float tx = 0.0f;
    float ty = 0.0f;
    float tz = 0.0f;
};

static_assert(sizeof(CAnimTransform) == 28, "poses are stored and copied as 28 bytes");
