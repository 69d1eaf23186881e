// The benchmarks run the engine as the application does: with the hooks through which the
// lower layers reach the subsystems above them installed before the first benchmark.
#include "app/EngineHooks.h"

namespace
{

[[maybe_unused]] const bool gHooksInstalled = (InstallEngineHooks(), true);

} // namespace
