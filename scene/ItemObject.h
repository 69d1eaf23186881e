// CItemObject: the scene object of an item (weapons and weapon modules derive from it).
// On its first game-start pass it runs its template's initializer and keeps the answer,
// which it saves with the object.
#pragma once

#include "mesh/MeshObject.h"

class CItemObject : public CMeshObject
{
public:
    CItemObject();
    // Frees the forced initializer and the initializer result.
    ~CItemObject() override;

    const char* GetClassName() const override { return "CItemObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CItemObject)); }
    bool GameStart(const CGameTime& time, int32_t kind, bool flag) override;
    void Serialize(int32_t phase) override;

    // The initializer choices this item must take: fields separated by ";", one per group
    // ("*" adds nothing); null draws every group by weight.
    char* Forced_initializer = nullptr;
    // The words the initializer chose (a heap text), null when none.
    char* ItemInitializerResult = nullptr;
};
