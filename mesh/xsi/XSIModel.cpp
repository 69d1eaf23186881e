// CXSIModel: the model tree of a dotXSI scene: reading a model template with its transforms,
// base poses, curves, children, mesh, lights and camera; the special models; envelopes and
// the rigid binding; the node records and the collision boxes handed to the mesh import.
#include "mesh/xsi/XSIModel.h"

#include "core/Console.h"
#include "files/EnvironmentMaterialManager.h"
#include "mesh/geometry/MeshNode.h"
#include "mesh/xsi/XSIMesh.h"
#include "mesh/xsi/XSIScene.h"
#include "mesh/xsi/XSITokenizer.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace
{

// std::isalpha is undefined for negative values, so the byte goes through unsigned char first;
// where char is signed, a name byte above 127 would otherwise arrive negative.
bool IsModelNameLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// The special words in the order they are looked for, with their kinds.
struct SpecialWord
{
    const char* word;
    int32_t kind;
};
// The order is a rule: SetSpecialKind stops at the first word it finds, so a name holding two of
// these words gets the kind of the one listed earlier.
constexpr SpecialWord kSpecialWords[] = {
    {"WALLBIG", XSI_WALL_BIG},
    {"WALLSMALL", XSI_WALL_SMALL},
    {"COLIDEBOX", XSI_COLLISION_BOX},
};

// Sine and cosine of an angle in degrees; exactly 0 gives 0 and 1 without rounding.
void SineCosine(float degrees, float& sine, float& cosine)
{
    if (degrees == 0.0f)
    {
        sine = 0.0f;
        cosine = 1.0f;
        return;
    }
    const float radians = degrees * kDegreesToRadians;
    sine = std::sin(radians);
    cosine = std::cos(radians);
}

// One box direction with the interval the box covers along it. low and high are dot products of
// corners with the normal, low not above high, so they mean something only together with the
// current sign of the normal.
struct BoxAxis
{
    float normal[3];
    float low;
    float high;
};

// Turning the normal round negates every projection on it, so the interval is mirrored and its
// ends change places: 2 to 5 becomes -5 to -2. The new low waits in a local because the old one is
// still needed for high.
void ReverseAxis(BoxAxis& axis)
{
    for (float& c : axis.normal)
        c = -c;
    const float low = -axis.high;
    axis.high = -axis.low;
    axis.low = low;
}

// Products rounded to float at every step, not as CVector3 does (once from double): the box
// axes built with them decide the imported cache's bytes.
float Dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out must not be a or b: out[0] is written before a[0] and b[0] are read for the other two
// components.
void Cross3(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

// Storing the parent does not link the model into the parent's row of children; InsertChild does
// that and takes ownership.
CXSIModel::CXSIModel(const char* name, CXSIModel* parent) : m_name(name ? name : ""), m_parent(parent) {}

// A model owns its first child and its next sibling, so destroying it also destroys the whole row
// behind it.
CXSIModel::~CXSIModel()
{
    ClearChildren();
    // Later siblings are unlinked one by one so that a long row does not recurse.
    std::unique_ptr<CXSIModel> next = std::move(m_nextSibling);
    // The move assignment takes the sibling's own next pointer out before deleting that sibling,
    // so each one dies with an empty link and its destructor does not descend along the row.
    // Recursion is left to depth alone.
    while (next)
        next = std::move(next->m_nextSibling);
}

void CXSIModel::ClearChildren()
{
    // The first child owns the rest of the row through the sibling links, so this one reset frees
    // every child and its subtree.
    m_firstChild.reset();
}

// The name, the parent and the next sibling stay, so the model keeps its place in the tree and the
// siblings behind it survive.
void CXSIModel::Reset()
{
    ClearChildren();
    localTransform = Matrix::IDENTITY;
    localBasePose = Matrix::IDENTITY;
    globalBasePose = Matrix::IDENTITY;
    inverseGlobalBasePose = Matrix::IDENTITY;
    translation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    rotation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    scale = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    hasMesh = false;
    mesh.reset();
    lights.clear();
    camera.reset();
    visible = false;
    influences.clear();
    vertexOffset = 0;
    triangleOffset = 0;
    keyShapeCount = 0;
    specialKind = XSI_ORDINARY;
    specialMaterial = -1;
    clipCurveIndex = -1;
    curveSet = CXSICurveSet();
}

// The returned pointer is borrowed: the tree owns the child, and the pointer dies with
// ClearChildren, Reset or the parent.
CXSIModel* CXSIModel::AddChild(const char* name)
{
    auto child = std::make_unique<CXSIModel>(name, this);
    CXSIModel* made = child.get();
    InsertChild(std::move(child), false);
    return made;
}

// slot points at the owning pointer to be replaced, first m_firstChild and then each
// m_nextSibling, so head, middle and end need no separate cases. With children "a" and "c", a
// sorted "b" stops at the slot holding "c". An equal name also stops the walk, so the new child
// goes in front of its namesake. The sorted walk relies on the row already being in order.
void CXSIModel::InsertChild(std::unique_ptr<CXSIModel> child, bool sorted)
{
    child->m_parent = this;
    std::unique_ptr<CXSIModel>* slot = &m_firstChild;
    // Sorted: in front of the first child whose name is not smaller, in byte order.
    while (*slot && (!sorted || std::strcmp((*slot)->GetName(), child->GetName()) < 0))
        slot = &(*slot)->m_nextSibling;
    // The child must take over the rest of the row before the slot is overwritten; assigning the
    // slot first would delete every sibling behind it.
    child->m_nextSibling = std::move(*slot);
    *slot = std::move(child);
}

int32_t CXSIModel::GetChildCount() const
{
    int32_t count = 0;
    for (const CXSIModel* child = m_firstChild.get(); child; child = child->m_nextSibling.get())
        ++count;
    return count;
}

// Siblings are walked in the loop and children by recursion, so stack use follows depth and not
// row length. A null name is searched as the empty string and can match an unnamed model. With
// duplicate names the order of the children decides which is found.
CXSIModel* CXSIModel::FindByName(const char* name)
{
    const char* wanted = name ? name : "";
    for (CXSIModel* model = this; model; model = model->m_nextSibling.get())
    {
        if (model->m_name == wanted)
            return model;
        if (model->m_firstChild)
        {
            if (CXSIModel* found = model->m_firstChild->FindByName(wanted))
                return found;
        }
    }
    return nullptr;
}

// The call on the first child already covers its siblings, so each model is counted once: a lone
// root with two children, one of which has a child, gives 1 + (1 + 1) + 1 = 4.
int32_t CXSIModel::CountNodes() const
{
    int32_t count = 0;
    for (const CXSIModel* model = this; model; model = model->m_nextSibling.get())
        count += 1 + (model->m_firstChild ? model->m_firstChild->CountNodes() : 0);
    return count;
}

// A mesh that is held answers for itself; the stored count speaks for models without one, and
// stays 0 unless it was set.
int32_t CXSIModel::GetKeyShapeCount() const
{
    return mesh ? mesh->shapeAnimation.GetKeyShapeCount() : keyShapeCount;
}

// A model left out of the count, one with a mesh but no key shapes, still has its children
// visited.
int32_t CXSIModel::CountAnimatedNodes() const
{
    int32_t count = 0;
    for (const CXSIModel* model = this; model; model = model->m_nextSibling.get())
    {
        if (!model->hasMesh || model->GetKeyShapeCount() > 0)
            ++count;
        if (model->m_firstChild)
            count += model->m_firstChild->CountAnimatedNodes();
    }
    return count;
}

bool CXSIModel::HasModelWithoutMesh() const
{
    for (const CXSIModel* model = this; model; model = model->m_nextSibling.get())
    {
        if (!model->hasMesh)
            return true;
        if (model->m_firstChild && model->m_firstChild->HasModelWithoutMesh())
            return true;
    }
    return false;
}

void CXSIModel::ScaleKeyTimes(float factor)
{
    for (CXSIModel* model = this; model; model = model->m_nextSibling.get())
    {
        model->curveSet.ScaleTimes(factor);
        if (model->mesh)
            model->mesh->shapeAnimation.curve.ScaleTimes(factor);
        if (model->m_firstChild)
            model->m_firstChild->ScaleKeyTimes(factor);
    }
}

// Both fields are cleared first, so a new name leaves nothing of the old one behind. A name with a
// special word but no matching material keeps its kind and has material -1.
void CXSIModel::SetSpecialKind(const char* name)
{
    specialKind = XSI_ORDINARY;
    specialMaterial = -1;
    if (name == nullptr)
        return;
    for (const SpecialWord& special : kSpecialWords)
    {
        const char* at = FindWholeWord(name, special.word);
        if (at == nullptr)
            continue;
        specialKind = special.kind;
        // The word, then everything up to the next letter; the rest names the material.
        const char* rest = at + std::strlen(special.word);
        // If "_01-stone" follows the word, the underscore, digits and dash are passed over and
        // rest stands at "stone".
        while (*rest && !IsModelNameLetter(*rest))
            ++rest;
        if (*rest == '\0')
            return;
        // The entries are tried in index order and the first that is a case-sensitive prefix of
        // the rest wins. If "wood" stands before "woodfloor", a rest of "woodfloor" gets "wood".
        for (int32_t i = 0; i < gMaterialManager.GetCount(); ++i)
        {
            char entry[CEnvironmentMaterialManager::kNameSize * 2];
            GetSafeEnvironmentMaterialName(i, entry, sizeof(entry));
            // An unnamed entry would be a prefix of every name.
            const size_t length = std::strlen(entry);
            if (length > 0 && std::strncmp(rest, entry, length) == 0)
            {
                specialMaterial = i;
                return;
            }
        }
        return;
    }
}

void CXSIModel::DecomposeLocalTransform()
{
    localTransform.DecomposeLocationMatrix(translation, rotation, scale);
}

// Uses the parent's global poses as they stand at the time of the call, so the parent's pose has
// to be computed before its children are read. A model without a parent keeps its poses unchanged.
void CXSIModel::ComputeBasePose()
{
    if (m_parent == nullptr)
        return;
    if (gXSIVersion < 300)
    {
        // The file's base pose is relative to the parent.
        globalBasePose = localBasePose * m_parent->globalBasePose;
        // The inverse of a product is the product of the inverses in reverse order, so the
        // parent's stored inverse comes first and only the local pose has to be inverted.
        inverseGlobalBasePose = m_parent->inverseGlobalBasePose * localBasePose.InverseMatrix();
        return;
    }
    // The file's base pose is in scene space.
    globalBasePose = localBasePose;
    // Since global = local * parent global, the local pose comes back by multiplying with the
    // inverse of the parent's global pose on the right.
    inverseGlobalBasePose = globalBasePose.InverseMatrix();
    localBasePose = globalBasePose * m_parent->globalBasePose.InverseMatrix();
}

// With row vectors, scaling first means that each of the first three rows is multiplied by its own
// scale component. A rotation of 90 about z with scale.x 2 makes row 0 about (0, 2, 0): the x axis
// turns to +y at twice the length. translation.w lands in m[3][3], so it must be 1 for an ordinary
// affine matrix.
Matrix BuildXSITransform(const Vector& scale, const Vector& rotation, const Vector& translation)
{
    float sx, cx, sy, cy, sz, cz;
    SineCosine(rotation.x, sx, cx);
    SineCosine(rotation.y, sy, cy);
    SineCosine(rotation.z, sz, cz);
    Matrix out;
    out.m[0][0] = cy * cz * scale.x;
    out.m[0][1] = cy * sz * scale.x;
    out.m[0][2] = -sy * scale.x;
    out.m[0][3] = 0.0f;
    out.m[1][0] = (sx * sy * cz - cx * sz) * scale.y;
    out.m[1][1] = (sx * sy * sz + cx * cz) * scale.y;
    out.m[1][2] = sx * cy * scale.y;
    out.m[1][3] = 0.0f;
    out.m[2][0] = (cx * sy * cz + sx * sz) * scale.z;
    out.m[2][1] = (cx * sy * sz - sx * cz) * scale.z;
    out.m[2][2] = cx * cy * scale.z;
    out.m[2][3] = 0.0f;
    out.m[3][0] = translation.x;
    out.m[3][1] = translation.y;
    out.m[3][2] = translation.z;
    out.m[3][3] = translation.w;
    return out;
}

// Starts at depth 1, with the child kept in file order and dropped if it holds a camera.
bool CXSIModel::ReadChild(CXSITokenizer& tokens)
{
    return ReadChildAt(tokens, 1, false, false);
}

bool CXSIModel::Read(CXSITokenizer& tokens)
{
    return ReadModel(tokens, 0);
}

// A model past the depth limit is skipped with a logged line and still answers true, though no
// child was added. For a camera child that is kept the answer is false, so the result does not
// tell whether a child was inserted.
bool CXSIModel::ReadChildAt(CXSITokenizer& tokens, int32_t depth, bool sorted, bool keepWithCamera)
{
    if (depth > kMaxDepth)
    {
        ConsolePrint(COLOR_RED, "XSI model nested deeper than %d levels in %s; skipped\n", kMaxDepth,
                     GetName());
        tokens.SkipBlock();
        return true;
    }
    // The parent is set before reading because ComputeBasePose needs its pose. Insertion waits
    // until after reading, because the sorted place depends on a name that is known only then. A
    // child that is not inserted is freed on return.
    auto child = std::make_unique<CXSIModel>("", this);
    const bool read = child->ReadModel(tokens, depth);
    if (read || keepWithCamera)
        InsertChild(std::move(child), sorted);
    return read;
}

// Handles the blocks in file order, and nested models come back here through ReadChildAt. False
// means that a camera was found; running out of tokens is not reported and leaves the model with
// what was read so far.
bool CXSIModel::ReadModel(CXSITokenizer& tokens, int32_t depth)
{
    if (!tokens.ReadToken())
        return true;
    SetName(tokens.GetToken().c_str());
    SetSpecialKind(GetName());
    if (gXSIVersion >= 300)
        curveSet.Reserve(9);
    tokens.ExpectToken("{");

    // Set once a base pose block or an SI_Transform has been read. From then on an SRT transform
    // changes the local transform alone, so the order of the blocks matters.
    bool basePoseSet = false;
    while (tokens.ReadToken() && !tokens.TokenIs("}"))
    {
        const std::string token = tokens.GetToken();
        if (token == "FrameTransformMatrix")
        {
            tokens.ReadMatrix(localTransform);
            DecomposeLocalTransform();
            // basePoseSet stays false here, so a later SRT transform can still replace this pose.
            localBasePose = localTransform;
        }
        else if (token == "SI_FrameBasePoseMatrix")
        {
            tokens.ReadMatrix(localBasePose);
            ComputeBasePose();
            basePoseSet = true;
        }
        else if (token == "SI_Transform")
        {
            tokens.ReadToken();
            // Copied, because the tokenizer moves on through the brace and nine numbers before the
            // name is tested.
            const std::string transformName = tokens.GetToken();
            tokens.ExpectToken("{");
            Vector s(1.0f, 1.0f, 1.0f, 1.0f);
            Vector r(0.0f, 0.0f, 0.0f, 1.0f);
            Vector t(0.0f, 0.0f, 0.0f, 1.0f);
            tokens.ReadVector3(s);
            tokens.ReadVector3(r);
            tokens.ReadVector3(t);
            // A name starting with "SRT" carries the model's current transform; any other name,
            // even one shorter than three characters, is taken as a base pose.
            if (transformName.compare(0, 3, "SRT") != 0)
            {
                localBasePose = BuildXSITransform(s, r, t);
                ComputeBasePose();
            }
            else
            {
                scale = s;
                rotation = r;
                translation = t;
                localTransform = BuildXSITransform(s, r, t);
                if (!basePoseSet)
                {
                    // For "being" the transform just read does not become the base pose:
                    // ComputeBasePose works on the localBasePose held so far, which is identity
                    // when no earlier block filled it.
                    if (std::strcmp(GetNameAfterLastDot(GetName()), "being") == 0)
                        ComputeBasePose();
                    else
                        localBasePose = localTransform;
                }
            }
            basePoseSet = true;
            tokens.ExpectToken("}");
        }
        else if (token == "SI_TransformAnimation")
        {
            curveSet.ReadTransformAnimation(tokens);
        }
        else if (token == "SI_FCurve")
        {
            curveSet.ReadCurve(tokens);
        }
        else if (token == "SI_Model")
        {
            // The body's lower half keeps its children in file order; elsewhere they are
            // sorted by name. Below the top level a child holding a camera stays.
            ReadChildAt(tokens, depth + 1, m_name != "MDL-body_down", true);
        }
        else if (token == "SI_Mesh")
        {
            // In animation-only reading the mesh object is still made and stays empty, so the
            // model counts as one with a mesh in the node walks. A second SI_Mesh replaces the
            // first.
            mesh = std::make_unique<CXSIMesh>();
            hasMesh = true;
            if (gXSIAnimationOnly)
                tokens.SkipBlock();
            else
                mesh->Read(tokens);
        }
        else if (token == "SI_Camera")
        {
            camera = std::make_unique<CXSICamera>();
            tokens.ReadToken();
            camera->name = tokens.GetToken();
            tokens.ExpectToken("{");
            tokens.ReadFloat(camera->position.x);
            tokens.ReadFloat(camera->position.y);
            tokens.ReadFloat(camera->position.z);
            tokens.ReadFloat(camera->interest.x);
            tokens.ReadFloat(camera->interest.y);
            tokens.ReadFloat(camera->interest.z);
            for (float& value : camera->values)
                tokens.ReadFloat(value);
            tokens.ExpectToken("}");
        }
        else if (token == "SI_Visibility")
        {
            tokens.ExpectToken("{");
            int32_t value = 0;
            tokens.ReadInt(value);
            visible = value != 0;
            tokens.ExpectToken("}");
        }
        else if (token == "SI_Light")
        {
            CXSILight light;
            tokens.ReadToken();
            light.name = tokens.GetToken();
            tokens.ExpectToken("{");
            tokens.ReadInt(light.type);
            // The file gives three numbers for each; w keeps the 1 from the defaults.
            for (Vector* vector : {&light.colour, &light.position, &light.vectors[0], &light.vectors[1]})
            {
                tokens.ReadFloat(vector->x);
                tokens.ReadFloat(vector->y);
                tokens.ReadFloat(vector->z);
            }
            tokens.ReadFloat(light.values[0]);
            tokens.ReadFloat(light.values[1]);
            tokens.ExpectToken("}");
            lights.insert(lights.begin(), std::move(light));
        }
        else
        {
            // An unknown template is skipped whole, otherwise its closing brace would end this
            // model's loop early.
            tokens.SkipBlock();
        }
    }

    // The steps below are left out for a camera model, even for one that ReadChildAt keeps in the
    // tree.
    if (camera)
        return false;
    if (!basePoseSet)
        localBasePose = localTransform;
    // Must wait for the closing brace: curves and the local transform may come in any order within
    // the template.
    if (gXSIVersion >= 300 && !hasMesh)
        curveSet.CombineAxes(localTransform);
    return true;
}

// Needs the merged vertices and vertexOffset of the enveloped model, so its mesh must be prepared
// first. The influences go to this model, the bone, not to the mesh. False means that a number
// could not be read; influences added before that stay.
bool CXSIModel::ReadEnvelope(CXSITokenizer& tokens, CXSIModel& enveloped)
{
    int32_t count = 0;
    if (!tokens.ReadInt(count))
        return false;
    if (count <= 0 || !enveloped.mesh)
        return true;
    CXSIMesh& target = *enveloped.mesh;
    // Set even if all the weights turn out to be zero, and BindRigidly then leaves this mesh
    // alone.
    target.enveloped = true;
    const int32_t vertexCount = target.GetVertexCount();

    // The merged vertices grouped by the position they were made from, in index order.
    std::vector<int32_t> bySource(size_t(std::max(vertexCount, 0)));
    for (int32_t i = 0; i < vertexCount; ++i)
        bySource[size_t(i)] = i;
    // Sorting by source position lets each weight find its vertices by binary search. With source
    // positions 2, 0, 2, 1 the order becomes 1, 3, 0, 2, and position 2 finds merged vertices 0
    // and 2. The stable sort keeps equal positions in index order, which fixes the order of the
    // influences.
    std::stable_sort(bySource.begin(), bySource.end(),
                     [&target](int32_t a, int32_t b)
                     { return target.GetSourcePosition(a) < target.GetSourcePosition(b); });

    int32_t added = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t position = 0;
        float weight = 0.0f;
        if (!tokens.ReadInt(position) || !tokens.ReadFloat(weight))
            return false;
        // Tested after both numbers are read, so that the next pair starts at the right token.
        if (weight == 0.0f)
            continue;
        // Percent to fraction: 25 becomes 0.25.
        weight *= 0.01f;
        auto first =
            std::lower_bound(bySource.begin(), bySource.end(), position,
                             [&target](int32_t v, int32_t p) { return target.GetSourcePosition(v) < p; });
        // One envelope adds at most one influence per merged vertex of its mesh.
        for (auto it = first; it != bySource.end() && target.GetSourcePosition(*it) == position; ++it)
        {
            // Leaves the inner loop only: the remaining pairs are still read, so the caller finds
            // the closing brace next. The cap keeps a file that repeats positions from growing the
            // list without limit.
            if (added >= vertexCount)
                break;
            // Mesh-local vertex index moved into the scene's array: vertex 5 of a mesh with offset
            // 100 is stored as 105.
            influences.push_back({*it + enveloped.vertexOffset, weight});
            ++added;
        }
    }
    return true;
}

bool CXSIModel::ReadEnvelopeEntry(CXSITokenizer& tokens, CXSIModel& root)
{
    tokens.ExpectToken("SI_Envelope");
    if (tokens.FindToken("{") != 1)
        return false;
    std::string envelopedName;
    std::string deformerName;
    if (!tokens.ReadQuotedString(envelopedName) || !tokens.ReadQuotedString(deformerName))
        return false;
    CXSIModel* enveloped = root.FindByName(envelopedName.c_str());
    CXSIModel* deformer = root.FindByName(deformerName.c_str());
    // An envelope that cannot be applied is no error: its weights are passed over and the list
    // goes on.
    if (enveloped && deformer && enveloped->HasOrdinaryMesh())
    {
        if (!deformer->ReadEnvelope(tokens, *enveloped))
            return false;
        tokens.ExpectToken("}");
        return true;
    }
    return tokens.FindToken("}") == 1;
}

// A count of zero or less reads no entries. A failing entry ends the list, and the influences of
// the entries before it remain.
bool CXSIModel::ReadEnvelopeList(CXSITokenizer& tokens, CXSIModel& root)
{
    if (tokens.FindToken("{") != 1)
        return false;
    int32_t count = 0;
    if (!tokens.ReadInt(count))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        if (!ReadEnvelopeEntry(tokens, root))
            return false;
    }
    tokens.ExpectToken("}");
    return true;
}

// Has to run after the envelopes are read, because the enveloped mark they set decides which
// meshes are bound here.
void CXSIModel::BindRigidly()
{
    for (CXSIModel* model = this; model; model = model->m_nextSibling.get())
    {
        if (model->HasOrdinaryMesh() && !model->mesh->enveloped)
        {
            const int32_t count = model->mesh->GetVertexCount();
            // Starting from an empty list means that a second call gives the same influences
            // instead of doubling them.
            model->influences.clear();
            model->influences.reserve(size_t(std::max(count, 0)));
            for (int32_t i = 0; i < count; ++i)
                model->influences.push_back({i + model->vertexOffset, 1.0f});
        }
        if (model->m_firstChild)
            model->m_firstChild->BindRigidly();
    }
}

// Each record is followed by its subtree and then by its later siblings, so the flat list together
// with the child counts describes the tree. The walk includes the later siblings of the model it
// is called on.
void CXSIModel::CollectNodes(std::vector<XSISceneNode>& out) const
{
    for (const CXSIModel* model = this; model; model = model->m_nextSibling.get())
    {
        XSISceneNode node;
        node.name = model->m_name;
        node.localBasePose = model->localBasePose;
        node.inverseGlobalBasePose = model->inverseGlobalBasePose;
        // Clamped before the cast, which would otherwise wrap 256 children to 0.
        node.childCount = uint8_t(std::min(model->GetChildCount(), 255));
        // The order of the tests decides: a special model gets type 0 although it has a mesh, and
        // a mesh model with influences becomes a skin bone instead of type 2.
        if (model->IsSpecial())
            node.type = 0;
        else if (!model->influences.empty())
        {
            node.type = MESH_NODE_SKIN_BONE;
            node.influences = model->influences;
        }
        else if (model->hasMesh)
            node.type = 2;
        else
            node.type = 0;
        out.push_back(std::move(node));
        if (model->m_firstChild)
            model->m_firstChild->CollectNodes(out);
    }
}

// Works on merged vertices and triangles, so the meshes must have been built before. A model that
// is only marked as having a mesh is passed over, and a failed box does not stop the walk.
void CXSIModel::CollectCollisionBoxes(std::vector<XSICollisionBox>& out) const
{
    for (const CXSIModel* model = this; model; model = model->m_nextSibling.get())
    {
        if (model->mesh && model->specialKind >= XSI_WALL_BIG && model->specialKind <= XSI_COLLISION_BOX)
        {
            const CXSIMesh& source = *model->mesh;
            XSICollisionBox box;
            if (ReconstructBox(source.GetVertices(), source.GetVertexCount(), source.GetTriangles(),
                               source.GetTriangleCount(), box))
            {
                // ReconstructBox fills in the geometry alone; kind and material come from the
                // model's name.
                box.kind = int16_t(model->specialKind);
                box.material = int16_t(model->specialMaterial);
                out.push_back(box);
            }
            else
            {
                ConsolePrint(COLOR_RED, "Reconstruction of model box %s failed", model->GetName());
            }
        }
        if (model->m_firstChild)
            model->m_firstChild->CollectCollisionBoxes(out);
    }
}

// Sorts the twelve triangles into six faces by normal, pairs opposite faces into three axes, then
// orders and orients the axes. out is written after the last check, so a failed rebuild leaves it
// untouched.
bool ReconstructBox(const CMeshVertex* vertices, int32_t vertexCount, const int32_t* triangles,
                    int32_t triangleCount, XSICollisionBox& out)
{
    constexpr int32_t kTriangles = 12;
    constexpr int32_t kFaces = 6;
    if (triangleCount != kTriangles || vertices == nullptr || triangles == nullptr)
        return false;
    // Checked up front because corner() below indexes the vertices without a test.
    for (int32_t i = 0; i < kTriangles * 3; ++i)
    {
        if (triangles[i] < 0 || triangles[i] >= vertexCount)
            return false;
    }

    // count runs from 0 to 2 and is also the next free place in triangles; partner stays -1 until
    // the opposite face is found.
    struct Face
    {
        float normal[3] = {};
        int32_t triangles[2] = {-1, -1};
        int32_t count = 0;
        int32_t partner = -1;
    };
    Face faces[kFaces];
    // The pointer to x is read as three floats, which relies on y and z following x directly in
    // CMeshVertex.
    auto corner = [&](int32_t triangle, int32_t k) { return &vertices[triangles[triangle * 3 + k]].x; };

    for (int32_t t = 0; t < kTriangles; ++t)
    {
        const float* a = corner(t, 0);
        const float* b = corner(t, 1);
        const float* c = corner(t, 2);
        const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float normal[3];
        Cross3(ab, ac, normal);
        // Guards the division for triangles with almost no area. Their near-zero normal is kept,
        // matches no unit normal and finds no opposite, so the box fails in the pairing below.
        if (std::fabs(normal[0]) > 1e-6f || std::fabs(normal[1]) > 1e-6f || std::fabs(normal[2]) > 1e-6f)
        {
            const float length = std::sqrt(Dot3(normal, normal));
            for (float& component : normal)
                component /= length;
        }
        int32_t slot = -1;
        for (int32_t f = 0; f < kFaces && slot < 0; ++f)
        {
            // Only a face holding one triangle can take another, so twelve triangles fit the six
            // slots only as two each. A third triangle with the same normal has to open a new
            // slot.
            if (faces[f].count == 1 && std::fabs(faces[f].normal[0] - normal[0]) <= 0.001f &&
                std::fabs(faces[f].normal[1] - normal[1]) <= 0.001f &&
                std::fabs(faces[f].normal[2] - normal[2]) <= 0.001f)
                slot = f;
        }
        for (int32_t f = 0; f < kFaces && slot < 0; ++f)
        {
            if (faces[f].count == 0)
            {
                slot = f;
                std::memcpy(faces[f].normal, normal, sizeof(normal));
            }
        }
        if (slot < 0)
            return false;
        faces[slot].triangles[faces[slot].count++] = t;
    }

    BoxAxis axes[3];
    int32_t axisCount = 0;
    for (int32_t f = 0; f < kFaces; ++f)
    {
        if (faces[f].partner >= 0)
            continue;
        int32_t other = -1;
        for (int32_t g = 0; g < kFaces && other < 0; ++g)
        {
            // The dot product of two unit normals is -1 when they are exactly opposite; this bound
            // allows a deviation of about 0.08 degrees.
            if (g != f && faces[g].partner < 0 && Dot3(faces[f].normal, faces[g].normal) <= -0.999999f)
                other = g;
        }
        if (other < 0 || axisCount >= 3)
            return false;
        faces[f].partner = other;
        faces[other].partner = f;
        BoxAxis& axis = axes[axisCount++];
        std::memcpy(axis.normal, faces[f].normal, sizeof(axis.normal));
        // One corner per face is enough, since all points of a face project to the same value on
        // its normal. If the first face points down at y = 1 and its partner lies at y = 3, the
        // projections are -1 and -3, so low is -3 and high is -1; ReverseAxis later makes that 1
        // to 3.
        const float p0 = Dot3(axis.normal, corner(faces[f].triangles[0], 0));
        const float p1 = Dot3(axis.normal, corner(faces[other].triangles[0], 0));
        axis.low = std::min(p0, p1);
        axis.high = std::max(p0, p1);
    }
    if (axisCount != 3)
        return false;

    // The most vertical axis second, pointing up.
    int32_t up = 0;
    // The strict comparison keeps the earlier axis on a tie, so the result depends on triangle
    // order there.
    for (int32_t i = 1; i < 3; ++i)
    {
        if (std::fabs(axes[i].normal[1]) > std::fabs(axes[up].normal[1]))
            up = i;
    }
    std::swap(axes[up], axes[1]);
    if (axes[1].normal[1] < 0.0f)
        ReverseAxis(axes[1]);
    // The one closer to x first, pointing along +x.
    if (std::fabs(axes[2].normal[0]) > std::fabs(axes[0].normal[0]))
        std::swap(axes[0], axes[2]);
    if (axes[0].normal[0] < 0.0f)
        ReverseAxis(axes[0]);
    float cross[3];
    Cross3(axes[0].normal, axes[1].normal, cross);
    const float triple = Dot3(cross, axes[2].normal);
    // For unit axes the triple product is 1 or -1 when all three are perpendicular and nearer 0
    // when they lean, so a slanted box is rejected here.
    if (std::fabs(triple) < 0.999999f)
        return false;
    // The signs of the first two axes are fixed by the up and +x rules, which leaves the third to
    // make the set right-handed.
    if (triple < 0.0f)
        ReverseAxis(axes[2]);

    for (int32_t i = 0; i < 3; ++i)
    {
        std::memcpy(out.axes + i * 3, axes[i].normal, sizeof(axes[i].normal));
        // The centre is measured along the box's own axes, not in x, y, z: an interval of 1 to 3
        // gives centre 2 and half-extent 1. The point itself is the sum of each axis times its
        // centre value.
        out.centre[i] = (axes[i].low + axes[i].high) * 0.5f;
        out.halfExtents[i] = axes[i].high - out.centre[i];
    }
    return true;
}
