// The variables text a descriptor list writes for an object, captured in memory (LF line
// ends, as the writer produces them before a settings file turns them into CR LF).
#pragma once

#include "files/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string WrittenVariables(const CPropertyList& list, const void* object)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr)
        return {};
    EXPECT_TRUE(list.WriteVariablesToStream(object, stream));
    std::fclose(stream);
    std::string text(data, size);
    std::free(data);
    return text;
}
