// The variables text of an item as a settings or template file holds it, and reading such
// text back, for the schema tests.
#pragma once

#include "TestFiles.h"
#include "files/InputFile.h"
#include "files/Item.h"
#include "files/PropertyList.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace schematests
{
// The item's variable lines, as its list writes them.
inline std::string VariablesText(const CItem& item)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    item.GetPropertyList()->WriteVariablesToStream(&item, stream);
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Reads variable lines (and "end-variables") from a file holding the text; false when the
// file cannot be read or the end was not reached.
inline bool ReadVariablesText(CItem& item, const std::string& text)
{
    TempFolder folder("schema_variables");
    if (!folder.Made())
        return false;
    const std::string path = (folder.Path() / "vars.txt").string();
    WriteFileBytes(path, text + "  end-variables\n");
    CInputFile in;
    return in.Open(path.c_str(), false) && item.GetPropertyList()->ReadVariables(&item, in);
}
} // namespace schematests
