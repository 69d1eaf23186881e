// CXSIScene: the scene results of one dotXSI reading, the scene source behind the reads,
// the texture runs handed to the mesh import, and the name rule.
#include "mesh/xsi/XSIScene.h"

#include "core/AsciiCase.h"
#include "files/InputFile.h"
#include "mesh/MeshLog.h"
#include "mesh/geometry/MeshNode.h"
#include "render/MeshMaterial.h"

#include <cctype>
#include <cstring>

int32_t gXSIVersion = 1;
bool gXSIAnimationOnly = false;

namespace
{
XSISceneSource& SceneSource()
{
    static XSISceneSource source;
    return source;
}

bool EqualTexts(const char* a, const char* b, size_t length, bool withCase)
{
    for (size_t i = 0; i < length; ++i)
    {
        const char ca = withCase ? a[i] : AsciiToLower(a[i]);
        const char cb = withCase ? b[i] : AsciiToLower(b[i]);
        if (ca != cb)
            return false;
    }
    return true;
}

// After the last '.', else after a leading "MDL-", else the whole name.
const char* CutModelPrefix(const char* name)
{
    if (const char* dot = std::strrchr(name, '.'))
        return dot + 1;
    if (std::strncmp(name, "MDL-", 4) == 0)
        return name + 4;
    return name;
}

bool IsLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
} // namespace

void SetXSISceneSource(XSISceneSource source)
{
    SceneSource() = std::move(source);
}

void SetXSIAnimationOnly(bool on)
{
    gXSIAnimationOnly = on;
}

CXSIScene::CXSIScene() : m_root("Null-model") {}

CXSIScene::~CXSIScene() = default;

bool CXSIScene::Load(const char* fileName)
{
    CInputFile file;
    if (!file.Open(fileName, false))
        return false;
    MeshLog(COLOR_WHITE, "Loading XSI: %s", fileName);
    return gXSIAnimationOnly ? ReadAnimationOnly(file) : Read(file);
}

bool CXSIScene::Read(CInputFile& file)
{
    return ReadThroughSource(file, false);
}

bool CXSIScene::ReadAnimationOnly(CInputFile& file)
{
    return ReadThroughSource(file, true);
}

bool CXSIScene::ReadThroughSource(CInputFile& file, bool animationOnly)
{
    m_root.SetName("Null-model");
    skeleton = false;
    const XSISceneSource& source = SceneSource();
    if (!source)
    {
        MeshLog(COLOR_RED, "No dotXSI scene reader is available\n");
        return false;
    }
    return source(*this, file, animationOnly);
}

const CXSIMaterial* CXSIScene::FindMaterial(const char* name) const
{
    for (const CXSIMaterial& material : materials)
    {
        if (MatchModelNames(material.name.c_str(), name ? name : "", true))
            return &material;
    }
    return nullptr;
}

int32_t CXSIScene::GetVertices(std::vector<CMeshVertex>& out) const
{
    out = geometry.vertices;
    return int32_t(out.size());
}

int32_t CXSIScene::GetTriangles(std::vector<int32_t>& indices, std::vector<uint8_t>& flags) const
{
    indices.clear();
    flags.clear();
    indices.reserve(geometry.triangles.size() * 3);
    flags.reserve(geometry.triangles.size());
    for (const XSISceneTriangle& triangle : geometry.triangles)
    {
        indices.insert(indices.end(), triangle.index, triangle.index + 3);
        flags.push_back(triangle.flags);
    }
    return int32_t(flags.size());
}

int32_t CXSIScene::GetCollisionBoxes(std::vector<XSICollisionBox>& out) const
{
    out = geometry.boxes;
    return int32_t(out.size());
}

int32_t CXSIScene::GetNodes(std::unique_ptr<CMeshNode[]>& nodes, std::vector<CBoneInfluenceList>& lists) const
{
    const int32_t count = int32_t(geometry.nodes.size());
    nodes = count > 0 ? std::make_unique<CMeshNode[]>(size_t(count)) : nullptr;
    lists.clear();
    for (int32_t i = 0; i < count; ++i)
    {
        const XSISceneNode& in = geometry.nodes[size_t(i)];
        CMeshNode& node = nodes[i];
        node.SetName(in.name.c_str());
        node.localMatrix = in.localBasePose;
        node.restPose = DecomposeMatrix(in.localBasePose);
        node.bindMatrix = in.inverseGlobalBasePose;
        node.childCount = in.childCount;
        node.nodeIndex = uint8_t(i);
        node.typeBits = uint8_t(in.type & MESH_NODE_KIND_MASK);
        if ((in.type & MESH_NODE_KIND_MASK) == MESH_NODE_SKIN_BONE && lists.size() < CMeshNode::kNoPalette)
        {
            node.paletteIndex = uint8_t(lists.size());
            lists.emplace_back();
            lists.back().influences = in.influences;
        }
    }
    // Parents from the child counts of the pre-order: each node is the next child of the
    // nearest earlier node that still expects children.
    std::vector<std::pair<int32_t, int32_t>> open;
    for (int32_t i = 0; i < count && i < MAX_HIERARCHY_SIZE; ++i)
    {
        while (!open.empty() && open.back().second == 0)
            open.pop_back();
        if (!open.empty())
        {
            nodes[i].parentIndex = uint8_t(open.back().first);
            --open.back().second;
        }
        open.emplace_back(i, nodes[i].childCount);
    }
    return count;
}

int32_t CXSIScene::GetTextureRuns(CMeshMaterial*& first) const
{
    first = nullptr;
    CMeshMaterial* last = nullptr;
    int32_t count = 0;
    for (const XSITextureRun& run : geometry.runs)
    {
        const CXSIMaterial* material = FindMaterial(run.material.c_str());
        const bool textured = material && !material->textureFile.empty();
        auto* made = new CMeshMaterial(textured ? material->textureFile.c_str() : "dummy.pic");
        made->endTriangle = run.end;
        if (last)
            last->Append(made);
        else
            first = made;
        last = made;
        ++count;
    }
    return count;
}

float CXSIScene::GetLengthInSeconds() const
{
    return frames && frameRate != 0.0f ? end / frameRate : end;
}

bool MatchModelNames(const char* a, const char* b, bool withCase)
{
    a = a ? a : "";
    b = b ? b : "";
    size_t la = std::strlen(a);
    size_t lb = std::strlen(b);
    if (la == lb)
        return EqualTexts(a, b, la, withCase);
    a = CutModelPrefix(a);
    b = CutModelPrefix(b);
    la = std::strlen(a);
    lb = std::strlen(b);
    if (la == lb)
        return EqualTexts(a, b, la, withCase);
    const char* shorter = la < lb ? a : b;
    const char* longer = la < lb ? b : a;
    const size_t length = la < lb ? la : lb;
    if (longer[length] != '_' || !std::isdigit(static_cast<unsigned char>(longer[length + 1])))
        return false;
    return EqualTexts(shorter, longer, length, withCase);
}

const char* GetNameAfterLastDot(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

const char* FindWholeWord(const char* text, const char* word)
{
    if (text == nullptr || word == nullptr || word[0] == '\0')
        return nullptr;
    const size_t length = std::strlen(word);
    for (const char* at = std::strstr(text, word); at; at = std::strstr(at + 1, word))
    {
        const bool letterBefore = at > text && IsLetter(at[-1]);
        const bool letterAfter = IsLetter(at[length]);
        if (!letterBefore && !letterAfter)
            return at;
    }
    return nullptr;
}
