// The "efx3dvis" kind of the effect lists: a play of a loaded visualisation, and the effect
// list text that starts one.
#pragma once

#include "effects/EffectElement.h"
#include "effects/Efx3DVisualizationLibrary.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A play of a visualisation of the library: copies of its elements, which the play owns
// (the library may be emptied meanwhile), placed with the element's matrix, evaluated at the
// play time every frame and drawn with the effect's fade. Plays never read files.
class CEffectElementEfx3DVis : public CEffectElement
{
public:
    // Longer "name" values are refused (logged).
    static constexpr size_t kMaxNameLength = 199;

    CEffectElementEfx3DVis();
    ~CEffectElementEfx3DVis() override;

    // "life" (seconds, the start's duration by default) and "name" (given several times,
    // one is chosen on random stream 3). A name the library has not loaded plays nothing
    // for its life (logged in red).
    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    // While running: every enabled copy evaluated at the play time and updated at the
    // element's matrix; the world box follows the matrix.
    void Update(CCombatEffect* effect, const CGameTime& time) override;
    void Draw(float fade) override;
    // Frees the copies (their emitters and lights go with them).
    void Destroy(CCombatEffect* effect) override;
    CBoundingBox GetLocalBoundingBox() override { return LocalBox; }

    // Appends a new element of a kind (null for a kind without a class).
    CEfx3DElement* AddElement(int32_t kind);
    void ClearElements();
    // Every copy's parameters and the copy itself back to their start.
    void ResetElements();

    const CEfx3DElementList& GetElements() const { return m_elements; }
    // The name the play was started with (empty when none was given).
    const std::string& GetChosenName() const { return m_chosenName; }

    // The visualisation's box, (-1, -1, -1) to (1, 1, 1) when it has none.
    CBoundingBox LocalBox;

private:
    // The world box of the local box at the current matrix, kept until the next update.
    void UpdateWorldBox();

    CEfx3DElementList m_elements;
    std::string m_chosenName;
};

// The effect list item that plays a visualisation for `life` seconds:
// "#Expl(efx3dvis) name=\"<name>\" life=<life>". A name holding a double quote or "#" would
// end the quoted name or start another item, so it is refused (logged, false, out kept).
bool BuildEfx3DVisEffectText(const char* name, float life, std::string& out);
