// CFsmOptimizer: the static-model optimiser. It finds box bodies of the free-space map that
// lie side by side with the same orientation and the same collision properties and together
// fill a box, and replaces each such set by one compound body holding them as children. The
// same grouping runs over scene objects too: nothing is built then, and a callback receives
// every group of two or more objects (the ladder segments standing on one another use it).
//
// The work runs in four passes over models (one per body or object): neighbours by a
// sort-and-sweep of the x and z extents, layers of connected neighbours, merged models of one
// or two neighbours, then repeated sweeps within each layer that merge merged models into
// larger boxes. Its log lines begin with "FSM:".
#pragma once

#include "core/BoundingBox.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CBaseObject;
class CCollisionBody;
class CFreeSpaceMap;
class CFsmLayer;
class CFsmMergedModel;

// What a model stands for: a collision body or a scene object, exactly one of them.
class CFsmModelRef
{
public:
    void SetBody(CCollisionBody* body);
    void SetObject(CBaseObject* object);
    CCollisionBody* GetBody() const { return m_body; }
    CBaseObject* GetObject() const { return m_object; }

    // The body's location matrix, or the object's render matrix.
    const Matrix& GetMatrix() const;
    const Matrix& GetInverseMatrix() const;
    // The body's local box, or the object's own bounding box.
    CBoundingBox GetLocalBox() const;
    // The body's flags; 0 for an object.
    int32_t GetFlags() const;
    // ORs bits into a body's flags; nothing for an object.
    void AddFlags(int32_t bits);
    // The body's kind, or the object's type bits.
    int32_t GetKind() const;
    // The body's material; 0 for an object.
    int32_t GetMaterial() const;

private:
    CCollisionBody* m_body = nullptr;
    CBaseObject* m_object = nullptr;
};

// One input body or object.
class CFsmModel
{
public:
    explicit CFsmModel(const CFsmModelRef& ref);

    // The eight local-box corners in world space, computed when missing or when `keep` is
    // false.
    const CVector3* GetCorners(bool keep);
    // The model pair test; this model is the one already in a merged model.
    bool CanMergeWith(CFsmModel& other);

    std::unique_ptr<CVector3[]> corners;
    CFsmLayer* layer = nullptr;
    CFsmMergedModel* mergedModel = nullptr;
    uint8_t visited = 0;
    // The local box's corners placed by the world matrix, boxed.
    CBoundingBox worldBox;
    CFsmModelRef reference;
    // The translation row of the world matrix.
    CVector3 position;
    std::vector<CFsmModel*> neighbours;
    // The position in the optimiser's model list: the identity order of the neighbour pairs.
    int32_t index = 0;
    // The reference's local box, read once.
    CBoundingBox localBox;
};

// A connected set of neighbouring models.
class CFsmLayer
{
public:
    // Appends the model, widens the box by its world box and makes this its layer.
    void AddModel(CFsmModel* model);

    CBoundingBox box;
    std::vector<CFsmModel*> models;
    std::vector<CFsmMergedModel*> mergedModels;
};

// One output model: a box in the frame of its first model holding one or more models.
class CFsmMergedModel
{
public:
    // The eight local-box corners in world space, computed when missing or when
    // `recompute` is true.
    const CVector3* GetCorners(bool recompute);
    // The merged-model pair test.
    bool CanMergeWith(CFsmMergedModel& other);
    // Appends the model; the first one gives the frame, kind, material and flags, later ones
    // widen the box.
    void AddModel(CFsmModel* model);
    // When neither is merged and the pair test passes, takes the other's models and box and
    // marks it merged. True when it merged.
    bool Absorb(CFsmMergedModel& other);
    // Widens the local box by eight world points brought into this frame.
    void ExpandByCorners(const CVector3* worldCorners);

    bool merged = false;
    Matrix worldMatrix = Matrix::IDENTITY;
    CBoundingBox localBox;
    int32_t material = 0;
    int32_t kind = 0;
    Matrix inverseWorldMatrix = Matrix::IDENTITY;
    int32_t flags = 0;
    bool hasFrame = false;
    CFsmLayer* layer = nullptr;
    std::vector<CFsmModel*> models;
    std::unique_ptr<CVector3[]> corners;
};

// Pairs of corners of two eight-corner sets closer than 0.1.
int32_t CountCoincidentCorners(const CVector3* a, const CVector3* b);
// Nearer the origin first, by the translation row of the world matrix.
bool CompareMergedModelsByDistance(const CFsmMergedModel* a, const CFsmMergedModel* b);

class CFsmOptimizer
{
public:
    using GroupCallback = std::function<void(CFsmMergedModel& group)>;

    CFsmOptimizer() = default;
    ~CFsmOptimizer();
    CFsmOptimizer(const CFsmOptimizer&) = delete;
    CFsmOptimizer& operator=(const CFsmOptimizer&) = delete;

    // Merges the box bodies (kind 0) of the map: compound bodies join the map, the merged
    // bodies carry 0x2000 and leave its list as children of their compounds. Logs the start,
    // the seconds of each pass and the model counts before and after; releases its records.
    void Optimize(CFreeSpaceMap& map);
    // Groups the objects; the callback (when set) hears every group of two or more, in the
    // order of the merged-model list. Builds and prints nothing; Release afterwards.
    void OptimizeObjects(const std::vector<CBaseObject*>& objects);
    void SetGroupCallback(GroupCallback callback) { m_callback = std::move(callback); }
    // Deletes every model, layer and merged model.
    void Release();

    // The absorptions of the last model-list pass.
    int32_t GetMergeCount() const { return m_mergeCount; }
    const std::vector<std::unique_ptr<CFsmModel>>& GetModels() const { return m_models; }
    const std::vector<std::unique_ptr<CFsmLayer>>& GetLayers() const { return m_layers; }
    const std::vector<std::unique_ptr<CFsmMergedModel>>& GetMergedModels() const { return m_mergedModels; }

    // The passes, in their order; public for the tests that look between them.
    void AddBodyModel(CCollisionBody* body);
    void AddObjectModel(CBaseObject* object);
    void PrepareNeighbourList();
    void PrepareLayerList();
    void PrepareModelList();
    void OptimizeModelList();
    void BuildCompoundBodies(CFreeSpaceMap& map);

private:
    int32_t m_mergeCount = 0;
    GroupCallback m_callback;
    std::vector<std::unique_ptr<CFsmModel>> m_models;
    std::vector<std::unique_ptr<CFsmLayer>> m_layers;
    std::vector<std::unique_ptr<CFsmMergedModel>> m_mergedModels;
};
