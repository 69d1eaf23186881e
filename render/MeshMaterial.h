// CMeshMaterial: what the modelling side decides about one surface of a mesh template
// (texture, culling, writes, obstacle class, sort mode, lightmap shadow, environment
// material, when it is drawn) with its list of named shader definitions, and the
// "material-params" text of mesh template files. Materials of one template form a chain
// owned by its first element.
#pragma once

#include "render/MaterialShaderDefinition.h"

#include <cstdint>
#include <memory>

class CHardwareShader;
class CInputFile;
class COutputFile;
class CTextureImage;
struct TextureHandle;

// What IsDrawnFor reads of the mesh object being drawn.
struct MeshMaterialDrawState
{
    // The object's alternate flag.
    bool alternate = false;
    // The object's template asks for cycling variants.
    bool cycleVariants = false;
    int32_t variant = 0;
};

class CMeshMaterial
{
public:
    static constexpr uint8_t kNoEnvironmentMaterial = 255;
    static constexpr int32_t kTextVersion = 1;
    // The kinds (enabled, and a render piece's materialKind) of an object that has an intact
    // and a destroyed look: the destroyed look's materials show once the object is destroyed
    // and fade in with its destroy fade; the intact look's show until then and fade out.
    static constexpr uint8_t kKindDestroyedLook = 4;
    static constexpr uint8_t kKindIntactLook = 5;

    explicit CMeshMaterial(const char* name);
    // Frees the rest of the chain too.
    ~CMeshMaterial();
    CMeshMaterial(const CMeshMaterial&) = delete;
    CMeshMaterial& operator=(const CMeshMaterial&) = delete;

    // On the first material of a chain: the one of that name (without regard to case), else
    // a new one appended.
    CMeshMaterial* FindOrAddMaterial(const char* name);
    // The material of exactly that name, or null.
    CMeshMaterial* FindMaterial(const char* name);
    // On the first material of a chain: links material after the first one, before the
    // first later material with a greater sort key.
    void InsertSorted(CMeshMaterial* material);
    CMeshMaterial* GetNext() const { return m_next; }
    // Links material (and the chain behind it) after the last material of this chain.
    void Append(CMeshMaterial* material);

    CMaterialShaderDefinition* GetFirstShaderDefinition() const { return m_definitions.GetFirst(); }
    CMaterialShaderDefinition* GetStandardShaderDefinition() const { return m_definitions.GetPinned(); }
    CMaterialShaderDefinition* GetAdvancedShaderDefinition() const;
    CMaterialShaderDefinition* FindShaderDefinition(const char* name) const;
    CMaterialShaderDefinition* GetActiveShaderDefinition(bool useQuality) const;
    CMaterialShaderDefinition* AddShaderDefinition(const char* name);
    bool RemoveShaderDefinition(const char* name);
    CMaterialShaderDefinitionList& GetShaderDefinitions() { return m_definitions; }
    const CMaterialShaderDefinitionList& GetShaderDefinitions() const { return m_definitions; }
    // Without a name "Standard" falls back to built-in shader 0 and "Advanced" loses its
    // shader.
    void SetStandardShaderByName(const char* name);
    void SetAdvancedShaderByName(const char* name);
    void SetStandardShader(CHardwareShader* shader);
    void SetAdvancedShader(CHardwareShader* shader);

    // Registers the texture (unless registerOnly, the old one's references move to it and
    // a bound texture goes into slot 0 of every package).
    void SetTexture(const char* name, bool registerOnly);
    // The device texture into that slot of every package, where it is empty unless force.
    void SetPackageTexture(int32_t slot, bool force);
    // Loads the picture alone; null when there is none.
    CTextureImage* GetTextureImage();

    bool UsesLightmap() const;
    bool UsesAlpha() const;
    bool IsOpaque() const;
    // Mode 4 with cycling variants also asks variant % modulo == counter and counts up.
    bool IsDrawnFor(const MeshMaterialDrawState& object, int32_t& counter, int32_t modulo) const;
    bool Equals(const CMeshMaterial& other) const;
    bool EqualsExactly(const CMeshMaterial& other) const;
    void CopyFrom(const CMeshMaterial& other);
    // Obstacle with 3 -> 1 and 5 -> 4.
    int32_t GetObstacleClass() const;

    // Whether an object's merged geometry takes this material: never kinds 0 and 3; kind 5
    // only while intact, kind 4 only when destroyed, and with random destruction only the
    // kind-4 material at the object's random number modulo their count. kind4Seen counts
    // the kind-4 materials asked about so far.
    bool IsIncludedFor(bool destroyed, int32_t randomNumber, bool randomDestruction, int32_t& kind4Seen,
                       int32_t kind4Count) const;

    // The lines after "material" up to "end-material" (consumed) or the end of the input.
    void Read(CInputFile& in, int32_t version);
    // "material", the material lines, "end-material" and the definition list.
    void Write(COutputFile& out) const;
    void WriteDefinitions(COutputFile& out) const;

    // The whole block of a template: an empty line, "material-params", the version line,
    // every material of the chain, "end-material-params".
    static void WriteMaterialParams(COutputFile& out, const CMeshMaterial* first);
    // Reads after the word "material-params" up to "end-material-params" into the chain's
    // materials in order; materials beyond the chain are skipped.
    static void ReadMaterialParams(CInputFile& in, CMeshMaterial* first);

    // Null or empty for none.
    void SetName(const char* name);
    void SetTextureIndex(int32_t index) { m_textureIndex = index; }
    // Empty when none.
    const char* GetName() const { return m_name ? m_name : ""; }
    const char* GetTextureFileName() const { return m_textureFileName ? m_textureFileName : ""; }
    int32_t GetTextureIndex() const { return m_textureIndex; }
    TextureHandle* GetDeviceTexture() const { return m_deviceTexture; }
    void SetDeviceTexture(TextureHandle* texture) { m_deviceTexture = texture; }

    int32_t sortKey = 0;
    uint8_t twoSided = 0;
    uint8_t colorWrite = 1;
    uint8_t zWrite = 1;
    int32_t obstacle = 1;
    // 0 and 3 never, 4 only with the alternate flag, 5 only without; 1, 2 and 6 always.
    uint8_t enabled = 1;
    uint8_t forcedSortMode = 0;
    int32_t textureKind = 0;
    uint8_t environmentMaterial = kNoEnvironmentMaterial;
    uint8_t lightmapShadow = 1;
    uint8_t boneCount = 0;
    // Exclusive end of the material's run in its geometry's triangle list.
    int32_t endTriangle = 0;
    // 1 once the texture was registered with the texture manager.
    int32_t registered = 0;

private:
    void SetDefinitionShader(const char* definition, CHardwareShader* shader);
    void PutTextureIntoPackages(int32_t slot, TextureHandle* handle, bool force);
    void ReadVersion0(CInputFile& in);
    void ReadVersion1(CInputFile& in);

    char* m_name = nullptr;
    char* m_textureFileName = nullptr;
    int32_t m_textureIndex = 0;
    TextureHandle* m_deviceTexture = nullptr;
    CMeshMaterial* m_next = nullptr;
    CMaterialShaderDefinitionList m_definitions;
};

// The environment-material names of the material set (gMaterialManager): the index of a
// name without regard to case (-1 when absent), and a name with every ":" written as "__"
// (empty for an index without a name).
int32_t FindEnvironmentMaterialName(const char* name);
void GetSafeEnvironmentMaterialName(int32_t index, char* out, size_t size);
