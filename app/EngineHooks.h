// The hooks through which the foundation layers (core/, files/, script/) reach the
// subsystems above them. The application installs them once at start-up, before the
// first stage; until then each lower layer behaves as if the upper subsystem were absent.
#pragma once

// Points every lower-layer hook at the engine's own subsystems. Running it again changes
// nothing.
void InstallEngineHooks();
