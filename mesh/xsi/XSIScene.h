// CXSIScene: one reading of a dotXSI text scene and what it gives its caller: the scene's
// name and timing, the material and image libraries, the model tree with its curves, and
// the geometry results (merged vertices, triangles with their flags, node records with
// influence lists, texture runs and collision boxes). Also the name rule by which models,
// nodes and materials are matched everywhere, and the mesh-name scan.
#pragma once

#include "core/Matrix.h"
#include "mesh/geometry/MeshRecords.h"
#include "mesh/xsi/XSIModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAnimationClip;
class CInputFile;
class CXSITokenizer;
class CMeshGeometry;
class CMeshMaterial;
class CMeshNode;
class CXSIScene;

struct CXSIMaterial
{
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float faceColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float power = 0.0f;
    float emissive[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t shadingModel = 0;
    // Empty when none.
    std::string textureFile;
    std::string name;
    std::string textureSpace;

    // Reads one library entry, the tokens standing after "SI_Material" or "XSI_Material"
    // (xsiMaterial): colours and an "SI_Texture2D", or the image shader's "tex" and
    // "tspace_id" entries. False when the file ends inside the entry.
    bool Read(CXSITokenizer& tokens, bool xsiMaterial);
};

// One merged triangle: three indices into the merged vertices and its flags byte.
struct XSISceneTriangle
{
    int32_t index[3] = {0, 0, 0};
    uint8_t flags = 0;
};

// One node record in depth-first order (a model, its children, then its later siblings),
// the root first.
struct XSISceneNode
{
    std::string name;
    Matrix localBasePose = Matrix::IDENTITY;
    Matrix inverseGlobalBasePose = Matrix::IDENTITY;
    uint8_t childCount = 0;
    // 0 special or null model, 1 a model with influences (a skin bone), 2 a mesh without.
    uint8_t type = 0;
    std::vector<BoneInfluence> influences;
};

// One run of consecutive triangles that use the same texture: the name of the material
// that started it and the exclusive end of its triangles.
struct XSITextureRun
{
    std::string material;
    int32_t end = 0;
};

// The geometry of the whole scene as the mesh import takes it.
struct XSIGeometryResults
{
    std::vector<CMeshVertex> vertices;
    std::vector<XSISceneTriangle> triangles;
    std::vector<XSISceneNode> nodes;
    std::vector<XSITextureRun> runs;
    std::vector<XSICollisionBox> boxes;
};

// Fills a scene from an open text file in place of the text reader; animationOnly is set
// for the animation-only read. Answers whether the read succeeded.
using XSISceneSource = std::function<bool(CXSIScene& scene, CInputFile& file, bool animationOnly)>;

// Installs a scene source that replaces the text reader (tools and tests that build scenes
// in memory); an empty one restores the text reader.
void SetXSISceneSource(XSISceneSource source);

// The format version of the file read last (300 for "0300txt"); it lasts across files.
extern int32_t gXSIVersion;
// While set, CXSIScene::Load reads animation only.
extern bool gXSIAnimationOnly;
void SetXSIAnimationOnly(bool on);

class CXSIScene
{
public:
    CXSIScene();
    ~CXSIScene();
    CXSIScene(const CXSIScene&) = delete;
    CXSIScene& operator=(const CXSIScene&) = delete;

    // Opens the file as text (false when it cannot be opened), logs "Loading XSI: %s" and
    // reads it, animation only while gXSIAnimationOnly is set.
    bool Load(const char* fileName);
    // The full read of an open file: header, scene, material library, models, mesh
    // preparation, envelopes and images, skeleton check. False when the file ends before
    // "SI_Scene" or inside the material library.
    bool Read(CInputFile& file);
    // Header, scene and the top-level models with animation only; false when the file ends
    // before "SI_Scene".
    bool ReadAnimationOnly(CInputFile& file);

    // The first material whose name matches by MatchModelNames with case; null when none.
    const CXSIMaterial* FindMaterial(const char* name) const;

    // The merged vertices; returns their count.
    int32_t GetVertices(std::vector<CMeshVertex>& out) const;
    // Three indices per triangle and one flags byte per triangle; returns the count.
    int32_t GetTriangles(std::vector<int32_t>& indices, std::vector<uint8_t>& flags) const;
    // The rebuilt collision boxes in tree order; returns their count.
    int32_t GetCollisionBoxes(std::vector<XSICollisionBox>& out) const;
    // One node record per model with its name, base poses and child count; each skin bone
    // gets the next palette index and an influence list; parents follow from the child
    // counts. Returns the count; the caller owns the records and the lists.
    int32_t GetNodes(std::unique_ptr<CMeshNode[]>& nodes, std::vector<CBoneInfluenceList>& lists) const;
    // One mesh material per texture run, named after the texture file of the scene material
    // whose name matches the run's, else "dummy.pic". Returns the count; the caller owns
    // the chain.
    int32_t GetTextureRuns(CMeshMaterial*& first) const;
    // The animation clip of the model tree (a given clip is emptied and filled, else a new
    // one is made), its curves matched against the geometry's nodes.
    CAnimationClip* BuildAnimation(CAnimationClip* clip, CMeshGeometry* geometry);

    // Empty when the scene has no name.
    const char* GetSceneName() const { return sceneName.c_str(); }
    // The clip length in seconds: the end value, divided by the frame rate for frame timing.
    float GetLengthInSeconds() const;
    CXSIModel& GetRoot() { return m_root; }
    const CXSIModel& GetRoot() const { return m_root; }

    std::string sceneName;
    // The timing string is "FRAMES".
    bool frames = false;
    float start = 0.0f;
    float end = 0.0f;
    float frameRate = 0.0f;
    std::vector<CXSIMaterial> materials;
    // Some model of the tree has no mesh.
    bool skeleton = false;
    // Filled at the end of a full read; handed out by the Get operations.
    XSIGeometryResults geometry;

private:
    bool ReadThroughSource(CInputFile& file, bool animationOnly);
    void Clear();
    bool ReadHeaderAndScene(CXSITokenizer& tokens);
    bool ReadMaterialLibrary(CXSITokenizer& tokens);
    // The top-level models from the token in hand; leaves the first other token in hand.
    void ReadTopModels(CXSITokenizer& tokens);
    void ScaleFrameTimes();
    bool ReadImageLibrary(CXSITokenizer& tokens);
    // The merged vertices, triangles and texture runs of the prepared tree.
    void CollectMeshGeometry();

    CXSIModel m_root;
};

// The name rule of models, nodes and materials: equal names of one length match; otherwise
// both are cut after their last '.' (else after a leading "MDL-"); equal rests match, and a
// longer rest matches a shorter one when it goes on with '_' and a digit.
bool MatchModelNames(const char* a, const char* b, bool withCase);
// The part after the last '.', or the whole name.
const char* GetNameAfterLastDot(const char* name);
// Where the word stands in the text with no letter before or after it; null when nowhere.
const char* FindWholeWord(const char* text, const char* word);
// A diagnostic: logs the name after every "SI_Mesh" of the file and the time the scan took.
// Returns 0.
int32_t ScanXSIMeshes(const char* fileName);
