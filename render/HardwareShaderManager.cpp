// CHardwareShaderManager: card profiles, the sorted shader list with lookup and creation on
// demand, the folder rescan, reloads and the cache of vertex declarations.
#include "render/HardwareShaderManager.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/FileFinder.h"
#include "files/GameDebugFeel.h"
#include "files/RenderingFeel.h"
#include "platform/MessageBox.h"
#include "platform/RenderDevice.h"
#include "platform/RenderShader.h"
#include "platform/RenderTypes.h"
#include "render/EngineCore.h"
#include "render/HLSLHardwareShader.h"
#include "render/HardwareShader.h"
#include "render/Material.h"
#include "render/StandardShaders.h"
#include "render/VertexBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

CHardwareShaderManager gHardwareShaderManager;

namespace hardwareshadermanager
{
constexpr const char* kShaderFolder = "globals\\HardwareShaders";
constexpr const char* kDefaultLookupName = "#Texture&Light";

void Log(const char* format, const char* a, const char* b)
{
    ConsolePrint(COLOR_WHITE, format, a, b);
}

// A profile setting: null or "auto" takes the card's version, anything else is parsed
// (0 when it is no profile).
uint32_t UserVersion(const char* setting, uint32_t cardVersion)
{
    if (setting == nullptr || std::strcmp(setting, "auto") == 0)
        return cardVersion;
    const uint32_t version = CHardwareShaderManager::ParseProfile(setting);
    if (version == 0)
        ConsolePrint(COLOR_RED, "Unknown shader profile '%s': no programs of that kind", setting);
    return version;
}

// The name a lookup uses: at most kMaxNameLength characters, a ".hlsl" or ".cg"
// extension cut (any other extension stays part of the name).
std::string LookupName(const char* name)
{
    std::string key(name, strnlen(name, CHardwareShaderManager::kMaxNameLength));
    const size_t dot = key.rfind('.');
    if (dot != std::string::npos &&
        (strcasecmp(key.c_str() + dot, ".hlsl") == 0 || strcasecmp(key.c_str() + dot, ".cg") == 0))
        key.resize(dot);
    return key;
}

bool NameLess(const CHardwareShader* a, const CHardwareShader* b)
{
    return strcasecmp(a->GetName(), b->GetName()) < 0;
}

// A shader read from a source file in the shader folder.
std::unique_ptr<CHardwareShader> MakeSourceShader(const char* name)
{
    auto shader = std::make_unique<CHLSLHardwareShader>(name);
    shader->BuildPropertyList();
    return shader;
}

// The component bits a stream contributes to a declaration, and its buffer's layout for
// them (a raw-byte buffer is laid out for the material's raw format bits first).
int32_t StreamFormat(CVertexBuffer* buffer, int32_t rawFormat)
{
    if (buffer == nullptr)
        return 0;
    if (buffer->GetFormat() & VERTEX_RAW_BYTES)
        return rawFormat & 0x3FF;
    return buffer->GetFormat() & 0x3FF;
}
} // namespace hardwareshadermanager

CHardwareShaderManager::~CHardwareShaderManager()
{
    ReleaseAll();
}

void CHardwareShaderManager::Init()
{
    if (m_initialised)
        return;
    m_initialised = true;
    m_vertexProfile[0] = '\0';
    m_pixelProfile[0] = '\0';
    SelectProfiles();

    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    const platform::RenderDeviceCaps* caps = GetDeviceCaps();
    const uint32_t cardVs = caps ? caps->vertexShaderVersion & 0xFFFF : 0;
    const uint32_t cardPs = caps ? caps->pixelShaderVersion & 0xFFFF : 0;
    // Without a device there is no card to judge.
    if (GetRenderDevice() && (rendering == nullptr || rendering->Require_ps_20) &&
        ((cardVs >> 8) < 2 || (cardPs >> 8) < 2))
        platform::FatalErrorBox("Error",
                                "Video cards doesn't support pixel shaders 2.0. Support for low end hardware "
                                "is not ready yet");

    CreateStandardShaders();
}

void CHardwareShaderManager::CreateStandardShaders()
{
    if (m_builtIns[0] != nullptr)
        return;
    std::vector<std::unique_ptr<CHardwareShader>> builtIns;
    MakeStandardShaders(builtIns);
    for (size_t i = 0; i < builtIns.size() && i < size_t(kStandardShaderCount); ++i)
        m_builtIns[i] = Insert(std::move(builtIns[i]));
    m_defaultShader = m_builtIns[kDefaultShaderIndex];
}

void CHardwareShaderManager::Close()
{
    ReleaseAll();
    m_initialised = false;
    m_vertexProfile[0] = '\0';
    m_pixelProfile[0] = '\0';
    m_skinningCorrection = false;
}

void CHardwareShaderManager::ReleaseAll()
{
    for (CHardwareShader* shader : m_shaders)
        delete shader;
    m_shaders.RemoveAll();
    m_declarations.clear();
    m_defaultShader = nullptr;
    std::fill(std::begin(m_builtIns), std::end(m_builtIns), nullptr);
}

void CHardwareShaderManager::SelectProfiles()
{
    using namespace hardwareshadermanager;
    const platform::RenderDeviceCaps* caps = GetDeviceCaps();
    const uint32_t cardVs = caps ? caps->vertexShaderVersion & 0xFFFF : 0;
    const uint32_t cardPs = caps ? caps->pixelShaderVersion & 0xFFFF : 0;
    char vsText[8];
    char psText[8];
    FormatProfile(true, cardVs, vsText);
    FormatProfile(false, cardPs, psText);
    Log("Graphics card profiles - vertex[%s], pixel[%s]", vsText, psText);

    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    const uint32_t userVs = UserVersion(rendering ? rendering->HLSL_user_vs_profile : nullptr, cardVs);
    const uint32_t userPs = UserVersion(rendering ? rendering->HLSL_user_ps_profile : nullptr, cardPs);
    uint32_t vs = std::min(userVs, cardVs);
    const uint32_t ps = std::min(userPs, cardPs);
    // Vertex programs never run ahead of the pixel programs they feed; a 1.x pixel
    // profile pairs with vs_1_1.
    if (vs > ps)
        vs = (ps >= 1 && ps <= 511) ? 0x101 : ps;

    FormatProfile(true, vs, m_vertexProfile);
    FormatProfile(false, ps, m_pixelProfile);
    m_skinningCorrection = (vs >> 8) < 2;
    if (m_skinningCorrection)
        ConsolePrint(COLOR_WHITE, "Skinning correction enabled");
    Log("Selected profiles - vertex[%s], pixel[%s]", m_vertexProfile, m_pixelProfile);
}

uint32_t CHardwareShaderManager::ParseProfile(const char* text)
{
    if (text == nullptr)
        return 0;
    char first = 0;
    char second = 0;
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(text, "%c%c_%x_%x", &first, &second, &major, &minor) != 4)
        return 0;
    if (second != 's' || (first != 'v' && first != 'p'))
        return 0;
    return ((major * 256) + (minor & 0xFF)) & 0xFFFF;
}

void CHardwareShaderManager::FormatProfile(bool isVertex, uint32_t version, char out[8])
{
    const uint32_t major = std::min<uint32_t>((version >> 8) & 0xFF, 15);
    const uint32_t minor = std::min<uint32_t>(version & 0xFF, 15);
    if (major == 0)
    {
        out[0] = '\0';
        return;
    }
    // Both numbers are at most 15, so the text always fits its 8 bytes.
    out[0] = isVertex ? 'v' : 'p';
    out[1] = 's';
    out[2] = '_';
    out[3] = "0123456789abcdef"[major];
    out[4] = '_';
    out[5] = "0123456789abcdef"[minor];
    out[6] = '\0';
}

bool CHardwareShaderManager::VertexShadersEnabled() const
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return m_vertexProfile[0] != '\0' && (rendering == nullptr || rendering->Enable_vertex_shaders);
}

bool CHardwareShaderManager::PixelShadersEnabled() const
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return m_pixelProfile[0] != '\0' && (rendering == nullptr || rendering->Enable_pixel_shaders);
}

bool CHardwareShaderManager::PointSpritesEnabled() const
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    const platform::RenderDeviceCaps* caps = GetDeviceCaps();
    return (rendering == nullptr || rendering->Point_sprites_enabled) && caps && caps->maxPointSize > 1.0f;
}

int32_t CHardwareShaderManager::FindInsertPosition(const char* name, int32_t* equal) const
{
    int32_t low = 0;
    int32_t high = m_shaders.GetCount();
    while (low < high)
    {
        const int32_t middle = low + (high - low) / 2;
        if (strcasecmp(name, m_shaders[middle]->GetName()) < 0)
            high = middle;
        else
            low = middle + 1;
    }
    if (equal)
        *equal = (low > 0 && strcasecmp(m_shaders[low - 1]->GetName(), name) == 0) ? low - 1 : -1;
    return low;
}

CHardwareShader* CHardwareShaderManager::Insert(std::unique_ptr<CHardwareShader> shader)
{
    CHardwareShader* raw = shader.release();
    m_shaders.InsertSorted(raw, hardwareshadermanager::NameLess);
    return raw;
}

void CHardwareShaderManager::DeleteAt(int32_t position)
{
    CHardwareShader* shader = m_shaders[position];
    m_shaders.RemoveAt(position);
    if (shader == m_defaultShader)
        m_defaultShader = nullptr;
    for (CHardwareShader*& builtIn : m_builtIns)
    {
        if (builtIn == shader)
            builtIn = nullptr;
    }
    delete shader;
}

CHardwareShader* CHardwareShaderManager::GetShaderAt(int32_t i) const
{
    if (i < 0 || i >= m_shaders.GetCount())
        return nullptr;
    return m_shaders[i];
}

CHardwareShader* CHardwareShaderManager::Register(const char* name, std::unique_ptr<CHardwareShader> shader)
{
    if (!shader)
        shader = hardwareshadermanager::MakeSourceShader(name ? name : "");
    return Insert(std::move(shader));
}

CHardwareShader* CHardwareShaderManager::GetShader(const char* name, bool create, bool wantSkinning)
{
    using namespace hardwareshadermanager;
    CreateStandardShaders();
    const std::string key = LookupName(name ? name : kDefaultLookupName);

    CHardwareShader* result = nullptr;
    if (key.empty())
    {
        result = create ? m_defaultShader : nullptr;
    }
    else
    {
        int32_t equal = -1;
        FindInsertPosition(key.c_str(), &equal);
        if (equal >= 0)
        {
            result = m_shaders[equal];
            if (!result->IsLoaded())
                result->Load();
        }
        else if (create)
        {
            std::unique_ptr<CHardwareShader> made = MakeSourceShader(key.c_str());
            if (made)
            {
                result = Insert(std::move(made));
                result->Load();
            }
            else
            {
                result = m_defaultShader;
            }
        }
    }

    if (wantSkinning && result && !result->IsSkinningShader())
    {
        const char* replacement = result->GetSkinningReplacement();
        if (replacement && replacement[0] != '\0')
        {
            CHardwareShader* skinning = GetShader(replacement, true, false);
            if (skinning && skinning->IsValid())
                result = skinning;
        }
    }
    return result;
}

CHardwareShader* CHardwareShaderManager::GetStandardShader(int32_t index, bool wantSkinning)
{
    if (index < 0 || index >= kStandardShaderCount)
        return nullptr;
    CreateStandardShaders();
    CHardwareShader* shader = m_builtIns[index];
    if (wantSkinning && shader && !shader->IsSkinningShader())
    {
        const char* replacement = shader->GetSkinningReplacement();
        if (replacement && replacement[0] != '\0')
        {
            if (CHardwareShader* skinning = GetShader(replacement, true, false))
                return skinning;
        }
    }
    return shader;
}

void CHardwareShaderManager::ReleaseShader(CHardwareShader* shader)
{
    if (shader)
        shader->Release();
}

void CHardwareShaderManager::ReloadShader(CHardwareShader* shader)
{
    if (shader == nullptr)
        return;
    shader->Unload();
    shader->Load();
}

void CHardwareShaderManager::ScanShaderFolder(bool loadNew)
{
    for (CHardwareShader* shader : m_shaders)
        shader->SetPendingRemoval(!shader->IsBuiltIn() && shader->GetRefCount() <= 0);

    CFileFinder finder;
    if (finder.FindFirst(hardwareshadermanager::kShaderFolder, "*.hlsl"))
    {
        while (const char* file = finder.FindNext())
        {
            if (finder.IsDirectory())
                continue;
            std::string name(file);
            // The first ".hlsl", wherever it stands, ends the shader name.
            for (size_t i = 0; i + 5 <= name.size(); ++i)
            {
                if (strncasecmp(name.c_str() + i, ".hlsl", 5) == 0)
                {
                    name.resize(i);
                    break;
                }
            }
            if (CHardwareShader* known = GetShader(name.c_str(), false, false))
            {
                known->SetPendingRemoval(false);
                continue;
            }
            if (name.empty())
                continue;
            CHardwareShader* added = Insert(hardwareshadermanager::MakeSourceShader(name.c_str()));
            if (loadNew)
                added->Load();
        }
    }

    for (int32_t i = m_shaders.GetCount() - 1; i >= 0; --i)
    {
        if (m_shaders[i]->IsPendingRemoval())
            DeleteAt(i);
    }
}

void CHardwareShaderManager::ReloadAllShaders()
{
    SelectProfiles();
    for (CHardwareShader* shader : m_shaders)
        ReloadShader(shader);
}

int32_t CHardwareShaderManager::ReloadLoadedShaders()
{
    int32_t reloaded = 0;
    for (CHardwareShader* shader : m_shaders)
    {
        if (!shader->IsLoaded())
            continue;
        ReloadShader(shader);
        ++reloaded;
    }
    return reloaded;
}

void CHardwareShaderManager::UnloadUnusedShaders()
{
    if (gEngineMode != ENGINE_LOCAL_GAME)
        return;
    for (CHardwareShader* shader : m_shaders)
    {
        if (shader->GetRefCount() == 0)
            shader->Unload();
    }
}

namespace hardwareshadermanager
{
// Appends the elements of one stream, each at the offset its component takes in an
// interleaved vertex of the format.
void AppendStreamElements(std::vector<platform::RenderVertexElement>& elements, uint16_t stream,
                          int32_t format, bool skinningCorrection)
{
    auto offsetOf = [&](int32_t component)
    { return static_cast<uint16_t>(CVertexBuffer::GetFormatComponentOffset(format, component)); };
    using Type = platform::RenderDeclType;
    using Usage = platform::RenderDeclUsage;
    auto element = [&](uint16_t at, Type type, Usage usage, uint8_t usageIndex)
    {
        platform::RenderVertexElement e;
        e.stream = stream;
        e.offset = at;
        e.type = type;
        e.usage = usage;
        e.usageIndex = usageIndex;
        elements.push_back(e);
    };
    auto add = [&](int32_t component, Type type, Usage usage, uint8_t usageIndex)
    {
        if (format & component)
            element(offsetOf(component), type, usage, usageIndex);
    };
    add(VERTEX_POSITION, Type::Float3, Usage::Position, 0);
    add(VERTEX_POSITION16, Type::Float4, Usage::Position, 0);
    add(VERTEX_NORMAL, Type::Float3, Usage::Normal, 0);
    add(VERTEX_COLOR, Type::Color, Usage::Color, 0);
    add(VERTEX_TEXCOORD0, Type::Float2, Usage::TexCoord, 0);
    add(VERTEX_TEXCOORD1, Type::Float2, Usage::TexCoord, 1);
    add(VERTEX_TEXCOORD2, Type::Float2, Usage::TexCoord, 2);
    add(VERTEX_TEXCOORD3, Type::Float2, Usage::TexCoord, 3);
    if (format & VERTEX_EXTRA20)
    {
        // Cards below vertex shaders 2.0 cannot read unsigned bytes, so the indices are
        // read as a colour there (the skinning shaders undo the scaling).
        const uint16_t at = offsetOf(VERTEX_EXTRA20);
        element(at, skinningCorrection ? Type::Color : Type::UByte4, Usage::BlendIndices, 0);
        element(static_cast<uint16_t>(at + 4), Type::Float4, Usage::BlendWeight, 0);
    }
    add(VERTEX_EXTRA16, Type::Float4, Usage::Tangent, 0);
}
} // namespace hardwareshadermanager

uint8_t CHardwareShaderManager::GetVertexDeclarationIndex(const CMaterial& material)
{
    using namespace hardwareshadermanager;
    int32_t format0 = StreamFormat(material.stream0, material.rawFormat0);
    int32_t format1 = StreamFormat(material.stream1, material.rawFormat1);
    const CHardwareShader* shader = material.GetShader();
    if (shader == nullptr || !shader->UsesHardwareSkinning())
    {
        format0 &= ~(VERTEX_EXTRA20 | VERTEX_EXTRA16);
        format1 &= ~(VERTEX_EXTRA20 | VERTEX_EXTRA16);
    }
    for (size_t i = 0; i < m_declarations.size(); ++i)
    {
        if (m_declarations[i].format0 == format0 && m_declarations[i].format1 == format1)
            return static_cast<uint8_t>(i);
    }
    // Index 255 means "none", so the cache holds at most 255 distinct pairs.
    if (m_declarations.size() >= kNoVertexDeclaration)
    {
        ConsolePrint(COLOR_RED, "Too many vertex declarations (stream formats 0x%x, 0x%x)", uint32_t(format0),
                     uint32_t(format1));
        return kNoVertexDeclaration;
    }
    DeclarationEntry entry;
    entry.format0 = format0;
    entry.format1 = format1;
    AppendStreamElements(entry.elements, 0, format0, m_skinningCorrection);
    if (material.stream1)
        AppendStreamElements(entry.elements, 1, format1, m_skinningCorrection);
    if (platform::RenderDevice* device = GetRenderDevice())
    {
        std::vector<platform::RenderVertexElement> list = entry.elements;
        platform::RenderVertexElement end;
        end.stream = 0xFF;
        end.type = platform::RenderDeclType::Unused;
        list.push_back(end);
        entry.declaration = device->CreateVertexDeclaration(list.data(), static_cast<uint32_t>(list.size()));
    }
    m_declarations.push_back(std::move(entry));
    return static_cast<uint8_t>(m_declarations.size() - 1);
}

CHardwareShaderManager::DeclarationEntry::DeclarationEntry() = default;
CHardwareShaderManager::DeclarationEntry::DeclarationEntry(DeclarationEntry&&) noexcept = default;
CHardwareShaderManager::DeclarationEntry::~DeclarationEntry() = default;

platform::RenderVertexDeclaration* CHardwareShaderManager::GetVertexDeclaration(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(m_declarations.size()))
        return nullptr;
    return m_declarations[static_cast<size_t>(index)].declaration.get();
}

const std::vector<platform::RenderVertexElement>*
CHardwareShaderManager::GetVertexDeclarationElements(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(m_declarations.size()))
        return nullptr;
    return &m_declarations[static_cast<size_t>(index)].elements;
}

bool CHardwareShaderManager::GetVertexDeclarationFormats(int32_t index, int32_t& format0,
                                                         int32_t& format1) const
{
    if (index < 0 || index >= static_cast<int32_t>(m_declarations.size()))
        return false;
    format0 = m_declarations[static_cast<size_t>(index)].format0;
    format1 = m_declarations[static_cast<size_t>(index)].format1;
    return true;
}
