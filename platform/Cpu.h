// What the processor offers, asked of the processor itself (CPUID), so that code with
// SSE paths can fall back on machines or emulators without them.
#pragma once

namespace platform
{

// True when the processor executes SSE instructions (CPUID leaf 1, EDX bit 25). False on
// processors that are not x86 and when CPUID does not answer.
bool ProcessorSupportsSse();

} // namespace platform
