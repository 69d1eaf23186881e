// The visualisation elements that draw geometry of their own: cylinder, sphere, rectangle,
// flat ring and torus.
#include "effects/Efx3DElement.h"

void CEfx3DCylinder::DrawElement(const Matrix&, bool, float) {}

void CEfx3DSphere::DrawElement(const Matrix&, bool, float) {}

void CEfx3DRectangle::DrawElement(const Matrix&, bool, float) {}

void CEfx3DFlatTorus::DrawElement(const Matrix&, bool, float) {}

void CEfx3DTorus::DrawElement(const Matrix&, bool, float) {}
