// Name comparison without regard to case, folding ASCII letters only: object and template
// names must sort and match the same way whatever the user's locale.
#pragma once

#include <cstdint>

inline char AsciiToLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char AsciiToUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// <0, 0 or >0 like strcmp, on the lower-case forms; null sorts as the empty text.
inline int32_t AsciiCompareNoCase(const char* a, const char* b)
{
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    for (;; ++a, ++b)
    {
        const unsigned char ca = static_cast<unsigned char>(AsciiToLower(*a));
        const unsigned char cb = static_cast<unsigned char>(AsciiToLower(*b));
        if (ca != cb || ca == 0)
            return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
    }
}

inline bool AsciiEqualNoCase(const char* a, const char* b)
{
    return AsciiCompareNoCase(a, b) == 0;
}
