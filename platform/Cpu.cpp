// Processor features through CPUID.
#include "platform/Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform
{

#if defined(__x86_64__) || defined(__i386__)
namespace
{

// One CPUID leaf (and sub-leaf); false when the processor does not answer it.
struct CpuidRegisters
{
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;

    bool Read(unsigned int leaf, unsigned int subleaf = 0)
    {
        return __get_cpuid_count(leaf, subleaf, &eax, &ebx, &ecx, &edx) != 0;
    }
};

} // namespace
#endif

bool ProcessorSupportsSse()
{
#if defined(__x86_64__) || defined(__i386__)
    CpuidRegisters features;
    return features.Read(1) && (features.edx & bit_SSE) != 0;
#else
    return false;
#endif
}

bool ProcessorSupportsAvx512()
{
#if defined(__x86_64__) || defined(__i386__)
    CpuidRegisters features;
    if (!features.Read(1) || (features.ecx & bit_OSXSAVE) == 0)
    {
        return false;
    }
    CpuidRegisters extended;
    if (!extended.Read(7) || (extended.ebx & bit_AVX512F) == 0)
    {
        return false;
    }
    // The processor may have the instructions while the system does not keep their state.
    unsigned int low = 0;
    unsigned int high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    constexpr unsigned int kVectorState = 0xE6;
    return (low & kVectorState) == kVectorState;
#else
    return false;
#endif
}

} // namespace platform
