// The static-model optimiser: model references, the four passes and the compound bodies.
#include "tools/FsmOptimizer.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GlobalFeel.h"
#include "scene/BaseObject.h"
#include "world/CollisionBody.h"
#include "world/FreeSpaceMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace
{

// Boxes of neighbours are widened by this much on each side before their x and z extents are
// compared, so that models a little apart still count as side by side.
constexpr float kFsmNeighbourMargin = 0.1f;
// Two merged models have the same orientation and scale when every element of their
// matrices without translation agrees within this.
constexpr float kFsmMatrixEpsilon = 1e-6f;
// Corners closer than this coincide.
constexpr float kFsmCoincidentDistance = 0.1f;
// The volume difference below which two boxes count as filling one box, when the Globals
// settings are not loaded.
constexpr float kFsmDefaultVolumeDifference = 0.5f;

float FsmVolumeThreshold()
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    return globals != nullptr ? globals->Optimized_BB_diffrence : kFsmDefaultVolumeDifference;
}

double FsmVolume(const CBoundingBox& box)
{
    return double(box.SizeX()) * double(box.SizeY()) * double(box.SizeZ());
}

void FsmComputeCorners(const CBoundingBox& box, const Matrix& world, std::unique_ptr<CVector3[]>& corners)
{
    if (corners == nullptr)
        corners = std::make_unique<CVector3[]>(8);
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = world.Mult(box.GetCorner(i));
}

// Box A (in the frame whose inverse is given) and box B (by its own extents and its eight
// world corners) fill one box when the union of A with B's corners brought into A's frame
// exceeds their two volumes by less than the threshold (either way). The difference is in
// volume units, so a thin gap between large boxes still passes.
bool FsmFillsOneBox(const CBoundingBox& a, const Matrix& aInverse, const CBoundingBox& b, const CVector3* bCorners)
{
    CBoundingBox united = a;
    for (int32_t i = 0; i < 8; ++i)
        united.Expand(aInverse.Mult(bCorners[i]));
    const double difference = FsmVolume(a) + FsmVolume(b) - FsmVolume(united);
    return std::fabs(difference) < double(FsmVolumeThreshold());
}

bool FsmIsFinite(const CBoundingBox& box)
{
    return box.IsValid() && std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.min.z) &&
           std::isfinite(box.max.x) && std::isfinite(box.max.y) && std::isfinite(box.max.z);
}

// One end of a model's widened extent on the x or z axis.
struct FsmSweepEndpoint
{
    float value;
    CFsmModel* model;
    bool start;
};

// Value ascending; at equal values a start comes before an end, so that widened boxes that
// just touch count as overlapping.
bool CompareSweepEndpoints(const FsmSweepEndpoint& a, const FsmSweepEndpoint& b)
{
    if (a.value != b.value)
        return a.value < b.value;
    if (a.start != b.start)
        return a.start;
    return a.model->index < b.model->index;
}

using FsmModelPair = std::pair<int32_t, int32_t>;

// The pairs of models whose widened extents overlap on one axis, each as (lower index,
// higher index), sorted.
std::vector<FsmModelPair> FsmSweepAxis(std::vector<FsmSweepEndpoint>& endpoints)
{
    std::sort(endpoints.begin(), endpoints.end(), CompareSweepEndpoints);
    std::vector<FsmModelPair> pairs;
    std::vector<CFsmModel*> active;
    // Where each model stands in `active`, for removal in constant time.
    std::vector<int32_t> slot;
    for (const FsmSweepEndpoint& endpoint : endpoints)
    {
        const int32_t index = endpoint.model->index;
        if (static_cast<size_t>(index) >= slot.size())
            slot.resize(static_cast<size_t>(index) + 1, -1);
        if (endpoint.start)
        {
            for (CFsmModel* other : active)
                pairs.emplace_back(std::min(index, other->index), std::max(index, other->index));
            slot[static_cast<size_t>(index)] = static_cast<int32_t>(active.size());
            active.push_back(endpoint.model);
        }
        else
        {
            const int32_t at = slot[static_cast<size_t>(index)];
            if (at < 0)
                continue;
            CFsmModel* last = active.back();
            active[static_cast<size_t>(at)] = last;
            slot[static_cast<size_t>(last->index)] = at;
            active.pop_back();
            slot[static_cast<size_t>(index)] = -1;
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// More neighbours first; at equal counts the smaller key 0.1 x + y + 10 z of the position.
bool CompareModelsByNeighbours(const CFsmModel* a, const CFsmModel* b)
{
    if (a->neighbours.size() != b->neighbours.size())
        return a->neighbours.size() > b->neighbours.size();
    const float keyA = 0.1f * a->position.x + a->position.y + 10.0f * a->position.z;
    const float keyB = 0.1f * b->position.x + b->position.y + 10.0f * b->position.z;
    return keyA < keyB;
}

// "<title> = <seconds> sec." through the console's inserters.
void FsmLogPassTime(const char* title, const CGameTime& start)
{
    const double seconds = gGlobalTimer.GetUniversalTime().TimeDifference(start);
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", seconds);
    if (gConsole)
        *gConsole << title << " = " << text << " sec." << EOLN;
}

} // namespace

// --- CFsmModelRef ------------------------------------------------------------------------------

void CFsmModelRef::SetBody(CCollisionBody* body)
{
    m_body = body;
    m_object = nullptr;
}

void CFsmModelRef::SetObject(CBaseObject* object)
{
    m_object = object;
    m_body = nullptr;
}

const Matrix& CFsmModelRef::GetMatrix() const
{
    if (m_body != nullptr)
        return m_body->locationMatrix;
    if (m_object != nullptr)
        return m_object->renderMatrix;
    return Matrix::IDENTITY;
}

const Matrix& CFsmModelRef::GetInverseMatrix() const
{
    if (m_body != nullptr)
        return m_body->inverseMatrix;
    if (m_object != nullptr)
        return m_object->inverseRenderMatrix;
    return Matrix::IDENTITY;
}

CBoundingBox CFsmModelRef::GetLocalBox() const
{
    CBoundingBox box;
    if (m_body != nullptr)
        box = m_body->GetLocalBox();
    else if (m_object != nullptr)
        m_object->GetMyBoundingBox(box);
    return box;
}

int32_t CFsmModelRef::GetFlags() const
{
    return m_body != nullptr ? m_body->flags : 0;
}

void CFsmModelRef::AddFlags(int32_t bits)
{
    if (m_body != nullptr)
        m_body->AddFlags(bits);
}

int32_t CFsmModelRef::GetKind() const
{
    if (m_body != nullptr)
        return m_body->kind;
    return m_object != nullptr ? static_cast<int32_t>(m_object->GetType()) : 0;
}

int32_t CFsmModelRef::GetMaterial() const
{
    return m_body != nullptr ? m_body->material : 0;
}

// --- CFsmModel ---------------------------------------------------------------------------------

CFsmModel::CFsmModel(const CFsmModelRef& ref) : reference(ref)
{
    localBox = reference.GetLocalBox();
    const Matrix& world = reference.GetMatrix();
    position = CVector3(world.m[3][0], world.m[3][1], world.m[3][2]);
    if (!localBox.IsValid())
        return;
    for (int32_t i = 0; i < 8; ++i)
        worldBox.Expand(world.Mult(localBox.GetCorner(i)));
}

const CVector3* CFsmModel::GetCorners(bool keep)
{
    if (corners == nullptr || !keep)
        FsmComputeCorners(localBox, reference.GetMatrix(), corners);
    return corners.get();
}

bool CFsmModel::CanMergeWith(CFsmModel& other)
{
    // Bodies merge only with bodies of equal flags and material, and never one marked with
    // the bit of value 2; objects have no such properties.
    if (other.reference.GetBody() != nullptr)
    {
        if ((other.reference.GetFlags() & 2) != 0)
            return false;
        if (other.reference.GetFlags() != reference.GetFlags() ||
            other.reference.GetMaterial() != reference.GetMaterial())
            return false;
    }
    GetCorners(false);
    const CVector3* otherCorners = other.GetCorners(false);
    return FsmFillsOneBox(localBox, reference.GetInverseMatrix(), other.localBox, otherCorners);
}

// --- CFsmLayer ---------------------------------------------------------------------------------

void CFsmLayer::AddModel(CFsmModel* model)
{
    models.push_back(model);
    box.Expand(model->worldBox);
    model->layer = this;
}

// --- CFsmMergedModel ---------------------------------------------------------------------------

const CVector3* CFsmMergedModel::GetCorners(bool recompute)
{
    if (corners == nullptr || recompute)
        FsmComputeCorners(localBox, worldMatrix, corners);
    return corners.get();
}

void CFsmMergedModel::ExpandByCorners(const CVector3* worldCorners)
{
    for (int32_t i = 0; i < 8; ++i)
        localBox.Expand(inverseWorldMatrix.Mult(worldCorners[i]));
}

void CFsmMergedModel::AddModel(CFsmModel* model)
{
    models.push_back(model);
    if (!hasFrame)
    {
        kind = model->reference.GetKind();
        material = model->reference.GetMaterial();
        flags = model->reference.GetFlags();
        worldMatrix = model->reference.GetMatrix();
        inverseWorldMatrix = model->reference.GetInverseMatrix();
        localBox = model->localBox;
        hasFrame = true;
    }
    else
    {
        ExpandByCorners(model->GetCorners(true));
    }
    model->mergedModel = this;
    layer = model->layer;
}

bool CFsmMergedModel::CanMergeWith(CFsmMergedModel& other)
{
    // The bit of value 2 of the kind (TYPE_NULL for scene objects) keeps a model alone.
    if ((other.kind & 2) != 0 || other.kind != kind || other.material != material || other.flags != flags)
        return false;
    // The same orientation and scale: every element of the matrices without their
    // translation rows agrees.
    for (int32_t row = 0; row < 3; ++row)
    {
        for (int32_t column = 0; column < 4; ++column)
        {
            if (!(std::fabs(worldMatrix.m[row][column] - other.worldMatrix.m[row][column]) < kFsmMatrixEpsilon))
                return false;
        }
    }
    GetCorners(false);
    const CVector3* otherCorners = other.GetCorners(false);
    return FsmFillsOneBox(localBox, inverseWorldMatrix, other.localBox, otherCorners);
}

bool CFsmMergedModel::Absorb(CFsmMergedModel& other)
{
    if (merged || other.merged || &other == this || !CanMergeWith(other))
        return false;
    ExpandByCorners(other.GetCorners(false));
    GetCorners(true);
    for (CFsmModel* model : other.models)
    {
        model->mergedModel = this;
        models.push_back(model);
    }
    other.models.clear();
    other.merged = true;
    return true;
}

int32_t CountCoincidentCorners(const CVector3* a, const CVector3* b)
{
    int32_t count = 0;
    for (int32_t i = 0; i < 8; ++i)
    {
        for (int32_t j = 0; j < 8; ++j)
        {
            if ((a[i] - b[j]).length() < kFsmCoincidentDistance)
                ++count;
        }
    }
    return count;
}

bool CompareMergedModelsByDistance(const CFsmMergedModel* a, const CFsmMergedModel* b)
{
    const CVector3 atA(a->worldMatrix.m[3][0], a->worldMatrix.m[3][1], a->worldMatrix.m[3][2]);
    const CVector3 atB(b->worldMatrix.m[3][0], b->worldMatrix.m[3][1], b->worldMatrix.m[3][2]);
    return atA.length() < atB.length();
}

// --- CFsmOptimizer -----------------------------------------------------------------------------

CFsmOptimizer::~CFsmOptimizer()
{
    Release();
}

void CFsmOptimizer::Release()
{
    m_mergedModels.clear();
    m_layers.clear();
    m_models.clear();
}

void CFsmOptimizer::AddBodyModel(CCollisionBody* body)
{
    CFsmModelRef ref;
    ref.SetBody(body);
    auto model = std::make_unique<CFsmModel>(ref);
    // A body without a box (no shape) has nothing to merge; a box that is not finite would
    // upset the sorted sweeps.
    if (!FsmIsFinite(model->worldBox))
        return;
    model->index = static_cast<int32_t>(m_models.size());
    m_models.push_back(std::move(model));
}

void CFsmOptimizer::AddObjectModel(CBaseObject* object)
{
    if (object == nullptr)
        return;
    CFsmModelRef ref;
    ref.SetObject(object);
    auto model = std::make_unique<CFsmModel>(ref);
    if (!FsmIsFinite(model->worldBox))
        return;
    model->index = static_cast<int32_t>(m_models.size());
    m_models.push_back(std::move(model));
}

void CFsmOptimizer::PrepareNeighbourList()
{
    std::vector<FsmSweepEndpoint> alongX;
    std::vector<FsmSweepEndpoint> alongZ;
    alongX.reserve(m_models.size() * 2);
    alongZ.reserve(m_models.size() * 2);
    for (const auto& model : m_models)
    {
        model->visited = 0;
        model->neighbours.clear();
        const CBoundingBox& box = model->worldBox;
        alongX.push_back({box.min.x - kFsmNeighbourMargin, model.get(), true});
        alongX.push_back({box.max.x + kFsmNeighbourMargin, model.get(), false});
        alongZ.push_back({box.min.z - kFsmNeighbourMargin, model.get(), true});
        alongZ.push_back({box.max.z + kFsmNeighbourMargin, model.get(), false});
    }
    const std::vector<FsmModelPair> pairsX = FsmSweepAxis(alongX);
    const std::vector<FsmModelPair> pairsZ = FsmSweepAxis(alongZ);
    // Models whose widened extents overlap on both axes are neighbours; heights are not
    // compared.
    size_t x = 0;
    size_t z = 0;
    while (x < pairsX.size() && z < pairsZ.size())
    {
        if (pairsX[x] < pairsZ[z])
            ++x;
        else if (pairsZ[z] < pairsX[x])
            ++z;
        else
        {
            CFsmModel* first = m_models[static_cast<size_t>(pairsX[x].first)].get();
            CFsmModel* second = m_models[static_cast<size_t>(pairsX[x].second)].get();
            first->neighbours.push_back(second);
            second->neighbours.push_back(first);
            ++x;
            ++z;
        }
    }
}

void CFsmOptimizer::PrepareLayerList()
{
    for (const auto& model : m_models)
        model->visited = 0;
    std::vector<CFsmModel*> queue;
    for (const auto& seed : m_models)
    {
        if (seed->visited != 0)
            continue;
        seed->visited = 1;
        m_layers.push_back(std::make_unique<CFsmLayer>());
        CFsmLayer* layer = m_layers.back().get();
        queue.clear();
        queue.push_back(seed.get());
        for (size_t next = 0; next < queue.size(); ++next)
        {
            CFsmModel* model = queue[next];
            layer->AddModel(model);
            for (CFsmModel* neighbour : model->neighbours)
            {
                if (neighbour->visited == 0)
                {
                    neighbour->visited = 1;
                    queue.push_back(neighbour);
                }
            }
        }
    }
}

void CFsmOptimizer::PrepareModelList()
{
    for (const auto& layer : m_layers)
    {
        for (CFsmModel* model : layer->models)
            model->visited = 0;
    }
    // A merged model of this pass holds one or two models; larger sets form in the next.
    constexpr size_t kMostModelsPerSeed = 2;
    std::vector<CFsmModel*> queue;
    for (const auto& layer : m_layers)
    {
        std::vector<CFsmModel*> ordered = layer->models;
        std::stable_sort(ordered.begin(), ordered.end(), CompareModelsByNeighbours);
        for (CFsmModel* seed : ordered)
        {
            if (seed->visited != 0)
                continue;
            seed->visited = 1;
            m_mergedModels.push_back(std::make_unique<CFsmMergedModel>());
            CFsmMergedModel* merged = m_mergedModels.back().get();
            layer->mergedModels.push_back(merged);
            queue.clear();
            queue.push_back(seed);
            for (size_t next = 0; next < queue.size(); ++next)
            {
                CFsmModel* model = queue[next];
                merged->AddModel(model);
                std::stable_sort(model->neighbours.begin(), model->neighbours.end(), CompareModelsByNeighbours);
                for (CFsmModel* neighbour : model->neighbours)
                {
                    if (neighbour->visited != 0 || queue.size() >= kMostModelsPerSeed)
                        continue;
                    if (model->CanMergeWith(*neighbour))
                    {
                        neighbour->visited = 1;
                        queue.push_back(neighbour);
                    }
                }
            }
        }
    }
}

void CFsmOptimizer::OptimizeModelList()
{
    m_mergeCount = 0;
    for (const auto& merged : m_mergedModels)
        merged->merged = false;
    for (const auto& layer : m_layers)
    {
        std::vector<CFsmMergedModel*>& list = layer->mergedModels;
        bool mergedAny = true;
        while (mergedAny)
        {
            mergedAny = false;
            for (size_t i = 0; i < list.size(); ++i)
            {
                if (list[i]->merged)
                    continue;
                for (size_t j = i + 1; j < list.size(); ++j)
                {
                    if (list[i]->Absorb(*list[j]))
                    {
                        ++m_mergeCount;
                        mergedAny = true;
                    }
                }
            }
        }
    }
}

void CFsmOptimizer::BuildCompoundBodies(CFreeSpaceMap& map)
{
    std::vector<CCollisionBody*> merged;
    for (const auto& group : m_mergedModels)
    {
        if (group->models.size() <= 1)
            continue;
        auto made = std::make_unique<CCompoundCollisionBody>();
        made->SetBox(group->localBox);
        made->SetTransform(group->worldMatrix);
        made->material = group->material;
        made->AddFlags(group->flags);
        auto* compound = static_cast<CCompoundCollisionBody*>(map.AddBody(std::move(made)));
        for (CFsmModel* model : group->models)
        {
            CCollisionBody* body = model->reference.GetBody();
            if (body == nullptr)
                continue;
            body->AddFlags(BODY_COMPOUND_MEMBER);
            compound->AddChild(body);
            merged.push_back(body);
        }
    }
    // The compounds own their children now; the map's list lets go of them.
    map.ReleaseBodies(merged);
}

void CFsmOptimizer::Optimize(CFreeSpaceMap& map)
{
    Release();
    m_mergeCount = 0;
    ConsolePrint("FSM: Optimalization started...");
    for (int32_t i = 0; i < map.GetBodyCount(); ++i)
    {
        CCollisionBody* body = map.GetBody(i);
        if (body->kind == BODY_BOX)
            AddBodyModel(body);
    }

    CGameTime start = gGlobalTimer.GetUniversalTime();
    PrepareNeighbourList();
    FsmLogPassTime("FSM: Prepare neighbour list", start);
    start = gGlobalTimer.GetUniversalTime();
    PrepareLayerList();
    FsmLogPassTime("FSM: Prepare layer list: ", start);
    start = gGlobalTimer.GetUniversalTime();
    PrepareModelList();
    FsmLogPassTime("FSM: Prepare model list: ", start);
    start = gGlobalTimer.GetUniversalTime();
    OptimizeModelList();
    FsmLogPassTime("FSM: Optimize model list: ", start);

    ConsolePrint("FSM: %d models before opimizing", static_cast<int32_t>(m_models.size()));
    ConsolePrint("FSM: %d models after opimizing", static_cast<int32_t>(m_mergedModels.size()) - m_mergeCount);
    BuildCompoundBodies(map);
    Release();
}

void CFsmOptimizer::OptimizeObjects(const std::vector<CBaseObject*>& objects)
{
    Release();
    m_mergeCount = 0;
    for (CBaseObject* object : objects)
        AddObjectModel(object);
    PrepareNeighbourList();
    PrepareLayerList();
    PrepareModelList();
    OptimizeModelList();
    if (!m_callback)
        return;
    for (const auto& group : m_mergedModels)
    {
        if (group->models.size() > 1)
            m_callback(*group);
    }
}
