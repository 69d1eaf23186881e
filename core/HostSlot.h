// THostSlot<Host>: where a lower layer keeps the host an upper layer installs at start-up.
// Install and Get are atomic, because threads below the game (the sound thread, the
// renderer's workers) may ask while start-up or shutdown installs or clears the host; the
// host itself is not owned and must outlive its installation.
#pragma once

#include <atomic>

template <class Host> class THostSlot
{
public:
    // Null uninstalls.
    void Install(const Host* host) { m_host.store(host); }
    const Host* Get() const { return m_host.load(); }

private:
    std::atomic<const Host*> m_host{nullptr};
};
