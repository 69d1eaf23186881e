// IPlayerInputHost: what the player's weapon actions and movement kinds ask of the player's
// input: whether a weapon key is held, and the lock a walk that scripts lead puts on the
// movement and camera input. The game installs it at start-up; without a game no key is
// down and nothing locks.
#pragma once

#include <cstdint>

// The keys the player's weapon actions hold (IsWeaponKeyDown): the primary and secondary
// fire keys and the throw key.
constexpr int32_t WEAPON_KEY_PRIMARY_FIRE = 0;
constexpr int32_t WEAPON_KEY_SECONDARY_FIRE = 1;
constexpr int32_t WEAPON_KEY_THROW = 2;
// The game keys the special movement kinds hold: the second action key (telekinesis) and
// the key that drains life while held.
constexpr int32_t WEAPON_KEY_SECOND_ACTION = 3;
constexpr int32_t WEAPON_KEY_TAKE_HEALTH = 4;

class IPlayerInputHost
{
public:
    virtual ~IPlayerInputHost() = default;
    // Whether the weapon key (WEAPON_KEY_*) is down now.
    virtual bool IsWeaponKeyDown(int32_t key) const
    {
        (void)key;
        return false;
    }
    // Locks (true) or unlocks the player control's movement and camera input.
    virtual void SetPlayerInputLocked(bool locked) const { (void)locked; }
};

// The host the actors ask; null uninstalls it. Not owned.
void SetPlayerInputHost(const IPlayerInputHost* host);
const IPlayerInputHost* GetPlayerInputHost();

// The host's answers, with those of a missing game when none is installed.
namespace playerinput
{
inline bool IsWeaponKeyDown(int32_t key)
{
    const IPlayerInputHost* host = GetPlayerInputHost();
    return host != nullptr && host->IsWeaponKeyDown(key);
}

inline void SetPlayerInputLocked(bool locked)
{
    if (const IPlayerInputHost* host = GetPlayerInputHost())
        host->SetPlayerInputLocked(locked);
}
} // namespace playerinput
