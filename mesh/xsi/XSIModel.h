// CXSIModel: one model of a dotXSI scene's model tree (a name, its local transform and base
// poses, its mesh, lights or camera, its skin influences, its curve set and its children),
// the reading of a model template and of envelopes, the node records and collision boxes
// the tree hands to the mesh import, and XSICollisionBox, the box a special model's mesh is
// rebuilt into.
#pragma once

#include "core/Matrix.h"
#include "mesh/geometry/MeshRecords.h"
#include "mesh/xsi/XSICurves.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CXSIMesh;
class CXSIScene;
class CXSITokenizer;
struct XSISceneNode;

// The first 64 bytes are what the mesh cache stores for each box.
struct XSICollisionBox
{
    // The model's special kind, 1 to 3.
    int16_t kind = 0;
    // The model's special material, -1 none.
    int16_t material = -1;
    // Three unit axes, one per row.
    float axes[9] = {};
    // Coordinates of the centre along each axis.
    float centre[3] = {};
    float halfExtents[3] = {};
};

// A light of a model; kept as read, nothing uses it further.
struct CXSILight
{
    std::string name;
    int32_t type = 0;
    Vector colour{0.0f, 0.0f, 0.0f, 1.0f};
    Vector position{0.0f, 0.0f, 0.0f, 1.0f};
    Vector vectors[2] = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    float values[2] = {};
};

// A camera; a top-level model that holds one is dropped.
struct CXSICamera
{
    std::string name;
    Vector position{0.0f, 0.0f, 0.0f, 1.0f};
    Vector interest{0.0f, 0.0f, 0.0f, 1.0f};
    float values[4] = {};
};

// Special kinds of models whose meshes become collision boxes.
enum XSISpecialKind : int32_t
{
    XSI_ORDINARY = 0,
    XSI_WALL_BIG = 1,
    XSI_WALL_SMALL = 2,
    XSI_COLLISION_BOX = 3,
};

class CXSIModel
{
public:
    // Models nested deeper than this are skipped whole, so a hostile file cannot exhaust
    // the stack.
    static constexpr int32_t kMaxDepth = 256;

    explicit CXSIModel(const char* name, CXSIModel* parent = nullptr);
    ~CXSIModel();
    CXSIModel(const CXSIModel&) = delete;
    CXSIModel& operator=(const CXSIModel&) = delete;

    // A new child appended after the last one.
    CXSIModel* AddChild(const char* name);
    // Frees the children.
    void ClearChildren();
    // Frees the children, the mesh, the lights, the camera, the curves and the influences,
    // and resets the transforms: the state of a model just made.
    void Reset();

    // Reads a model template, the tokens standing after "SI_Model", into a new child. When
    // the child holds a camera it is deleted and false is answered; otherwise it is
    // appended after the last child.
    bool ReadChild(CXSITokenizer& tokens);
    // Reads this model's template, the tokens standing after "SI_Model"; false when the
    // model holds a camera.
    bool Read(CXSITokenizer& tokens);

    const char* GetName() const { return m_name.c_str(); }
    void SetName(const char* name) { m_name = name ? name : ""; }
    CXSIModel* GetParent() const { return m_parent; }
    CXSIModel* GetFirstChild() const { return m_firstChild.get(); }
    CXSIModel* GetNextSibling() const { return m_nextSibling.get(); }
    int32_t GetChildCount() const;
    bool IsSpecial() const { return specialKind != XSI_ORDINARY; }
    // A mesh that is not special: it takes part in the merged vertices and triangles.
    bool HasOrdinaryMesh() const { return mesh != nullptr && !IsSpecial(); }

    // Depth first over this model, its children, then its later siblings: the first model
    // whose name equals the given one exactly, null when none.
    CXSIModel* FindByName(const char* name);
    // Models of this subtree and of the later siblings' subtrees.
    int32_t CountNodes() const;
    // The same walk: models without a mesh, plus those whose mesh has key shapes.
    int32_t CountAnimatedNodes() const;
    // The same walk: some model has no mesh.
    bool HasModelWithoutMesh() const;
    // Every key time of the curve sets and shape animations of the walk, times the factor.
    void ScaleKeyTimes(float factor);

    // Sets the special kind and material from a model name.
    void SetSpecialKind(const char* name);
    // Splits the local transform into translation, rotation (degrees, 0 to 360) and scale.
    void DecomposeLocalTransform();
    // The global and inverse global base poses from the local one and the parent's (files
    // before version 300), or the local one from the global one (300 and later).
    void ComputeBasePose();

    // Reads one envelope's weights on this model, the deformer, for the enveloped model's
    // mesh: each weight (in percent) becomes influences on the merged vertices made from
    // that position.
    bool ReadEnvelope(CXSITokenizer& tokens, CXSIModel& enveloped);
    // Reads one "SI_Envelope" of an envelope list; models are looked up from the root.
    // An envelope whose models are unknown, or whose enveloped model has no ordinary mesh,
    // is skipped to its closing brace. False when the file ends.
    static bool ReadEnvelopeEntry(CXSITokenizer& tokens, CXSIModel& root);
    // Reads an "SI_EnvelopeList", the tokens standing after its template word.
    static bool ReadEnvelopeList(CXSITokenizer& tokens, CXSIModel& root);
    // Over the walk: every model with an ordinary mesh that no envelope reached takes all
    // its merged vertices with weight 1.
    void BindRigidly();

    // Mesh preparation of the walk (offsets, version-300 transforms, merged vertices and
    // triangles), and the merged counts of the ordinary meshes of the walk. Defined with
    // the mesh reading.
    void PrepareMeshes(CXSIScene& scene);
    int32_t CountVertices() const;
    int32_t CountTriangles() const;

    // One node record per model of this model's subtree (this model first, then its
    // children in order, each followed by its own subtree); appended to out.
    void CollectNodes(std::vector<XSISceneNode>& out) const;
    // The rebuilt collision boxes of the walk's special models with meshes, appended to
    // out; a box that cannot be rebuilt logs "Reconstruction of model box %s failed".
    void CollectCollisionBoxes(std::vector<XSICollisionBox>& out) const;

    // Transform relative to the parent.
    Matrix localTransform = Matrix::IDENTITY;
    Matrix localBasePose = Matrix::IDENTITY;
    Matrix globalBasePose = Matrix::IDENTITY;
    Matrix inverseGlobalBasePose = Matrix::IDENTITY;
    Vector translation{0.0f, 0.0f, 0.0f, 1.0f};
    // Angles in degrees.
    Vector rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector scale{1.0f, 1.0f, 1.0f, 1.0f};
    // Set with the mesh; a model may be marked as having one without holding it.
    bool hasMesh = false;
    std::unique_ptr<CXSIMesh> mesh;
    // Newest first.
    std::vector<CXSILight> lights;
    std::unique_ptr<CXSICamera> camera;
    bool visible = false;
    // Skin influences of this model as a bone: merged vertex index (in the scene's array)
    // and weight.
    std::vector<BoneInfluence> influences;
    // First merged vertex and triangle of this model's mesh in the scene's arrays.
    int32_t vertexOffset = 0;
    int32_t triangleOffset = 0;
    // Key shapes of the mesh's shape animation, for models marked as having a mesh they do
    // not hold.
    int32_t keyShapeCount = 0;
    int32_t specialKind = XSI_ORDINARY;
    int32_t specialMaterial = -1;
    // The index of this model's curve in the clip built last, -1 none.
    int32_t clipCurveIndex = -1;
    CXSICurveSet curveSet;

private:
    bool ReadModel(CXSITokenizer& tokens, int32_t depth);
    bool ReadChildAt(CXSITokenizer& tokens, int32_t depth, bool sorted, bool keepWithCamera);
    void InsertChild(std::unique_ptr<CXSIModel> child, bool sorted);
    int32_t GetKeyShapeCount() const;

    std::string m_name;
    CXSIModel* m_parent = nullptr;
    std::unique_ptr<CXSIModel> m_firstChild;
    std::unique_ptr<CXSIModel> m_nextSibling;
};

// The matrix of a scale, rotation (x, y, z in degrees) and translation: scale, then rotation
// about x, y and z, then translation, for row vectors.
Matrix BuildXSITransform(const Vector& scale, const Vector& rotation, const Vector& translation);

// Rebuilds a box from the 12 triangles of a closed box mesh: three axes with the y-most one
// second and pointing up, a right-handed set, the centre and half-extents along each. False
// when the triangles do not form three pairs of opposite faces.
// A triangle index outside the vertices fails the rebuild too.
bool ReconstructBox(const CMeshVertex* vertices, int32_t vertexCount, const int32_t* triangles,
                    int32_t triangleCount, XSICollisionBox& out);
