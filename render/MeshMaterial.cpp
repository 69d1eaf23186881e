// CMeshMaterial: the chain of a template's materials, texture and definition handling,
// the drawing and merging rules, and the "material-params" text in versions 0 and 1.
#include "render/MeshMaterial.h"

#include "core/AsciiCase.h"
#include "files/EnvironmentMaterialManager.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/MaterialTextReading.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <cstring>

namespace meshmaterialtext
{
constexpr char kStandard[] = "Standard";
constexpr char kAdvanced[] = "Advanced";
// Size of each word and line buffer here. The "%511s" width in ReadWord is this number less one
// for the terminator, so the two have to change together.
constexpr int32_t kWordRoom = 512;

// Takes the next blank-separated word, crossing line ends, since the leading blank in the format
// skips any white space. The word is emptied first, so at the end of the input the caller gets
// false and an empty string instead of the previous word.
bool ReadWord(CInputFile& in, char (&word)[kWordRoom])
{
    word[0] = '\0';
    return in.Scanf(" %511s", word) == 1;
}

// A name value is the rest of its line: it may be empty, and file names may hold blanks.
void ReadName(CInputFile& in, char (&text)[kWordRoom])
{
    ReadMaterialTextLine(in, text, sizeof(text));
}

// Kinds 0 and 3 are not drawn at all, while 6 is drawn but takes no lightmap. Equals and CopyFrom
// also use this split to sort kinds into two groups.
bool NeverUsesLightmap(uint8_t enabled)
{
    return enabled == 0 || enabled == 3 || enabled == 6;
}

// Folds obstacle values that count as the same when materials are compared: 3 becomes 1, 5 becomes
// 4, and the rest pass through unchanged.
int32_t ObstacleClass(int32_t obstacle)
{
    if (obstacle == 3)
        return 1;
    if (obstacle == 5)
        return 4;
    return obstacle;
}

// Modes 1 and 3 are left out here although IsOpaque rejects every mode but 0, so a blend mode can
// be neither alpha nor opaque.
bool IsAlphaBlendMode(int32_t mode)
{
    return mode == 2 || mode == 4 || mode == 5 || mode == 6;
}

// The index is kept in one byte with 255 reserved for none, so 254 is the highest usable index. A
// name that is not found (-1) and an index of 255 or more both become 255; without the upper
// check, index 256 would wrap to 0 and select the wrong entry.
uint8_t EnvironmentIndexOf(const char* name)
{
    const int32_t index = FindEnvironmentMaterialName(name);
    return index >= 0 && index < CMeshMaterial::kNoEnvironmentMaterial
               ? uint8_t(index)
               : CMeshMaterial::kNoEnvironmentMaterial;
}

// The values both text versions share (version 1 only registers its texture); false when
// word names none of them.
bool ReadSharedValue(CMeshMaterial& material, const char* word, CInputFile& in, bool textureRegisterOnly)
{
    // The on/off values count as on only for the number 1; any other number switches them off.
    if (std::strcmp(word, "two-sided") == 0)
        material.twoSided = ReadMaterialTextNumber(in) == 1;
    else if (std::strcmp(word, "lightmap-shadow") == 0)
        material.lightmapShadow = ReadMaterialTextNumber(in) == 1;
    else if (std::strcmp(word, "z-write") == 0)
        material.zWrite = ReadMaterialTextNumber(in) == 1;
    else if (std::strcmp(word, "color-write") == 0)
        material.colorWrite = ReadMaterialTextNumber(in) == 1;
    else if (std::strcmp(word, "obstacle") == 0)
        material.obstacle = ReadMaterialTextNumber(in);
    else if (std::strcmp(word, "forced-sort-mode") == 0)
        material.forcedSortMode = uint8_t(ReadMaterialTextNumber(in));
    else if (std::strcmp(word, "enabled") == 0)
        material.enabled = uint8_t(ReadMaterialTextNumber(in));
    else if (std::strcmp(word, "environment-material") == 0)
    {
        char name[kWordRoom];
        ReadName(in, name);
        // An empty name keeps the environment material set so far, while a name missing from the
        // material set resets it to none.
        if (name[0])
            material.environmentMaterial = EnvironmentIndexOf(name);
    }
    else if (std::strcmp(word, "texture-file-name") == 0)
    {
        char name[kWordRoom];
        ReadName(in, name);
        if (name[0])
            material.SetTexture(name, textureRegisterOnly);
    }
    else
        return false;
    return true;
}
} // namespace meshmaterialtext

// Returns the first match, so among names that differ only in case the lowest index wins. Entries
// without a name are passed over.
int32_t FindEnvironmentMaterialName(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < gMaterialManager.GetCount(); ++i)
    {
        const char* entry = gMaterialManager.GetMaterialName(i);
        if (entry && AsciiEqualNoCase(entry, name))
            return i;
    }
    return -1;
}

// The result is always terminated, and a name that is too long is cut without splitting a "__"
// pair. With "a:b", size 5 gives "a__b", size 4 gives "a__", and size 3 gives just "a", because
// the pair would leave no room for the terminator.
void GetSafeEnvironmentMaterialName(int32_t index, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    out[0] = '\0';
    const char* name = gMaterialManager.GetMaterialName(index);
    if (name == nullptr)
        return;
    size_t at = 0;
    for (const char* c = name; *c; ++c)
    {
        const char* piece = *c == ':' ? "__" : nullptr;
        const size_t length = piece ? 2 : 1;
        // The comparison is >= and not > so that one byte stays free for the terminator written
        // after the loop.
        if (at + length >= size)
            break;
        if (piece)
            std::memcpy(out + at, piece, 2);
        else
            out[at] = *c;
        at += length;
    }
    out[at] = '\0';
}

// ---------------------------------------------------------------------------------------
// Chain

CMeshMaterial::CMeshMaterial(const char* name)
{
    // An empty name is stored as null, the same as no name; GetName turns it back into an empty
    // string.
    CTextProperty::AssignText(m_name, name && name[0] ? name : nullptr);
}

CMeshMaterial::~CMeshMaterial()
{
    CTextProperty::FreeText(m_name);
    CTextProperty::FreeText(m_textureFileName);
    // Unlinked one by one so that a long chain does not recurse.
    CMeshMaterial* next = m_next;
    m_next = nullptr;
    while (next)
    {
        CMeshMaterial* after = next->m_next;
        // Without this the deleted material would free the rest of the chain itself, and after
        // would point at freed memory.
        next->m_next = nullptr;
        delete next;
        next = after;
    }
}

// Searches from this material on, so it has to be called on the first one to see the whole chain.
// A null name is treated as an empty one and finds an existing unnamed material. A new material is
// owned by the chain.
CMeshMaterial* CMeshMaterial::FindOrAddMaterial(const char* name)
{
    CMeshMaterial* last = this;
    for (CMeshMaterial* at = this; at; at = at->m_next)
    {
        if (AsciiEqualNoCase(at->GetName(), name ? name : ""))
            return at;
        last = at;
    }
    last->m_next = new CMeshMaterial(name);
    return last->m_next;
}

// The chain takes ownership of what it is given. Null changes nothing, and passing this material
// is ignored because it would close the chain into a ring. For the same reason a material already
// further along the chain must not be passed.
void CMeshMaterial::Append(CMeshMaterial* material)
{
    CMeshMaterial* last = this;
    while (last->m_next)
        last = last->m_next;
    if (material != this)
        last->m_next = material;
}

void CMeshMaterial::SetName(const char* name)
{
    CTextProperty::AssignText(m_name, name && name[0] ? name : nullptr);
}

// Compares case exactly, unlike FindOrAddMaterial: in a chain holding "Wood", a search for "wood"
// gives null here but finds the material there.
CMeshMaterial* CMeshMaterial::FindMaterial(const char* name)
{
    for (CMeshMaterial* at = this; at; at = at->m_next)
    {
        if (std::strcmp(at->GetName(), name ? name : "") == 0)
            return at;
    }
    return nullptr;
}

// This material stays first whatever its own sort key is, because the chain is reached through it.
// The material's link is overwritten, so it must come alone, without followers.
void CMeshMaterial::InsertSorted(CMeshMaterial* material)
{
    if (material == nullptr || material == this)
        return;
    CMeshMaterial* before = this;
    // Equal keys are stepped over, so materials with the same key keep the order of their
    // insertion. With later keys 2, 5, 5, 7 a new 5 goes between the second 5 and the 7.
    while (before->m_next && before->m_next->sortKey <= material->sortKey)
        before = before->m_next;
    material->m_next = before->m_next;
    before->m_next = material;
}

// ---------------------------------------------------------------------------------------
// Definitions

CMaterialShaderDefinition* CMeshMaterial::GetAdvancedShaderDefinition() const
{
    return m_definitions.FindByName(meshmaterialtext::kAdvanced);
}

CMaterialShaderDefinition* CMeshMaterial::FindShaderDefinition(const char* name) const
{
    return m_definitions.FindByName(name);
}

CMaterialShaderDefinition* CMeshMaterial::GetActiveShaderDefinition(bool useQuality) const
{
    return m_definitions.GetActive(useQuality);
}

CMaterialShaderDefinition* CMeshMaterial::AddShaderDefinition(const char* name)
{
    return m_definitions.AddOrGet(name);
}

bool CMeshMaterial::RemoveShaderDefinition(const char* name)
{
    return m_definitions.Remove(name);
}

// Works through AddOrGet, so giving "Advanced" a null shader still leaves a definition of that
// name in the list. The texture is then offered to slot 0 of every package without force, which
// fills empty slots and leaves textures already there alone.
void CMeshMaterial::SetDefinitionShader(const char* name, CHardwareShader* shader)
{
    CMaterialShaderDefinition* definition = m_definitions.AddOrGet(name);
    definition->SetShader(shader, true);
    SetPackageTexture(0, false);
}

void CMeshMaterial::SetStandardShaderByName(const char* name)
{
    CHardwareShader* shader = name && name[0] ? gHardwareShaderManager.GetShader(name, true, false)
                                              : gHardwareShaderManager.GetStandardShader(0, false);
    SetDefinitionShader(meshmaterialtext::kStandard, shader);
}

void CMeshMaterial::SetAdvancedShaderByName(const char* name)
{
    CHardwareShader* shader = name && name[0] ? gHardwareShaderManager.GetShader(name, true, false) : nullptr;
    SetDefinitionShader(meshmaterialtext::kAdvanced, shader);
}

void CMeshMaterial::SetStandardShader(CHardwareShader* shader)
{
    SetDefinitionShader(meshmaterialtext::kStandard, shader);
}

void CMeshMaterial::SetAdvancedShader(CHardwareShader* shader)
{
    SetDefinitionShader(meshmaterialtext::kAdvanced, shader);
}

// ---------------------------------------------------------------------------------------
// Texture

void CMeshMaterial::PutTextureIntoPackages(int32_t slot, TextureHandle* handle, bool force)
{
    // The slot indexes the array directly, so a number outside it is ignored.
    if (slot < 0 || slot >= ShaderParameterBlock::kTextureSlots)
        return;
    for (CMaterialShaderDefinition* at = m_definitions.GetFirst(); at; at = at->GetNext())
    {
        CHardwareShaderParamPackage* package = at->GetPackage();
        if (package == nullptr)
            continue;
        // A reference to the slot's pointer, so the assignment below changes the package itself.
        // With force, a null handle empties the slot.
        TextureHandle*& held = package->GetParameters().textureSlots[slot];
        if (force || held == nullptr)
            held = handle;
    }
}

// Drops the old texture's references, registers the new name, then loads and binds it as the old
// one was. Without a texture manager only the file name is kept. With registerOnly the name and
// index change, but no references, device texture or package slots.
void CMeshMaterial::SetTexture(const char* name, bool registerOnly)
{
    CTextProperty::AssignText(m_textureFileName, name && name[0] ? name : nullptr);
    if (gTextureManager == nullptr)
        return;
    bool wasLoaded = false;
    bool wasBound = false;
    if (!registerOnly && m_textureIndex != 0)
    {
        if (CTexture* old = gTextureManager->GetTexture(m_textureIndex))
        {
            // Both states are noted before anything is released, because releasing changes the
            // counts they are read from. One bind and one load reference are given back, the bind
            // first.
            wasBound = old->GetBindRefs() > 0;
            wasLoaded = old->GetLoadRefs() > 0;
            if (wasBound)
                gTextureManager->UnbindTextureIndex(m_textureIndex);
            if (wasLoaded)
                gTextureManager->UnloadTextureIndex(m_textureIndex, false);
        }
    }
    // A material without a texture file name registers its own name instead.
    const int32_t id =
        gTextureManager->RegisterTexture(m_textureFileName ? m_textureFileName : m_name, textureKind);
    // Index 0 stands for no texture, as the test above relies on, so a failed registration is
    // stored as 0.
    m_textureIndex = id > 0 ? id : 0;
    if (registerOnly)
        return;
    if (wasLoaded)
        gTextureManager->LoadTextureIndex(m_textureIndex, TEXTURE_LOAD_NORMAL);
    if (wasBound)
    {
        CTexture* entry = gTextureManager->GetTexture(m_textureIndex);
        m_deviceTexture = entry ? entry->Bind(true) : nullptr;
        // Forced, because the slots may still hold the handle of the texture that was just
        // unbound.
        PutTextureIntoPackages(0, m_deviceTexture, true);
    }
}

void CMeshMaterial::SetPackageTexture(int32_t slot, bool force)
{
    TextureHandle* handle = gTextureManager ? gTextureManager->GetDeviceTexture(m_textureIndex) : nullptr;
    // The handle from the last binding, or from SetDeviceTexture, serves when the manager has none
    // or there is no manager.
    if (handle == nullptr)
        handle = m_deviceTexture;
    PutTextureIntoPackages(slot, handle, force);
}

CTextureImage* CMeshMaterial::GetTextureImage()
{
    if (gTextureManager == nullptr)
        return nullptr;
    const int32_t id = gTextureManager->LoadTextureIndex(m_textureIndex, TEXTURE_LOAD_IMAGE_ONLY);
    CTexture* entry = gTextureManager->GetTexture(id);
    return entry ? entry->GetImage() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Rules

bool CMeshMaterial::UsesLightmap() const
{
    if (meshmaterialtext::NeverUsesLightmap(enabled))
        return false;
    // Only the definition active with quality taken into account decides; without one, or without
    // a shader in it, the answer is no.
    const CMaterialShaderDefinition* active = GetActiveShaderDefinition(true);
    return active && active->GetShader() && active->GetShader()->UsesLightmap();
}

// One definition is enough, whether or not it is the active one. This is not the reverse of
// IsOpaque: blend mode 1 without alpha test is neither, and blend mode 0 with alpha test is both.
bool CMeshMaterial::UsesAlpha() const
{
    for (const CMaterialShaderDefinition* at = m_definitions.GetFirst(); at; at = at->GetNext())
    {
        if (meshmaterialtext::IsAlphaBlendMode(at->blendMode) || at->alphaTest != 0)
            return true;
    }
    return false;
}

// Only blend modes count, so an alpha-tested material can be opaque, and an empty definition list
// counts as opaque.
bool CMeshMaterial::IsOpaque() const
{
    for (const CMaterialShaderDefinition* at = m_definitions.GetFirst(); at; at = at->GetNext())
    {
        if (at->blendMode != 0)
            return false;
    }
    return true;
}

bool CMeshMaterial::IsDrawnFor(const MeshMaterialDrawState& object, int32_t& counter, int32_t modulo) const
{
    switch (enabled)
    {
    case 0:
    case 3:
        return false;
    case 4:
        if (!object.alternate)
            return false;
        // The counter goes up for each kind-4 material asked about, drawn or not, so the caller
        // has to pass the same counter through all materials of one object. With variant 7 and
        // modulo 3, the remainder 1 picks the second kind-4 material when the counter starts at 0.
        // A modulo of 0 or less skips the division and draws them all.
        if (object.cycleVariants && modulo > 0)
            return object.variant % modulo == counter++;
        return true;
    case 5:
        return !object.alternate;
    default:
        return true;
    }
}

// Compares kinds and obstacles by group: enabled 1, 2, 4 and 5 count as alike, as do 0, 3 and 6,
// and obstacle 3 matches 1. Names, file names and sort keys are not compared.
bool CMeshMaterial::Equals(const CMeshMaterial& other) const
{
    using namespace meshmaterialtext;
    return m_textureIndex == other.m_textureIndex && textureKind == other.textureKind &&
           twoSided == other.twoSided && forcedSortMode == other.forcedSortMode &&
           colorWrite == other.colorWrite && zWrite == other.zWrite &&
           lightmapShadow == other.lightmapShadow && environmentMaterial == other.environmentMaterial &&
           NeverUsesLightmap(enabled) == NeverUsesLightmap(other.enabled) &&
           ObstacleClass(obstacle) == ObstacleClass(other.obstacle) &&
           m_definitions.Equals(other.m_definitions);
}

// Compares enabled by its exact value, but leaves out texture kind, obstacle, lightmap shadow and
// environment material. Neither comparison therefore implies the other: two materials differing
// only in obstacle 1 and 2 are equal here and not in Equals.
bool CMeshMaterial::EqualsExactly(const CMeshMaterial& other) const
{
    return m_textureIndex == other.m_textureIndex && twoSided == other.twoSided &&
           forcedSortMode == other.forcedSortMode && enabled == other.enabled &&
           colorWrite == other.colorWrite && zWrite == other.zWrite &&
           m_definitions.Equals(other.m_definitions);
}

// Takes over the surface description only. The chain link, sort key, device texture, bone count,
// triangle end and registered mark stay those of this material.
void CMeshMaterial::CopyFrom(const CMeshMaterial& other)
{
    // Copying a material onto itself would otherwise change it, since enabled 4 would become 1
    // below.
    if (&other == this)
        return;
    CTextProperty::AssignText(m_name, other.m_name);
    CTextProperty::AssignText(m_textureFileName, other.m_textureFileName);
    m_textureIndex = other.m_textureIndex;
    textureKind = other.textureKind;
    twoSided = other.twoSided;
    obstacle = other.obstacle;
    forcedSortMode = other.forcedSortMode;
    m_definitions.CopyFrom(other.m_definitions);
    // Kinds 1, 2, 4 and 5 all become 1, so the copy is drawn regardless of the alternate flag; 0,
    // 3 and 6 are kept. Both results stay in the same group for Equals.
    enabled = meshmaterialtext::NeverUsesLightmap(other.enabled) ? other.enabled : 1;
    colorWrite = other.colorWrite;
    zWrite = other.zWrite;
    environmentMaterial = other.environmentMaterial;
    lightmapShadow = other.lightmapShadow;
}

int32_t CMeshMaterial::GetObstacleClass() const
{
    return meshmaterialtext::ObstacleClass(obstacle);
}

// The caller goes through the materials of one object in order with a kind4Seen that starts at 0,
// and passes the total number of kind-4 materials as kind4Count.
bool CMeshMaterial::IsIncludedFor(bool destroyed, int32_t randomNumber, bool randomDestruction,
                                  int32_t& kind4Seen, int32_t kind4Count) const
{
    if (enabled == 0 || enabled == 3)
        return false;
    if (enabled == kKindIntactLook)
        return !destroyed;
    if (enabled != kKindDestroyedLook)
        return true;
    // Counted before the destroyed test, so that kind4Seen covers every kind-4 material even for
    // an intact object.
    const int32_t position = kind4Seen++;
    if (!destroyed)
        return false;
    // With random number 8 and three kind-4 materials, 8 % 3 = 2 takes the third one. The unsigned
    // conversion keeps the remainder in range for negative numbers: -1 gives 0, where a signed
    // remainder of -1 would match no material. A count of 0 skips the division and includes the
    // material.
    if (randomDestruction && kind4Count > 0)
        return position == int32_t(uint32_t(randomNumber) % uint32_t(kind4Count));
    return true;
}

// ---------------------------------------------------------------------------------------
// Text

void CMeshMaterial::Read(CInputFile& in, int32_t version)
{
    if (version >= 1)
        ReadVersion1(in);
    else
        ReadVersion0(in);
}

void CMeshMaterial::ReadVersion1(CInputFile& in)
{
    using namespace meshmaterialtext;
    // Only these values and the definition list are reset; the others keep what the material had
    // unless the text names them.
    twoSided = 0;
    obstacle = 1;
    forcedSortMode = 0;
    m_definitions.ClearExceptPinned();
    char word[kWordRoom];
    while (ReadWord(in, word) && std::strcmp(word, "end-material") != 0)
    {
        // The result is ignored on purpose of the loop: an unknown word is passed over, and its
        // value is then read as a word and passed over too. Definitions are not read here, as they
        // follow "end-material" in a block of their own.
        ReadSharedValue(*this, word, in, true);
    }
}

void CMeshMaterial::ReadVersion0(CInputFile& in)
{
    using namespace meshmaterialtext;
    m_definitions.ClearExceptPinned();
    CMaterialShaderDefinition* standard = m_definitions.GetPinned();
    standard->SetStandardShader(0, true);
    // The "Advanced" definition exists only once its shader name has been read, which may come
    // after these values, so they are held back until the end of the material.
    bool advancedBlendGiven = false;
    bool advancedAlphaGiven = false;
    int32_t advancedBlend = 0;
    int32_t advancedAlpha = 0;
    char word[kWordRoom];
    while (ReadWord(in, word) && std::strcmp(word, "end-material") != 0)
    {
        // Unlike version 1, a texture name here also moves the load and bind references of the old
        // texture.
        if (ReadSharedValue(*this, word, in, false))
            continue;
        if (std::strcmp(word, "blend-mode") == 0)
            standard->blendMode = ReadMaterialTextNumber(in);
        else if (std::strcmp(word, "alpha-test") == 0)
            standard->alphaTest = uint8_t(ReadMaterialTextNumber(in));
        else if (std::strcmp(word, "blend-mode-shader") == 0)
        {
            advancedBlend = ReadMaterialTextNumber(in);
            advancedBlendGiven = true;
        }
        else if (std::strcmp(word, "alpha-test-shader") == 0)
        {
            advancedAlpha = ReadMaterialTextNumber(in);
            advancedAlphaGiven = true;
        }
        else if (std::strcmp(word, "hardware-shader-name") == 0)
        {
            char name[kWordRoom];
            ReadName(in, name);
            if (name[0])
            {
                standard->SetShader(gHardwareShaderManager.GetShader(name, true, false), true);
                standard->ApplyShaderDefaults();
            }
        }
        else if (std::strcmp(word, "advanced-hardware-shader-name") == 0)
        {
            char name[kWordRoom];
            ReadName(in, name);
            if (name[0])
            {
                CMaterialShaderDefinition* advanced = m_definitions.AddOrGet(kAdvanced);
                advanced->SetShader(gHardwareShaderManager.GetShader(name, true, false), true);
                advanced->ApplyShaderDefaults();
            }
        }
    }
    CMaterialShaderDefinition* advanced = m_definitions.FindByName(kAdvanced);
    if (advanced == nullptr)
        return;
    // What the text did not give for "Advanced" comes from "Standard". With blend-mode 2,
    // alpha-test 1 and blend-mode-shader 4, the advanced definition gets blend mode 4 and alpha
    // test 1.
    advanced->blendMode = advancedBlendGiven ? advancedBlend : standard->blendMode;
    advanced->alphaTest = uint8_t(advancedAlphaGiven ? advancedAlpha : standard->alphaTest);
}

// Writes the version 1 form, which ReadVersion1 reads back. Blend modes, alpha tests and shaders
// are not among these lines.
void CMeshMaterial::Write(COutputFile& out) const
{
    out.Printf("  material\n");
    if (m_textureFileName)
        out.Printf("    texture-file-name\t%s\n", m_textureFileName);
    out.Printf("    two-sided\t%d\n", int(twoSided));
    out.Printf("    color-write\t%d\n", int(colorWrite));
    out.Printf("    z-write\t%d\n", int(zWrite));
    out.Printf("    obstacle\t%d\n", int(obstacle));
    out.Printf("    forced-sort-mode\t%d\n", int(forcedSortMode));
    out.Printf("    lightmap-shadow\t%d\n", int(lightmapShadow));
    // Written as a name and not as an index, because reading looks the name up again in the
    // material set. Without a usable name the line is left out.
    const char* environment = gMaterialManager.GetMaterialName(environmentMaterial);
    if (environmentMaterial != kNoEnvironmentMaterial && environment && environment[0])
        out.Printf("    environment-material\t%s\n", environment);
    out.Printf("    enabled\t%d\n", int(enabled));
    out.Printf("  end-material\n");
    // Has to follow "end-material", where ReadVersion1 stops; ReadMaterialParams then gives the
    // list to the material just read.
    WriteDefinitions(out);
}

void CMeshMaterial::WriteDefinitions(COutputFile& out) const
{
    out.Printf("  material-shader-definitions\n");
    m_definitions.Write(out);
    out.Printf("  material-shader-definitions-end\n");
}

// A null first material gives a block with the version line and no materials. The version line has
// to come before the materials, because the reader picks the form of each material by the last
// version it has seen.
void CMeshMaterial::WriteMaterialParams(COutputFile& out, const CMeshMaterial* first)
{
    out.Printf("\nmaterial-params\n");
    out.Printf("material-params-version %d\n", kTextVersion);
    for (const CMeshMaterial* at = first; at; at = at->m_next)
        at->Write(out);
    out.Printf("end-material-params\n");
}

void CMeshMaterial::ReadMaterialParams(CInputFile& in, CMeshMaterial* first)
{
    using namespace meshmaterialtext;
    // Text without a version line is read as version 0.
    int32_t version = 0;
    // Stays set after "end-material", so that the variable and definition blocks behind a material
    // go to that material.
    CMeshMaterial* current = nullptr;
    bool started = false;
    char word[kWordRoom];
    while (ReadWord(in, word) && std::strcmp(word, "end-material-params") != 0)
    {
        if (std::strcmp(word, "material-params-version") == 0)
            version = ReadMaterialTextNumber(in);
        else if (std::strcmp(word, "material") == 0)
        {
            // Materials are matched by position, not by name. With two materials in the chain and
            // three in the text, the third gets null and its lines are passed over word by word.
            // The started flag keeps a later "material" from beginning again at first once the
            // chain has run out.
            current = started ? (current ? current->m_next : nullptr) : first;
            started = true;
            if (current)
                current->Read(in, version);
        }
        else if (current && (std::strcmp(word, "shader-variables") == 0 ||
                             std::strcmp(word, "advanced-shader-variables") == 0))
        {
            // Only two words lead here, so the first letter tells them apart.
            const bool advanced = word[0] == 'a';
            CMaterialShaderDefinition* definition =
                advanced ? current->GetAdvancedShaderDefinition() : current->GetStandardShaderDefinition();
            CHardwareShaderParamPackage* package = definition ? definition->GetPackage() : nullptr;
            const CPropertyList* variables = package ? package->GetShaderVariables() : nullptr;
            // Without a property list to read them, the variables are skipped up to
            // "end-variables", so that none of their words is mistaken for a keyword of this
            // block.
            if (variables)
                variables->ReadVariables(package, in);
            else
                while (ReadWord(in, word) && std::strcmp(word, "end-variables") != 0)
                {
                }
        }
        else if (current && std::strcmp(word, "material-shader-definitions") == 0)
            current->m_definitions.Read(in);
    }
}
