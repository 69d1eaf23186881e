// CPhysicsWorld (gPhysicsWorld): the physics world. So far only the flag that tells
// script callers a physics step's callbacks are running.
#pragma once

#include <cstdint>

class CPhysicsWorld
{
public:
    // True only while the physics-step callbacks run; script calls made then wait in
    // gDeferredScriptCalls until the step has finished.
    bool IsInCallback() const { return m_inCallback; }
    void SetInCallback(bool inCallback) { m_inCallback = inCallback; }

    // The step counter; a new game or a loaded scene starts stepping from time 0 again.
    int32_t GetStepNo() const { return m_stepNo; }
    void ResetStepTime()
    {
        m_stepNo = 0;
        m_stepTime = 0.0;
    }
    double GetStepTime() const { return m_stepTime; }

private:
    bool m_inCallback = false;
    int32_t m_stepNo = 0;
    double m_stepTime = 0.0;
};

extern CPhysicsWorld gPhysicsWorld;
