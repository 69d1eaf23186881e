// CXSIScene: what one reading of a dotXSI text scene gives its caller: the scene's name and
// timing, the material library, the model tree with its curves, and the geometry results
// (merged vertices, triangles with their flags, node records with influence lists, texture
// runs and collision boxes). The reading itself goes through a replaceable scene source;
// with none installed a read fails with a logged line. Also the name rule by which models,
// nodes and materials are matched everywhere.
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

// Fills a scene from an open text file; animationOnly is set for the animation-only read.
// Answers whether the read succeeded.
using XSISceneSource = std::function<bool(CXSIScene& scene, CInputFile& file, bool animationOnly)>;

// Installs the scene source every read goes through; an empty one removes it.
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
    // The full read of an open file.
    bool Read(CInputFile& file);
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
    XSIGeometryResults geometry;

private:
    bool ReadThroughSource(CInputFile& file, bool animationOnly);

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
