// CTemplatePlug: the light placeholder the template manager keeps for a template file it
// has found but not loaded yet. It knows only the header of the file; its fields sit at
// the same places as in CBaseTemplate, so the header descriptors serve both.
#pragma once

#include "files/Item.h"
#include "scene/BaseTemplate.h"

#include <cstdint>

class CTemplatePlug : public CItem
{
public:
    // The name is cut to 60 characters; a null file name means none ("(null)").
    CTemplatePlug(uint32_t type, int32_t version, const char* name, const char* fileName);

    const char* GetClassName() const override { return "CTemplatePlug"; }
    const CPropertyList* GetPropertyList() const override;
    // Never ready: GetTemplate loads the real template in its place.
    virtual bool IsReady() const { return false; }

    uint32_t Type = 0;
    char Name[kTemplateNameSize] = {};
    int32_t Version = 0;
    char fileName[kTemplateFileNameSize] = {};
};
