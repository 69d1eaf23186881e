// CXSIScene: the full and animation-only reads of a dotXSI scene, its material and image
// libraries, the scene results, the texture runs handed to the mesh import, and the name
// rule.
#include "mesh/xsi/XSIScene.h"

#include "core/AsciiCase.h"
#include "core/Console.h"
#include "files/InputFile.h"
#include "mesh/geometry/MeshNode.h"
#include "mesh/xsi/XSIMesh.h"
#include "mesh/xsi/XSITokenizer.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

// Turns dotXSI text into a material list, a tree of models under one root and, for a full read,
// geometry results that the Get functions copy out. One tokenizer runs forward through the file,
// so each step starts where the one before it stopped. Image names in the materials become file
// names only after the models are read, and the geometry is collected last, once envelopes and
// rigid binding are in place. An installed scene source takes the place of the text reading. The
// two globals outlive a scene and are shared by all of them.
int32_t gXSIVersion = 1;
bool gXSIAnimationOnly = false;

namespace
{
XSISceneSource& SceneSource()
{
    // Built on first use, so a source can be installed even during static initialisation. An empty
    // function tests false, which selects the text reader.
    static XSISceneSource source;
    return source;
}

bool EqualTexts(const char* a, const char* b, size_t length, bool withCase)
{
    // Both texts must hold at least length characters; no terminator is looked for here.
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
    // The dot is tried first, so "MDL-a.b" gives "b" and not "a.b".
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

// The text between the two double quotes that follow from, or nothing.
bool QuotedAfter(const std::string& text, size_t from, int32_t skipQuotes, std::string& out)
{
    size_t open = from;
    // Runs skipQuotes + 1 times and leaves open just past the last quote found. With skipQuotes 2
    // on ,"A","B" the third quote opens the result, which is B. On failure out keeps its old
    // value.
    for (int32_t i = 0; i <= skipQuotes; ++i)
    {
        open = text.find('"', open);
        if (open == std::string::npos)
            return false;
        ++open;
    }
    const size_t close = text.find('"', open);
    if (close == std::string::npos)
        return false;
    out.assign(text, open, close - open);
    return true;
}

// A material library count or image count read from a file: only this many entries are
// set up front.
constexpr size_t kMaxLibraryReserve = 4096;
} // namespace

// ---------------------------------------------------------------------------------------
// Materials

bool CXSIMaterial::Read(CXSITokenizer& tokens, bool xsiMaterial)
{
    if (!tokens.ReadToken())
        return false;
    name = tokens.GetToken();
    tokens.ExpectToken("{");
    if (!xsiMaterial)
    {
        // Once one number fails, the && stops all later reads. The three-part colours keep the
        // fourth component 1 from their initialisers.
        bool read = true;
        for (int32_t i = 0; i < 4; ++i)
            read = read && tokens.ReadFloat(faceColour[i]);
        read = read && tokens.ReadFloat(power);
        for (int32_t i = 0; i < 3; ++i)
            read = read && tokens.ReadFloat(specular[i]);
        for (int32_t i = 0; i < 3; ++i)
            read = read && tokens.ReadFloat(emissive[i]);
        read = read && tokens.ReadInt(shadingModel);
        for (int32_t i = 0; i < 3; ++i)
            read = read && tokens.ReadFloat(ambient[i]);
        if (!read || !tokens.ReadToken())
            return false;
        // Any other token is the material's closing brace.
        if (tokens.TokenIs("SI_Texture2D"))
        {
            if (tokens.FindToken("{") != 1)
                return false;
            tokens.ReadQuotedToken(textureFile);
            // The first brace closes SI_Texture2D, the second the material, so the library goes on
            // at the next entry.
            return tokens.FindToken("}") == 1 && tokens.FindToken("}") == 1;
        }
        return true;
    }

    int32_t connections = 0;
    if (!tokens.ReadInt(connections))
        return false;
    std::string ignored;
    for (int32_t i = 0; i < connections; ++i)
    {
        if (!tokens.ReadQuotedString(ignored) || !tokens.ReadQuotedString(ignored))
            return false;
    }
    // Starts at 1 because the material's own opening brace is already taken; the loop ends when
    // its partner is met.
    int32_t depth = 1;
    while (depth >= 1)
    {
        if (!tokens.ReadToken())
            return false;
        if (tokens.TokenIs("}"))
        {
            --depth;
            continue;
        }
        if (tokens.TokenIs("{"))
        {
            ++depth;
            continue;
        }
        // When the file ends right after XSI_Shader, the continue leads to the read at the loop's
        // top, which fails and returns false.
        if (!tokens.TokenIs("XSI_Shader") || !tokens.ReadToken())
            continue;
        const bool image = tokens.GetToken().find("Image") != std::string::npos;
        tokens.ExpectToken("{");
        tokens.ReadToken();
        int32_t values[3] = {};
        if (!tokens.ReadInt(values[0]) || !tokens.ReadInt(values[1]) || !tokens.ReadInt(values[2]))
            return false;
        // Widened before adding, since two counts of 2000000000 would overflow 32 bits. A sum of
        // zero or less reads no entries.
        const int64_t entries = int64_t(values[1]) + values[2];
        for (int64_t i = 0; i < entries; ++i)
        {
            if (!tokens.ReadToken())
                return false;
            if (!image)
                continue;
            const std::string& entry = tokens.GetToken();
            const size_t tex = entry.find("\"tex\"");
            // The five characters of "tex" with its quotes need four more, enough for a comma and
            // a quoted single letter. An entry ending in "tex","" has only eight and leaves
            // textureFile as it was.
            if (tex != std::string::npos && entry.size() - tex >= 9)
                QuotedAfter(entry, tex + 5, 0, textureFile);
            const size_t space = entry.find("\"tspace_id\"");
            // Skipping two quotes passes over the first quoted text after the key:
            // "tspace_id","A","B" stores B.
            if (space != std::string::npos)
                QuotedAfter(entry, space + 11, 2, textureSpace);
        }
        // Takes the shader's closing brace here, so depth counts only the braces outside shader
        // blocks.
        if (!tokens.SkipToBlockEnd())
            return false;
    }
    return true;
}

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
    ConsolePrint(COLOR_WHITE, "Loading XSI: %s", fileName);
    return gXSIAnimationOnly ? ReadAnimationOnly(file) : Read(file);
}

bool CXSIScene::ReadThroughSource(CInputFile& file, bool animationOnly)
{
    // Emptied first, so a source fills a blank scene even when this object has been read into
    // before.
    Clear();
    return SceneSource()(*this, file, animationOnly);
}

void CXSIScene::Clear()
{
    // Brings the object back to its constructed state so that it can be read into again. The
    // format version is global and is not touched.
    m_root.Reset();
    m_root.SetName("Null-model");
    skeleton = false;
    sceneName.clear();
    frames = false;
    start = end = frameRate = 0.0f;
    materials.clear();
    geometry = XSIGeometryResults();
}

bool CXSIScene::ReadHeaderAndScene(CXSITokenizer& tokens)
{
    // "xsi 0300txt 0032": the integer that begins the second token is the format version; a
    // file without one keeps the version of the file read before it.
    tokens.IsToken("xsi");
    int32_t version = 0;
    if (tokens.ReadInt(version))
        gXSIVersion = version;
    // The number scan takes only 0300 from "0300txt"; the rest, "txt" and "0032", is passed over
    // by this search.
    if (tokens.FindToken("SI_Scene") != 1)
    {
        ConsolePrint(COLOR_RED, "The dotXSI file ends before its SI_Scene\n");
        return false;
    }
    if (!tokens.ReadToken())
        return false;
    sceneName = tokens.GetToken();
    tokens.ExpectToken("{");
    std::string timing;
    tokens.ReadQuotedString(timing);
    // Any other timing string leaves the times unscaled.
    frames = timing == "FRAMES";
    tokens.ReadFloat(start);
    tokens.ReadFloat(end);
    tokens.ReadFloat(frameRate);
    tokens.ExpectToken("}");
    return true;
}

bool CXSIScene::ReadMaterialLibrary(CXSITokenizer& tokens)
{
    // Every template before the library is skipped whole.
    bool found = tokens.ReadToken();
    // Skipping whole blocks means a library nested inside another template is not taken for the
    // one sought.
    while (found && !tokens.TokenIs("SI_MaterialLibrary"))
        found = tokens.SkipBlock() && tokens.ReadToken();
    int32_t count = 0;
    if (!found || !tokens.ReadToken() || tokens.FindToken("{") != 1 || !tokens.ReadInt(count))
    {
        ConsolePrint(COLOR_RED, "The dotXSI file ends before its SI_MaterialLibrary\n");
        return false;
    }
    // A negative count reserves nothing and 100000 reserves 4096, so a wrong count cannot claim
    // huge memory up front. The vector still grows beyond that as entries are really read.
    materials.reserve(std::min(size_t(std::max(count, 0)), kMaxLibraryReserve));
    for (int32_t i = 0; i < count; ++i)
    {
        const bool xsiMaterial = tokens.FindToken("XSI_Material", "SI_Material") == 1;
        // FindToken returns 0 both for SI_Material and at the end of the file; the token in hand,
        // empty at the end, tells the two apart.
        if (!xsiMaterial && !tokens.TokenIs("SI_Material"))
        {
            ConsolePrint(COLOR_RED, "The dotXSI file ends inside its SI_MaterialLibrary\n");
            return false;
        }
        materials.emplace_back();
        if (!materials.back().Read(tokens, xsiMaterial))
        {
            ConsolePrint(COLOR_RED, "The dotXSI file ends inside its SI_MaterialLibrary\n");
            return false;
        }
    }
    tokens.ExpectToken("}");
    return true;
}

void CXSIScene::ReadTopModels(CXSITokenizer& tokens)
{
    bool found = tokens.ReadToken();
    while (found && !tokens.TokenIs("SI_Model"))
        found = tokens.SkipBlock() && tokens.ReadToken();
    // Only consecutive models are taken. The token that ends the run stays in hand, and Read
    // continues from it.
    while (found && tokens.TokenIs("SI_Model"))
    {
        m_root.ReadChild(tokens);
        found = tokens.ReadToken();
    }
}

void CXSIScene::ScaleFrameTimes()
{
    // At 30 frames per second a key at frame 15 moves to 0.5 seconds. A zero rate leaves the keys
    // alone instead of dividing by zero. Must run once per read, as a second call would scale
    // again.
    if (frames && frameRate != 0.0f)
        m_root.ScaleKeyTimes(1.0f / frameRate);
}

bool CXSIScene::ReadImageLibrary(CXSITokenizer& tokens)
{
    int32_t count = 0;
    if (tokens.FindToken("{") != 1 || !tokens.ReadInt(count))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        if (!tokens.ReadToken())
            return false;
        if (!tokens.TokenIs("XSI_Image"))
            continue;
        if (!tokens.ReadToken())
            return false;
        // Kept as a separate string because the search for the brace replaces the token in hand.
        const std::string image = tokens.GetToken();
        std::string file;
        if (tokens.FindToken("{") != 1 || !tokens.ReadQuotedString(file))
            return false;
        for (CXSIMaterial& material : materials)
        {
            // Until now an image shader's material holds the image's name. If that is "img1" and
            // the library gives img1 the file "wood.pic", the material ends up with "wood.pic".
            // The comparison is exact, and every material sharing the image is changed.
            if (material.textureFile == image)
                material.textureFile = file;
        }
        if (!tokens.SkipToBlockEnd())
            return false;
    }
    // The library's closing brace is still unread; the loop in Read passes over it.
    return true;
}

bool CXSIScene::Read(CInputFile& file)
{
    if (SceneSource())
        return ReadThroughSource(file, false);
    Clear();
    CXSITokenizer tokens(file);
    if (!ReadHeaderAndScene(tokens) || !ReadMaterialLibrary(tokens))
        return false;
    ReadTopModels(tokens);
    ScaleFrameTimes();
    m_root.PrepareMeshes(*this);

    // After the models: envelopes and images; any other token is passed over by itself.
    bool more = !tokens.GetToken().empty();
    // Tests the token ReadTopModels left in hand before reading another, or an envelope list
    // directly after the models would be missed.
    while (more)
    {
        if (tokens.TokenIs("SI_EnvelopeList"))
            CXSIModel::ReadEnvelopeList(tokens, m_root);
        else if (tokens.TokenIs("XSI_ImageLibrary"))
            ReadImageLibrary(tokens);
        more = tokens.ReadToken();
    }

    // Only the first top-level model is asked, and a scene without models skips the step. Binding
    // comes before the collecting below so that the results can include it.
    if (m_root.GetFirstChild() && m_root.GetFirstChild()->HasModelWithoutMesh())
    {
        skeleton = true;
        m_root.BindRigidly();
    }
    CollectMeshGeometry();
    m_root.CollectNodes(geometry.nodes);
    m_root.CollectCollisionBoxes(geometry.boxes);
    return true;
}

bool CXSIScene::ReadAnimationOnly(CInputFile& file)
{
    if (SceneSource())
        return ReadThroughSource(file, true);
    Clear();
    CXSITokenizer tokens(file);
    if (!ReadHeaderAndScene(tokens))
        return false;
    // Models are read with animation only even when a caller runs this read directly.
    const bool wasAnimationOnly = gXSIAnimationOnly;
    gXSIAnimationOnly = true;
    // The material library is not read here but skipped as a block on the way to the first model,
    // so materials and geometry stay empty.
    ReadTopModels(tokens);
    // Put back so that a later Load still follows the caller's own setting.
    gXSIAnimationOnly = wasAnimationOnly;
    ScaleFrameTimes();
    return true;
}

const CXSIMaterial* CXSIScene::FindMaterial(const char* name) const
{
    for (const CXSIMaterial& material : materials)
    {
        // The first match wins, not the closest: a search for "wood" returns "wood_1" if that
        // stands earlier in the list. A null name is searched as an empty one. The pointer lasts
        // only as long as the materials vector is unchanged.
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
        // Triangle i has its corners at 3 * i to 3 * i + 2 and its flags at i.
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
        // The size check keeps palette indices below kNoPalette; a skin bone beyond that gets
        // neither an index nor a list.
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
        // Child counts 2, 1, 0, 0 give node 1 parent 0 and node 2 parent 1. At node 3 the used-up
        // nodes 2 and 1 are dropped, which leaves parent 0. The first node finds the stack empty
        // and keeps its default parent.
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
    // Runs are not merged, so a texture used by two separate runs gets two chain entries, in
    // triangle order.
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
    // With frame timing, an end of 60 at rate 30 gives 2 seconds, whatever the start value is.
    return frames && frameRate != 0.0f ? end / frameRate : end;
}

bool MatchModelNames(const char* a, const char* b, bool withCase)
{
    a = a ? a : "";
    b = b ? b : "";
    size_t la = std::strlen(a);
    size_t lb = std::strlen(b);
    // Names of equal length are decided here without a cut: "a.arm" and "b.arm" differ, while
    // "ab.arm" and "b.arm" go on to be cut and match.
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
    // "arm" matches "arm_12", but "arm_1" does not, since the extra character there is no '_'.
    // Reading one place further stays in bounds because at worst it is the terminator.
    if (longer[length] != '_' || !std::isdigit(static_cast<unsigned char>(longer[length + 1])))
        return false;
    return EqualTexts(shorter, longer, length, withCase);
}

const char* GetNameAfterLastDot(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // The result points into name and lives only as long as it does; a name ending in a dot gives
    // an empty text.
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

int32_t ScanXSIMeshes(const char* fileName)
{
    CInputFile file;
    if (!file.Open(fileName, false))
        return 0;
    const std::clock_t started = std::clock();
    CXSITokenizer tokens(file);
    while (tokens.ReadToken())
    {
        if (tokens.TokenIs("SI_Mesh") && tokens.ReadToken())
            ConsolePrint(COLOR_YELLOW, "[%s]", tokens.GetToken().c_str());
    }
    // Converted to double before dividing, so that fractions of a second survive.
    ConsolePrint(COLOR_RED, "scan took %f s", double(std::clock() - started) / CLOCKS_PER_SEC);
    file.Close();
    return 0;
}

const char* FindWholeWord(const char* text, const char* word)
{
    // An empty word is refused because strstr finds it everywhere, and the step to at + 1 could
    // then pass the end of the text.
    if (text == nullptr || word == nullptr || word[0] == '\0')
        return nullptr;
    const size_t length = std::strlen(word);
    // In "carmen arm" the hit for "arm" inside "carmen" is rejected and the search resumes one
    // character on, reaching the last word. Digits and '_' are not letters, so "arm_1" contains
    // the word.
    for (const char* at = std::strstr(text, word); at; at = std::strstr(at + 1, word))
    {
        const bool letterBefore = at > text && IsLetter(at[-1]);
        const bool letterAfter = IsLetter(at[length]);
        if (!letterBefore && !letterAfter)
            return at;
    }
    return nullptr;
}
