// A player character with the controllers a test gives it (sorted by id), the animation
// kinds it is asked to play recorded with the lengths the test sets, the script events it
// receives noted as "name:argument", a game whose input lock is recorded, and a ladder
// object with marker nodes placed by the test.
#pragma once

#include "ControllerChunks.h"

#include "script/ScriptHostFixture.h"

#include "../characters/CharacterGameHost.h"
#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshObject.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/FrameClock.h"
#include "tests/files/ChunkBytes.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace specialmovementfixture
{
// Stands in for the player without playing anything: the two overridden methods write down what a
// controller asked for and do not call the base class.
class Character : public CBaseCharacterObject
{
public:
    // The character's list owns the new controller, and the returned pointer stays valid while it
    // is in the list; sorting moves the owning pointers, not the controllers themselves.
    template <typename Kind> Kind* Add()
    {
        auto made = std::make_unique<Kind>(this);
        Kind* kind = made.get();
        MovementControllers.push_back(std::move(made));
        std::sort(MovementControllers.begin(), MovementControllers.end(),
                  [](const auto& a, const auto& b) { return a->id < b->id; });
        return kind;
    }
    float PlayAnimationKind(int32_t mask, int32_t kind, uint32_t flags, int32_t, int32_t, const CGameTime*,
                            float, float, float, float) override
    {
        // Each request is kept in order, repeats included; the blend and time arguments are not
        // recorded.
        played.push_back({mask, kind, flags});
        const auto length = lengths.find(kind);
        // The caller takes this as the animation's length in seconds; a kind without an entry
        // lasts 1 s.
        return length != lengths.end() ? length->second : 1.0f;
    }
    void SetTargettingMode(const char* animationName, float blend) override
    {
        // The blend is cut to four characters: 0.3 becomes "0.300000" and is noted as "0.30".
        aiming.push_back(std::string(animationName) + "/" + std::to_string(blend).substr(0, 4));
    }
    // Placed at the point, facing the yaw (degrees).
    void Place(const CVector3& at, float yawDegrees)
    {
        // Row 2 becomes (sin, 0, cos): +z at 0 degrees and +x at 90 degrees.
        const float a = yawDegrees * kPi / 180.0f;
        Matrix m = Matrix::IDENTITY;
        m.m[0][0] = std::cos(a);
        m.m[0][2] = -std::sin(a);
        m.m[2][0] = std::sin(a);
        m.m[2][2] = std::cos(a);
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
        // Both matrices are set alike, so a controller reads the same place from either.
        renderMatrix = m;
        locationMatrix = m;
    }
    std::vector<int32_t> PlayedKinds() const
    {
        std::vector<int32_t> kinds;
        for (const Played& p : played)
            kinds.push_back(p.kind);
        return kinds;
    }

    struct Played
    {
        int32_t mask;
        int32_t kind;
        uint32_t flags;
    };
    std::vector<Played> played;
    // Maps an animation kind to its length; a test fills it before the controller asks for that
    // kind.
    std::map<int32_t, float> lengths;
    std::vector<std::string> aiming;
};

// Records the player control's input lock.
class LockRecordingHost : public CharacterGameHost
{
public:
    void SetPlayerInputLocked(bool locked) const override
    {
        // The method is const in the base class, which is why both members are mutable. The list
        // keeps each call, repeats included, while the flag holds the latest state.
        locks.push_back(locked);
        inputLocked = locked;
    }
    mutable std::vector<bool> locks;
    mutable bool inputLocked = false;
};

// The payload of the first chunk with the tag, empty when there is none, and the values in it.
inline std::vector<uint8_t> ChunkPayload(const std::vector<uint8_t>& bytes, const char* tag)
{
    return chunkbytes::Payload(bytes, tag);
}
using chunkbytes::LeFloat;
using chunkbytes::LeInt;
using chunkbytes::LeTicks;
} // namespace specialmovementfixture

// Gives movement tests a fixed clock, a script state that notes events as text and a player at the
// origin. A test moves the time with SetNow, drives the controller and reads the notes with
// Events. The global timer, the frame length and the physics state are shared with other tests, so
// TearDown has to put them back.
class SpecialMovementFixture : public ScriptHostFixture
{
protected:
    using Character = specialmovementfixture::Character;

    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        // The old values are read before the pause and the start time of 10 s overwrite them.
        m_savedPause = gGlobalTimer.GetPauseState();
        m_savedTime = gGlobalTimer.GetGameTime();
        m_savedFrameSeconds = gFrameClock.CurrentFrameElapsedTime;
        gGlobalTimer.SetPauseState(1);
        SetNow(10.0);
        // Every event the controllers raise is noted as "name:argument".
        Run("events = '' "
            "local function note(name) return function(self, a) events = events .. name .. ':' .. "
            "tostring(a) .. ' ' end end "
            "for _, n in ipairs({'RequestCamera', 'ChangeMovementController', 'OnPlayerAction', "
            "'BlockInventory', 'UnBlockInventory', 'StopIdleTargeting', 'OnStartLadderController', "
            "'OnLadderStepIn', 'HideWeapon', 'OnStartRoll', 'Arrived'}) do "
            "CBaseObject[n] = note(n) end "
            "function CBaseObject:RequestLaddersInfo(who) events = events .. 'RequestLaddersInfo:' .. "
            "tostring(who == nil and 'nil' or 'owner') .. ' ' end");
        // The id by which saved links can name the player.
        character.SetID(7);
        std::snprintf(character.Name, sizeof(character.Name), "%s", "Player");
        character.Place(CVector3(0.0f, 0.0f, 0.0f), 0.0f);
    }

    void TearDown() override
    {
        // The globals are put back while the script host is still up; the base class is taken down
        // last.
        gPhysicsWorld.Reset();
        gMovementPhysicsState.pipeJumpRequest = 0;
        gFrameClock.CurrentFrameElapsedTime = m_savedFrameSeconds;
        gGlobalTimer.SetGameTime(m_savedTime);
        gGlobalTimer.SetPauseState(m_savedPause);
        ScriptHostFixture::TearDown();
    }

    static void SetNow(double seconds) { gGlobalTimer.SetGameTime(CGameTime(seconds), false); }
    static CGameTime Now() { return gGlobalTimer.GetGameTime(); }

    std::string Events()
    {
        // The text is copied and emptied in one script call, so a second call without new events
        // gives an empty string.
        Run("e = events events = ''");
        return GlobalText("e");
    }

    // A ladder mesh object under the scene root with markers at the given world points
    // (index 9..12), each facing `facingYaw` degrees; a marker not given is absent.
    std::unique_ptr<CMeshObject> MakeLadder(int32_t id, const std::map<int32_t, CVector3>& markers,
                                            float facingYaw = 180.0f)
    {
        // The caller owns the ladder; the root merely links to it, so the returned pointer has to
        // be kept for as long as the scene is used.
        auto ladder = std::make_unique<CMeshObject>();
        ladder->SetID(id);
        std::snprintf(ladder->Name, sizeof(ladder->Name), "Ladder%d", id);
        ladder->belongsTo = &root;
        // Appended by hand as the last child: the old last child, or the root's first link when
        // there was none, must point to it before objlast moves on.
        ladder->prev = root.objlast;
        if (root.objlast)
            root.objlast->next = ladder.get();
        else
            root.objfirst = ladder.get();
        root.objlast = ladder.get();
        ladder->renderMatrix = Matrix::IDENTITY;
        ladder->locationMatrix = Matrix::IDENTITY;
        // Room for the four markers 9 to 12, stored at 0 to 3. An index outside that range would
        // write beyond the block.
        ladder->mountBlock = std::make_unique<Matrix[]>(4);
        const float a = facingYaw * kPi / 180.0f;
        for (const auto& [index, point] : markers)
        {
            Matrix& marker = ladder->mountBlock[size_t(index - 9)];
            marker = Matrix::IDENTITY;
            marker.m[0][0] = std::cos(a);
            marker.m[0][2] = -std::sin(a);
            marker.m[2][0] = std::sin(a);
            marker.m[2][2] = std::cos(a);
            marker.m[3][0] = point.x;
            marker.m[3][1] = point.y;
            marker.m[3][2] = point.z;
            // Points into the ladder's own block, so it is valid as long as the ladder is. An
            // index that is not given gets no pointer, which is how a marker is absent.
            ladder->mountPoints[index] = &marker;
        }
        return ladder;
    }

    static std::vector<uint8_t> Save(CMovementController& controller)
    {
        return SaveControllerChunks(controller);
    }
    static void Load(CMovementController& controller, std::vector<uint8_t>& bytes)
    {
        LoadControllerChunks(controller, bytes);
    }

    // Part of the fixture, so the recorded locks start empty in each test.
    specialmovementfixture::LockRecordingHost game;
    Character character;
    int m_savedPause = 0;
    CGameTime m_savedTime;
    float m_savedFrameSeconds = 0.0f;
};
