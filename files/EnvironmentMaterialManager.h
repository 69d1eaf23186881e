// CEnvironmentMaterialManager (gMaterialManager): the names of the environment materials,
// kept as fixed fields so that an index stays a stable handle for scripts.
#pragma once

#include <cstdint>
#include <vector>

class CMaterialList;

class CEnvironmentMaterialManager
{
public:
    // Room of a name, terminator included; longer names are cut.
    static constexpr int32_t kNameSize = 64;

    CEnvironmentMaterialManager() = default;
    CEnvironmentMaterialManager(const CEnvironmentMaterialManager&) = delete;
    CEnvironmentMaterialManager& operator=(const CEnvironmentMaterialManager&) = delete;

    void Clear() { m_names.clear(); }
    // Becomes the names of the material list read from "Material.set", index for index:
    // the environment-material numbers that meshes and sound keys store are indices into
    // both.
    void Assign(const CMaterialList& list);
    // Appends a name (null is kept as an empty name, so later indices do not move).
    void AddMaterial(const char* name);

    int32_t GetCount() const { return int32_t(m_names.size()); }
    // Null for an index outside the list or an empty name.
    const char* GetMaterialName(int32_t index) const;

private:
    struct Name
    {
        char text[kNameSize];
    };

    std::vector<Name> m_names;
};

extern CEnvironmentMaterialManager gMaterialManager;
