// CBaseTemplate: identity and display name of a template.
#include "scene/BaseTemplate.h"

#include <cstdio>
#include <cstring>

CBaseTemplate::CBaseTemplate(uint32_t typeWord, const char* internalName, const char* file) : type(typeWord)
{
    std::snprintf(name, sizeof(name), "%s", internalName ? internalName : "");
    std::snprintf(fileName, sizeof(fileName), "%s", file ? file : "(null)");
}

std::string CBaseTemplate::GetTemplateName() const
{
    if (std::strcmp(fileName, "(null)") == 0)
        return name;
    return TemplateNameOfFile(fileName);
}

std::string TemplateNameOfFile(const char* path)
{
    if (!path)
        return std::string();
    const char* base = path;
    for (const char* c = path; *c; ++c)
    {
        if (*c == '\\' || *c == '/' || *c == ':')
            base = c + 1;
    }
    const char* dot = std::strrchr(base, '.');
    return dot ? std::string(base, static_cast<size_t>(dot - base)) : std::string(base);
}
