// CPhysicsWorld (gPhysicsWorld): the single gateway for line-of-sight queries and the
// driver of the physics step. The world holds no geometry: every line is clear unless a
// line-of-sight provider was installed (tools and tests do that), and nothing in the game
// drives the step, so the step counter and step lengths stay at zero.
#pragma once

#include "core/GameTime.h"

#include <cstdint>
#include <functional>

class CBaseObject;
class CCollisionQuery;
class CVector3;
struct LOSData;
template <typename T> class CDynArray;

class CPhysicsWorld
{
public:
    // Answers one line of sight into `result`; the default world answers the empty result.
    using LOSProvider =
        std::function<void(LOSData& result, const CVector3& from, const CVector3& to, int32_t flags,
                           CBaseObject* objectA, CBaseObject* objectB, const CDynArray<void*>* ignore)>;

    // The work each step does besides advancing the clock. A missing hook is skipped.
    struct StepHooks
    {
        // The controlled character's step; script calls it makes wait until the step ends.
        std::function<void()> controlledCharacter;
        // The characters' post-step work; the argument tells whether another step follows.
        std::function<void(bool anotherStepFollows)> characters;
        // The test boxes' occupant pass (exit events, then enter events).
        std::function<void()> testBoxes;
    };

    // Fills `result` with the answer for the line from `from` to `to` and returns it.
    // `flags`, the two end objects and the ignore list go to the provider; without one the
    // answer is the empty result: Type 0, Material -1, no target, no smoke, no glass.
    LOSData& TestLOS(LOSData& result, const CVector3& from, const CVector3& to, int32_t flags,
                     CBaseObject* objectA, CBaseObject* objectB, const CDynArray<void*>* ignore = nullptr);
    // True when nothing stops the line.
    bool IsLOS(const CVector3& from, const CVector3& to, int32_t flags = 0, CBaseObject* objectA = nullptr,
               CBaseObject* objectB = nullptr);

    // Installs (or, with an empty function, removes) the line-of-sight provider.
    void SetLOSProvider(LOSProvider provider) { m_losProvider = std::move(provider); }
    bool HasLOSProvider() const { return static_cast<bool>(m_losProvider); }

    // The volume queries answer through providers installed the same way (tools and tests);
    // without one each gives the answer of a world that holds no geometry.
    // Whether a capsule at the point touches anything (filling the query; the capsule's extra
    // value is the query's capsuleExtra); default false.
    using CapsuleProvider = std::function<bool(const CVector3& position, float radius, float height,
                                               int32_t mask, int32_t flags, CCollisionQuery& query)>;
    // Whether a capsule swept from `from` to `to` stays free of everything but the query's
    // ignored objects; default false: no way is known to be free.
    using FreeWayProvider = std::function<bool(const CVector3& from, const CVector3& to, float radius,
                                               float height, const CCollisionQuery& query)>;
    // Whether something of the free-space map stands at the point (the object ignored; the
    // mask or radius the caller gives); default false.
    using PointBlockedProvider =
        std::function<bool(const CVector3& point, CBaseObject* ignored, int32_t mask)>;
    // Whether the free-space map blocks the line a line-of-sight answer describes; default
    // false.
    using LineBlockedProvider = std::function<bool(const LOSData& line)>;
    void SetCapsuleProvider(CapsuleProvider provider) { m_capsuleProvider = std::move(provider); }
    void SetFreeWayProvider(FreeWayProvider provider) { m_freeWayProvider = std::move(provider); }
    void SetPointBlockedProvider(PointBlockedProvider provider)
    {
        m_pointBlockedProvider = std::move(provider);
    }
    void SetLineBlockedProvider(LineBlockedProvider provider) { m_lineBlockedProvider = std::move(provider); }
    // The answers, from the provider when one is installed.
    bool TestFreeWay(const CVector3& from, const CVector3& to, float radius, float height,
                     const CCollisionQuery& query);
    bool TestPointBlocked(const CVector3& point, CBaseObject* ignored, int32_t mask);
    bool TestLineBlocked(const LOSData& line);

    // Takes the steps due up to the current game time (see StepTo).
    void Step();
    // Takes steps up to `now`: each as long as the time left, capped at the Globals group's
    // Time_Step; time shorter than its Min_Time_Step waits for a later call. After each step
    // the script calls queued during it run in order.
    void StepTo(const CGameTime& now);
    // The longest step and the least time worth a step, in seconds: the Globals group's
    // values, or their defaults while no group is loaded.
    static float GetTimeStep();
    static float GetMinTimeStep();
    void SetStepHooks(StepHooks hooks) { m_hooks = std::move(hooks); }

    // Re-bases the step clock on the current game time, so that a step after a game start
    // or a load does not catch up the time spent loading.
    void ResetStepTime();
    void ResetStepTime(const CGameTime& now) { m_lastStepTime = now; }

    // Scene hooks of the object manager; the world keeps nothing per scene.
    void InitScene() {}
    void ReleaseScene() {}
    // Logs that asset definitions cannot be unloaded.
    void UnloadUnusedAssetDefinitions();

    // True only while the controlled character's step hook runs; script calls made then
    // wait in gDeferredScriptCalls until the step has finished.
    bool IsInCallback() const { return m_inCallback; }
    void SetInCallback(bool inCallback) { m_inCallback = inCallback; }

    // Whether the last Step call took a step; the number of steps since start; the last
    // two step lengths in seconds.
    bool HasStepped() const { return m_stepped; }
    int32_t GetStepNo() const { return m_stepNo; }
    const CGameTime& GetLastStepTime() const { return m_lastStepTime; }
    float GetLastStepLength() const { return m_lastStepLength; }
    float GetPreviousStepLength() const { return m_previousStepLength; }

    // Back to the state at program start (hooks and provider included).
    void Reset();

    // --- Collision queries: whether a capsule touches anything, filling the query. Without
    // a capsule provider the world holds no geometry: nothing is in contact and the query
    // stays as it was but for the extra value, which the query carries to the provider.
    bool TestCapsule(const CVector3& position, float radius, float height, float extra, int32_t mask,
                     int32_t flags, CCollisionQuery& query);
    // The same with the extra value 0.
    bool TestCapsule(const CVector3& position, float radius, float height, int32_t mask, int32_t flags,
                     CCollisionQuery& query)
    {
        return TestCapsule(position, radius, height, 0.0f, mask, flags, query);
    }
    // --- end Collision queries

private:
    // Seconds from the last step time to `now`, capped at the maximum step length.
    static double DueStep(const CGameTime& from, const CGameTime& now, float timeStep);

    bool m_inCallback = false;
    bool m_stepped = false;
    int32_t m_stepNo = 0;
    CGameTime m_lastStepTime;
    float m_previousStepLength = 0.0f;
    float m_lastStepLength = 0.0f;
    LOSProvider m_losProvider;
    CapsuleProvider m_capsuleProvider;
    FreeWayProvider m_freeWayProvider;
    PointBlockedProvider m_pointBlockedProvider;
    LineBlockedProvider m_lineBlockedProvider;
    StepHooks m_hooks;
};

extern CPhysicsWorld gPhysicsWorld;
