// CXSIModel: one model of a dotXSI scene's model tree (a name, its local transform and base
// poses, whether it holds a mesh, its curve set and its children), and XSICollisionBox, the
// box a special model's mesh is rebuilt into.
#pragma once

#include "core/Matrix.h"
#include "mesh/xsi/XSICurves.h"

#include <cstdint>
#include <memory>
#include <string>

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

class CXSIModel
{
public:
    explicit CXSIModel(const char* name, CXSIModel* parent = nullptr);
    ~CXSIModel();
    CXSIModel(const CXSIModel&) = delete;
    CXSIModel& operator=(const CXSIModel&) = delete;

    // A new child appended after the last one.
    CXSIModel* AddChild(const char* name);
    // Frees the children.
    void ClearChildren();

    const char* GetName() const { return m_name.c_str(); }
    void SetName(const char* name) { m_name = name ? name : ""; }
    CXSIModel* GetParent() const { return m_parent; }
    CXSIModel* GetFirstChild() const { return m_firstChild.get(); }
    CXSIModel* GetNextSibling() const { return m_nextSibling.get(); }
    int32_t GetChildCount() const;

    // Depth first over this model, its children, then its later siblings: the first model
    // whose name equals the given one exactly, null when none.
    CXSIModel* FindByName(const char* name);
    // Models of this subtree and of the later siblings' subtrees.
    int32_t CountNodes() const;
    // The same walk: models without a mesh, plus those whose mesh has key shapes.
    int32_t CountAnimatedNodes() const;
    // Every key time of the curve sets of the walk, times the factor.
    void ScaleKeyTimes(float factor);

    // Transform relative to the parent.
    Matrix localTransform = Matrix::IDENTITY;
    Matrix localBasePose = Matrix::IDENTITY;
    Matrix globalBasePose = Matrix::IDENTITY;
    Matrix inverseGlobalBasePose = Matrix::IDENTITY;
    bool hasMesh = false;
    // Key shapes of the mesh's shape animation.
    int32_t keyShapeCount = 0;
    // 0 ordinary, 1 "WALLBIG", 2 "WALLSMALL", 3 "COLIDEBOX".
    int32_t specialKind = 0;
    int32_t specialMaterial = -1;
    // The index of this model's curve in the clip built last, -1 none.
    int32_t clipCurveIndex = -1;
    CXSICurveSet curveSet;

private:
    std::string m_name;
    CXSIModel* m_parent = nullptr;
    std::unique_ptr<CXSIModel> m_firstChild;
    std::unique_ptr<CXSIModel> m_nextSibling;
};
