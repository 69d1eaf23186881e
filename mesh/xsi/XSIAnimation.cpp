// CXSIScene::BuildAnimation: the animation clip of a scene's model tree, one curve per
// model without mesh in depth-first order, matched against the nodes of a geometry.
#include "mesh/xsi/XSIScene.h"

#include "core/DynArray.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/xsi/XSIModel.h"

namespace
{

// The model, its children, then its later siblings: each model without mesh fills the
// next curve and appends its keys.
void BuildClipCurves(CXSIModel* first, CAnimationClip& clip, CDynArray<CAnimationKey>& keyList)
{
    for (CXSIModel* model = first; model; model = model->GetNextSibling())
    {
        if (!model->hasMesh)
        {
            model->clipCurveIndex = clip.GetCurveCount();
            CAnimationCurve curve;
            curve.SetName(model->GetName());
            curve.BuildFromCurveSet(model, keyList);
            clip.curves.push_back(curve);
        }
        if (model->GetFirstChild())
            BuildClipCurves(model->GetFirstChild(), clip, keyList);
    }
}

} // namespace

CAnimationClip* CXSIScene::BuildAnimation(CAnimationClip* clip, CMeshGeometry* geometry)
{
    if (clip)
        clip->Clear();
    else
        clip = new CAnimationClip();
    clip->curves.reserve(static_cast<size_t>(m_root.CountAnimatedNodes()));
    clip->length = GetLengthInSeconds();
    CDynArray<CAnimationKey> keyList;
    BuildClipCurves(&m_root, *clip, keyList);
    clip->keys.assign(keyList.begin(), keyList.end());
    // Without a geometry there are no nodes to match: every curve stays.
    if (geometry)
        clip->RemoveUnusedCurves(geometry);
    return clip;
}
