// CControlPath: a queue of timed moves of one CVector3 value. The player control feeds it
// base-point moves (AddControlPathNode) and reads the value every frame; the head node
// moves linearly from the value it found to its target and is removed when it ends.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class ChunkSaver;
enum class StoredChunkResult;

struct CControlPathNode
{
    enum Kind : int32_t
    {
        MOVE_TO_POINT = 1, // towards the fixed target
        FOLLOW_PLAYER = 2, // towards the player character's camera target point
    };
    int32_t kind = MOVE_TO_POINT;
    uint8_t started = 0;
    CGameTime startTime;
    CVector3 target{0.0f, 0.0f, 0.0f};
    CVector3 startValue{0.0f, 0.0f, 0.0f};
    float duration = 0.0f;
};

class CControlPath
{
public:
    // Where a follow node heads for: the player character's camera target point, or
    // false when there is no player character (the node then heads for (0, 0, 0)).
    using FollowPointSource = bool (*)(CVector3& point);

    // Appends a move to `target` over `duration` seconds; answers the new node count.
    int32_t AddMove(float duration, const CVector3& target);
    // Appends a move to the player character over `duration` seconds; the new node count.
    int32_t AddFollow(float duration);
    // Advances the head node to the game's current frame time and gives the value.
    void Update(CVector3& out);
    // The same at a given time.
    void Update(const CGameTime& now, CVector3& out);
    bool IsBusy() const { return !m_nodes.empty(); }
    // Deletes every node; the current value stays.
    void Clear();

    int32_t GetNodeCount() const { return static_cast<int32_t>(m_nodes.size()); }
    const CVector3& GetValue() const { return m_value; }
    void SetValue(const CVector3& value) { m_value = value; }
    void SetFollowPointSource(FollowPointSource source) { m_followSource = source; }

    // "$blk", 16 bytes: the further 32-bit field, then the value's three floats. The
    // nodes are not saved. A chunk of another size is logged and changes nothing.
    void Save(ChunkSaver& saver) const;
    StoredChunkResult Load(ChunkSaver& saver);

    // Kept and saved; nothing here writes it.
    int32_t Extra = 0;

private:
    CVector3 NodeTarget(const CControlPathNode& node) const;

    CVector3 m_value{0.0f, 0.0f, 0.0f};
    std::vector<std::unique_ptr<CControlPathNode>> m_nodes;
    FollowPointSource m_followSource = nullptr;
};
