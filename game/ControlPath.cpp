/*
 * Moves one vector value along a queue of timed nodes, each heading for a fixed point or for a
 * point asked from a callback. The Add methods append at the back, while Update works on the front
 * node alone: it records the start, blends towards the target and drops the node once its time has
 * passed. The value outlives the nodes, so it stays where the last update left it when the queue
 * runs empty.
 */
#include "game/ControlPath.h"

#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "game/CameraSettings.h"
#include "game/Game.h"
#include "scene/FrameClock.h"

#include <algorithm>
#include <bit>
#include <cmath>

int32_t CControlPath::AddMove(float duration, const CVector3& target)
{
    auto node = std::make_unique<CControlPathNode>();
    node->kind = CControlPathNode::MOVE_TO_POINT;
    node->target = target;
    node->duration = duration;
    m_nodes.push_back(std::move(node));
    return GetNodeCount();
}

int32_t CControlPath::AddFollow(float duration)
{
    auto node = std::make_unique<CControlPathNode>();
    node->kind = CControlPathNode::FOLLOW_PLAYER;
    node->duration = duration;
    m_nodes.push_back(std::move(node));
    return GetNodeCount();
}

CVector3 CControlPath::NodeTarget(const CControlPathNode& node) const
{
    if (node.kind != CControlPathNode::FOLLOW_PLAYER)
        return node.target;
    CVector3 point(0.0f, 0.0f, 0.0f);
    if (m_followSource == nullptr || !m_followSource(point))
        return CVector3(0.0f, 0.0f, 0.0f);
    return point;
}

void CControlPath::Update(CVector3& out)
{
    Update(gFrameClock.CurrentFrameTime, out);
}

void CControlPath::Update(const CGameTime& now, CVector3& out)
{
    if (m_nodes.empty())
    {
        out = m_value;
        return;
    }
    CControlPathNode& node = *m_nodes.front();
    // The start is taken when the node is first updated at the front, not when it was added, so
    // time spent waiting in the queue does not count.
    if (!node.started)
    {
        node.started = 1;
        node.startTime = now;
        node.startValue = m_value;
    }
    // Asked again on each update, so a follow move bends towards a point that is itself still
    // moving.
    const CVector3 target = NodeTarget(node);
    CVector3 value;
    bool ended = false;
    if (node.duration <= 1e-6f)
    {
        // A node without duration holds its target (and the queue) until cleared.
        value = target;
    }
    else
    {
        // Whole counter ticks per second of duration, so the move runs on the same clock
        // as the game time and ends on the first frame past its duration.
        const double elapsedTicks = static_cast<double>((now - node.startTime).GetTicks());
        // With a counter of 1000 ticks per second and a duration of 2, 500 elapsed ticks give
        // trunc(250) / 1000 = 0.25. A result of exactly 1.0 still keeps the node.
        double t = std::trunc(elapsedTicks / static_cast<double>(node.duration)) / gCounterFrequency;
        if (t > 1.0)
        {
            ended = true;
            node.started = 0;
        }
        t = std::clamp(t, 0.0, 1.0);
        const float f = static_cast<float>(t);
        value = CVector3(target.x * f + node.startValue.x * (1.0f - f),
                         target.y * f + node.startValue.y * (1.0f - f),
                         target.z * f + node.startValue.z * (1.0f - f));
    }
    m_value = value;
    // Erasing destroys the object that node refers to, so nothing may read it after this. Time
    // past the end is not carried over: the next node starts its clock at the next Update.
    if (ended)
        m_nodes.erase(m_nodes.begin());
    out = m_value;
}

void CControlPath::Clear()
{
    m_nodes.clear();
    m_nodes.shrink_to_fit();
}

void CControlPath::Save(ChunkSaver& saver) const
{
    uint8_t bytes[16];
    PutLe32(bytes, static_cast<uint32_t>(Extra));
    PutLeVector3(bytes + 4, m_value);
    saver.Process(ChunkSaver::OP_WHOLE, "$blk", static_cast<int32_t>(sizeof(bytes)), bytes);
}

StoredChunkResult CControlPath::Load(ChunkSaver& saver)
{
    uint8_t bytes[16];
    const StoredChunkResult result =
        ReadFixedSizeChunk(saver, "$blk", bytes, static_cast<int32_t>(sizeof(bytes)));
    if (result == StoredChunkResult::Read)
    {
        Extra = static_cast<int32_t>(GetLe32(bytes));
        m_value = GetLeVector3(bytes + 4);
    }
    return result;
}
