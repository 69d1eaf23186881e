// CPhysicsWorld (gPhysicsWorld): the physics world. So far only the flag that tells
// script callers a physics step's callbacks are running.
#pragma once

class CPhysicsWorld
{
public:
    // True only while the physics-step callbacks run; script calls made then wait in
    // gDeferredScriptCalls until the step has finished.
    bool IsInCallback() const { return m_inCallback; }
    void SetInCallback(bool inCallback) { m_inCallback = inCallback; }

private:
    bool m_inCallback = false;
};

extern CPhysicsWorld gPhysicsWorld;
