// CHotRect: a rectangle in display pixels (y grows downward) that can say whether it holds
// a point and save itself as one chunk.
#pragma once

class ChunkSaver;

class CHotRect
{
public:
    virtual ~CHotRect() = default;

    // Edges included.
    virtual bool Contains(float x, float y) const
    {
        return left <= x && x <= right && top <= y && y <= bottom;
    }
    // Writes or reads "hotR" (left, top, right, bottom) through the saver's mode.
    virtual void Serialize(ChunkSaver& saver);
    // A negative x or y counts from the right or bottom edge of the display.
    void SetScreenRect(float x, float y, float width, float height);

    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};
