// What the processor offers, asked of the processor itself (CPUID), so that code with
// SSE paths can fall back on machines or emulators without them.
#pragma once

namespace platform
{

// True when the processor executes SSE instructions (CPUID leaf 1, EDX bit 25). False on
// processors that are not x86 and when CPUID does not answer.
bool ProcessorSupportsSse();

// True when the processor executes the AVX-512 foundation instructions (CPUID leaf 7, EBX
// bit 16) and the operating system saves the 512-bit registers and masks (XCR0 bits 1, 2
// and 5-7). False elsewhere.
bool ProcessorSupportsAvx512();

} // namespace platform
