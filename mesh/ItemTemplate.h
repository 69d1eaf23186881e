// CItemTemplate: the template of items that characters can pick up: the hand placement
// (HandMatrix), the inventory icons and the item initializer, a text of P and S groups
// from which each item draws, by weight or by a forced choice, the words that set it up.
#pragma once

#include "core/Matrix.h"
#include "mesh/MeshTemplate.h"

class CItemObject;

class CItemTemplate : public CMeshTemplate
{
public:
    // Limits of an initializer: choices per group, text and result length, forced field
    // length (characters, without the terminator).
    static constexpr int32_t kMaxChoices = 64;
    static constexpr int32_t kMaxText = 1023;
    static constexpr int32_t kMaxForcedField = 255;

    CItemTemplate() = default;
    CItemTemplate(int32_t templateId, const char* name, const char* file)
        : CMeshTemplate(templateId, name, file)
    {
    }
    // Frees the icon names and the initializer and gives the icon textures back.
    ~CItemTemplate() override;

    const char* GetClassName() const override { return "CItemTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CItemObject"; }
    // Without Constructed: "Not initialised base-character template used" and the program
    // ends. Reads the sections when needed; null when they stay unloaded.
    CBaseObject* NewObject() override;
    // The mesh template's update, then the icons and the hand matrix.
    void UpdateProperties() override;
    // Gives the held icon textures back and registers the named ones (kind 7), each
    // loaded and bound once; a missing name uses texture 0.
    virtual void LoadInventoryIcons();

    // Runs the initializer for one item: a script event "OnItemInit" per group, the texts
    // chosen from P groups joined (each followed by a blank). The item's previous result is
    // freed; the new one (null when empty) is stored in the item and answered. The item
    // may be deleted by a script: the run then stops and answers null.
    char* OnItemInit(CItemObject* item);

    // Item_statistics
    int32_t Uses_left_hand = 0;
    float Hand_offset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Hand_rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    char* Item_inventory_icon = nullptr;
    char* Item_background_inventory_icon = nullptr;
    float Item_inventory_priority = 0.0f;
    int32_t Item_groupable = 0;
    int32_t Cannot_be_dropped = 0;
    int32_t Virtual_item = 0;
    char* Item_initializer = nullptr;

    int32_t InventoryIconTexture = -1;
    int32_t BackgroundIconTexture = -1;
    Matrix HandMatrix = Matrix::IDENTITY;

protected:
    // The common part of the item family's NewObject: the checks, then MakeDefaultName on
    // the made object.
    CBaseObject* FinishNewObject(CBaseObject* object);
    // True when the template may make objects (reads the sections when needed).
    bool PrepareNewObject();
    void ReleaseInventoryIcons();
};
