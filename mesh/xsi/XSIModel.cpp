// CXSIModel: the model tree of a dotXSI scene and the walks over it.
#include "mesh/xsi/XSIModel.h"

#include <cstring>

CXSIModel::CXSIModel(const char* name, CXSIModel* parent) : m_name(name ? name : ""), m_parent(parent) {}

CXSIModel::~CXSIModel()
{
    ClearChildren();
    // Later siblings are unlinked one by one so that a long row does not recurse.
    std::unique_ptr<CXSIModel> next = std::move(m_nextSibling);
    while (next)
        next = std::move(next->m_nextSibling);
}

void CXSIModel::ClearChildren()
{
    m_firstChild.reset();
}

CXSIModel* CXSIModel::AddChild(const char* name)
{
    auto child = std::make_unique<CXSIModel>(name, this);
    CXSIModel* made = child.get();
    if (!m_firstChild)
    {
        m_firstChild = std::move(child);
        return made;
    }
    CXSIModel* last = m_firstChild.get();
    while (last->m_nextSibling)
        last = last->m_nextSibling.get();
    last->m_nextSibling = std::move(child);
    return made;
}

int32_t CXSIModel::GetChildCount() const
{
    int32_t count = 0;
    for (const CXSIModel* child = m_firstChild.get(); child; child = child->m_nextSibling.get())
        ++count;
    return count;
}

CXSIModel* CXSIModel::FindByName(const char* name)
{
    for (CXSIModel* model = this; model; model = model->m_nextSibling.get())
    {
        if (model->m_name == (name ? name : ""))
            return model;
        if (model->m_firstChild)
        {
            if (CXSIModel* found = model->m_firstChild->FindByName(name))
                return found;
        }
    }
    return nullptr;
}

int32_t CXSIModel::CountNodes() const
{
    int32_t count = 0;
    for (const CXSIModel* model = this; model; model = model->m_nextSibling.get())
        count += 1 + (model->m_firstChild ? model->m_firstChild->CountNodes() : 0);
    return count;
}

int32_t CXSIModel::CountAnimatedNodes() const
{
    int32_t count = 0;
    for (const CXSIModel* model = this; model; model = model->m_nextSibling.get())
    {
        if (!model->hasMesh || model->keyShapeCount > 0)
            ++count;
        if (model->m_firstChild)
            count += model->m_firstChild->CountAnimatedNodes();
    }
    return count;
}

void CXSIModel::ScaleKeyTimes(float factor)
{
    for (CXSIModel* model = this; model; model = model->m_nextSibling.get())
    {
        model->curveSet.ScaleTimes(factor);
        if (model->m_firstChild)
            model->m_firstChild->ScaleKeyTimes(factor);
    }
}
