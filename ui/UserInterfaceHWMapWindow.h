// CLEUserInterfaceHWMapWindow: a plain element that, while it is drawn, can draw a picture
// once for every visible character lying on the map it shows: the enemy indicators, turned
// the way each character's head looks.
#pragma once

#include "ui/UserInterfaceElement.h"

class CLEUserInterfacePicture;

class CLEUserInterfaceHWMapWindow : public CLEUserInterfaceElement
{
public:
    CLEUserInterfaceHWMapWindow();
    ~CLEUserInterfaceHWMapWindow() override;

    // Draws the indicator (through RenderFreeChild, so only while the map is drawn) at each
    // character's map point: scale x the rotation (cosine, sine) of its x and z offset from
    // the centre, plus the origin. Points beyond the map by more than half the indicator,
    // beyond farDistance (when it exceeds nearDistance), inside edgeMargin or faded out
    // over fadeWidth at the edge, and invisible characters are skipped. Without a centre
    // the player's vehicle, else the first player character, is used; with neither nothing
    // is drawn.
    void RenderEnemyIndicators(const CVector2& origin, float cosine, float sine, float scale,
                               CLEUserInterfacePicture* indicator, const CVector2& mapSize, float angleOffset,
                               float fadeWidth = 3.0f, float edgeMargin = 0.0f,
                               const CVector3* centre = nullptr, float nearDistance = 0.0f,
                               float farDistance = 0.0f);
};
