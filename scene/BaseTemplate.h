// CBaseTemplate: the shared, file-backed description scene objects are made from. This
// holds a template's identity: type word, internal name, version, file and id.
#pragma once

#include "scene/Item.h"

#include <cstdint>
#include <string>

class CBaseTemplate : public CItem
{
public:
    // A null file name means none ("(null)").
    CBaseTemplate(uint32_t type, const char* name, const char* fileName);

    const char* GetClassName() const override { return "CBaseTemplate"; }
    int32_t GetItemKind() const override { return 1; }

    const char* GetFileName() const { return fileName; }
    // The base name of the file without folder and extension, or the internal name when
    // there is no file.
    std::string GetTemplateName() const;

    uint32_t type = 0;
    char name[60] = {};
    int32_t version = 0;
    char fileName[260] = {};
    // Slot in the template manager; -1 while unregistered.
    int32_t templateId = -1;
};

// The display name of a template file path: its base name without folder and extension.
std::string TemplateNameOfFile(const char* path);
