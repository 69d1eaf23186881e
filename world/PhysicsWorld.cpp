// The physics world: line-of-sight answers and the step driver.
#include "world/PhysicsWorld.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GlobalFeel.h"
#include "scene/LOSData.h"
#include "world/CollisionQuery.h"
#include "world/DeferredScriptCalls.h"

CPhysicsWorld gPhysicsWorld;

namespace
{
// The Globals group's defaults, for runs without the group.
constexpr float kDefaultTimeStep = 0.03f;
constexpr float kDefaultMinTimeStep = 0.001f;
} // namespace

LOSData& CPhysicsWorld::TestLOS(LOSData& result, const CVector3& from, const CVector3& to, int32_t flags,
                                CBaseObject* objectA, CBaseObject* objectB, const CDynArray<void*>* ignore)
{
    // The caller's record is emptied field by field, so nothing of an earlier answer
    // survives in it; no record is made and dropped, since forgetting a dropped record costs
    // the script host a search of its tables on every line of sight.
    result.Type = 0;
    result.Point = CVector3(0.0f, 0.0f, 0.0f);
    result.Normal = CVector3(0.0f, 0.0f, 0.0f);
    result.Material = -1;
    result.reserved = 0;
    result.TriangleFlags = 0;
    result.GlassOnTheWay = false;
    result.HitGlass = false;
    result.WallPathOnTheWay = false;
    result.SmokeObject = nullptr;
    result.Target = nullptr;
    if (m_losProvider)
        m_losProvider(result, from, to, flags, objectA, objectB, ignore);
    return result;
}

bool CPhysicsWorld::IsLOS(const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* objectA,
                          CBaseObject* objectB)
{
    LOSData result;
    return TestLOS(result, from, to, flags, objectA, objectB).Type == 0;
}

bool CPhysicsWorld::TestCapsule(const CVector3& position, float radius, float height, float extra,
                                int32_t mask, int32_t flags, CCollisionQuery& query)
{
    query.capsuleExtra = extra;
    return m_capsuleProvider && m_capsuleProvider(position, radius, height, mask, flags, query);
}

bool CPhysicsWorld::TestFreeWay(const CVector3& from, const CVector3& to, float radius, float height,
                                const CCollisionQuery& query)
{
    return m_freeWayProvider && m_freeWayProvider(from, to, radius, height, query);
}

bool CPhysicsWorld::TestPointBlocked(const CVector3& point, CBaseObject* ignored, int32_t mask)
{
    return m_pointBlockedProvider && m_pointBlockedProvider(point, ignored, mask);
}

bool CPhysicsWorld::TestLineBlocked(const LOSData& line)
{
    return m_lineBlockedProvider && m_lineBlockedProvider(line);
}

void CPhysicsWorld::Step()
{
    StepTo(gGlobalTimer.GetGameTime());
}

float CPhysicsWorld::GetTimeStep()
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    return globals ? globals->Time_Step : kDefaultTimeStep;
}

float CPhysicsWorld::GetMinTimeStep()
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    return globals ? globals->Min_Time_Step : kDefaultMinTimeStep;
}

double CPhysicsWorld::DueStep(const CGameTime& from, const CGameTime& now, float timeStep)
{
    const double due = now.TimeDifference(from);
    return due >= timeStep ? static_cast<double>(timeStep) : due;
}

void CPhysicsWorld::StepTo(const CGameTime& now)
{
    const float timeStep = GetTimeStep();
    const float minTimeStep = GetMinTimeStep();
    m_stepped = false;
    double dt = DueStep(m_lastStepTime, now, timeStep);
    if (dt < minTimeStep)
        return;
    for (;;)
    {
        ++m_stepNo;
        m_stepped = true;
        m_lastStepTime.SetTicks(m_lastStepTime.GetTicks() + CGameTime::TicksFromSeconds(dt));
        m_previousStepLength = m_lastStepLength;
        m_lastStepLength = static_cast<float>(dt);
        const double next = DueStep(m_lastStepTime, now, timeStep);
        const bool anotherStepFollows = next >= minTimeStep;

        if (m_hooks.controlledCharacter)
        {
            m_inCallback = true;
            m_hooks.controlledCharacter();
            m_inCallback = false;
        }
        if (m_hooks.characters)
            m_hooks.characters(anotherStepFollows);
        if (m_hooks.testBoxes)
            m_hooks.testBoxes();
        // Script calls made during the step run now, in the order they were made.
        gDeferredScriptCalls.Flush();

        if (!anotherStepFollows)
            break;
        dt = next;
    }
}

void CPhysicsWorld::ResetStepTime()
{
    ResetStepTime(gGlobalTimer.GetGameTime());
}

void CPhysicsWorld::UnloadUnusedAssetDefinitions()
{
    ConsolePrint(COLOR_RED, "UnloadUnusedAssetDefinitions not implemented yet");
}

void CPhysicsWorld::Reset()
{
    *this = CPhysicsWorld();
}
