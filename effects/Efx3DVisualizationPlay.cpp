// The "efx3dvis" kind of the effect lists: a play of a loaded visualisation, owning copies of
// its elements, placed with the element's matrix and drawn with the effect's fade; its maker,
// its resource loader and the effect list text that starts one.
#include "effects/Efx3DVisualizationPlay.h"

#include "core/Console.h"
#include "core/RandomStreams.h"
#include "effects/EffectElementKinds.h"
#include "effects/Efx3DElement.h"

#include <cstdio>
#include <cstring>

namespace
{

// The random stream that chooses among several names.
constexpr int kNameStream = 3;

// Whether a "name" value fits a play's name; longer ones are refused with a log line.
bool AcceptPlayName(const std::string& name)
{
    // 199 characters pass, 200 do not.
    if (name.size() <= CEffectElementEfx3DVis::kMaxNameLength)
        return true;
    // The log shows the full length but only the first 40 characters.
    ConsolePrint(COLOR_RED, "Efx3dvis: refused visualization name of %zu characters %.40s...", name.size(),
                 name.c_str());
    return false;
}

} // namespace

CEffectElementEfx3DVis::CEffectElementEfx3DVis() = default;

// Defined where CEfx3DElement is complete, because m_elements deletes its elements here.
CEffectElementEfx3DVis::~CEffectElementEfx3DVis() = default;

void CEffectElementEfx3DVis::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    LocalBox.Reset();
    // The default for "life", taken before parsing; a "life" parameter overwrites it through the
    // callback.
    float life = float(EndTime.TimeDifference(StartTime));
    std::vector<std::string> candidates;
    ParseKindParameters(*this, effect, params,
                        [&](CEffectParams& p)
                        {
                            std::string name;
                            if (ReadEffectQuotedString(p, "name", name))
                            {
                                if (AcceptPlayName(name))
                                    candidates.push_back(std::move(name));
                                // True even for a refused name: the parameter was recognised and
                                // must not be tried as "life".
                                return true;
                            }
                            return ReadEffectFloat(p, "life", life);
                        });
    // The upper bound is inclusive: three candidates draw 0 to 2. A name given twice holds two
    // places and is chosen more often. With no candidates the bound would be -1, so the draw is
    // skipped and the name stays as it was.
    if (!candidates.empty())
        m_chosenName = candidates[size_t(RandomIntUpTo(kNameStream, int32_t(candidates.size()) - 1))];
    // Set after parsing and before the lookup, so a play whose name is not found still lasts its
    // life.
    EndTime = EffectTimeAfter(StartTime, life);

    const CEfx3DVisualization* visualization =
        m_chosenName.empty() ? nullptr : gEfx3DVisualizationLibrary.FindVisualization(m_chosenName.c_str());
    if (visualization != nullptr)
    {
        for (const std::unique_ptr<CEfx3DElement>& source : visualization->GetElements())
        {
            // AddElement sets the owner and appends the copy before the source's values go in; a
            // kind without a class is passed over.
            if (CEfx3DElement* copy = AddElement(source->Kind))
                copy->CopyElementFrom(*source);
        }
        LocalBox = visualization->Box;
    }
    else
    {
        ConsolePrint(COLOR_RED, "Undefined efx3d visualization played: %s", m_chosenName.c_str());
    }
    // Covers both a name that was not found and a visualisation whose pass measured nothing.
    if (!LocalBox.IsValid())
        LocalBox.Set(CVector3(-1.0f, -1.0f, -1.0f), CVector3(1.0f, 1.0f, 1.0f));
    UpdateWorldBox();
}

void CEffectElementEfx3DVis::Update(CCombatEffect* effect, const CGameTime& time)
{
    // Runs first because State is tested straight after it.
    CEffectElement::Update(effect, time);
    if (State != kRunning)
        return;
    // Elements are evaluated from the play's start: begun at 12 s and updated at 15 s, they get 3
    // as PlayTime and 15 as UpdateTime.
    const CGameTime playTime = time - StartTime;
    const Matrix matrix = GetMatrix();
    for (const std::unique_ptr<CEfx3DElement>& element : m_elements)
    {
        if (!element->Enabled)
            continue;
        element->UpdateTime = time;
        element->PlayTime = playTime;
        element->EvaluateParameters(playTime);
        // Not quiet, unlike the library's bounds pass: here sounds play and lights enter the grid.
        element->UpdateElement(matrix, false);
    }
    UpdateWorldBox();
}

void CEffectElementEfx3DVis::Draw(float fade)
{
    // The matrix is fetched afresh, while the element values are those of the last Update.
    const Matrix matrix = GetMatrix();
    for (const std::unique_ptr<CEfx3DElement>& element : m_elements)
    {
        if (element->Enabled)
            element->DrawElement(matrix, true, fade);
    }
}

void CEffectElementEfx3DVis::Destroy(CCombatEffect* effect)
{
    // The copies point back to this play through Owner, so they go before the base class tears it
    // down.
    ClearElements();
    CEffectElement::Destroy(effect);
}

CEfx3DElement* CEffectElementEfx3DVis::AddElement(int32_t kind)
{
    std::unique_ptr<CEfx3DElement> element = CreateEfx3DElement(kind);
    if (!element)
        return nullptr;
    // Elements reach the play through this pointer: a sound asks it for a stub, and a light fades
    // with the effect's source object.
    element->Owner = this;
    m_elements.push_back(std::move(element));
    // Owned by the list; it stays good while the list grows, until ClearElements.
    return m_elements.back().get();
}

void CEffectElementEfx3DVis::ClearElements()
{
    m_elements.clear();
}

void CEffectElementEfx3DVis::ResetElements()
{
    for (const std::unique_ptr<CEfx3DElement>& element : m_elements)
        element->ResetParameters();
}

void CEffectElementEfx3DVis::UpdateWorldBox()
{
    // The effect reads the kept box; it is brought up to date here only.
    FixedBox = false;
    // Called for the recalculation alone; the returned box is dropped.
    GetBoundingBox();
    FixedBox = true;
}

CEffectElement* MakeEfx3DVisElement()
{
    // Handed over as a raw pointer, so the caller takes ownership.
    return new CEffectElementEfx3DVis();
}

void LoadEfx3DVisEffectResources(const char* parameters)
{
    if (parameters == nullptr)
        return;
    CEffectParams params(parameters);
    // Loads every accepted name, not one, because the random choice falls only later in
    // ParseParameters, and a play reads no files itself.
    while (params.NextWord())
    {
        std::string name;
        if (ReadEffectQuotedString(params, "name", name) && AcceptPlayName(name))
            gEfx3DVisualizationLibrary.LoadVisualization(name.c_str());
    }
}

bool BuildEfx3DVisEffectText(const char* name, float life, std::string& out)
{
    // The null test must come first, as strpbrk reads the string.
    if (name == nullptr || std::strpbrk(name, "\"#") != nullptr)
    {
        ConsolePrint(COLOR_RED, "Efx3dvis: refused visualization name %s", name ? name : "(null)");
        return false;
    }
    // "%f" of the largest float takes 46 characters.
    char number[64];
    std::snprintf(number, sizeof(number), "%f", double(life));
    // "fire" with a life of 2.5 gives #Expl(efx3dvis) name="fire" life=2.500000. The text is built
    // aside, so name may even point into out.
    std::string text = std::string("#Expl(efx3dvis) name=\"") + name + "\" life=" + number;
    out = std::move(text);
    return true;
}
