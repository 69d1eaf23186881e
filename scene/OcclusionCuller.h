// COcclusionCuller: the per-frame occlusion records of lens flares, owned by the object
// manager. Each tracked object gets a ring of three queries from gOcclusionQueries; a
// measurement is read two frames after it was issued and the flare is called back with the
// visible fraction. COcclusionClient is what a flare part offers the culler.
#pragma once

#include "core/Matrix.h"
#include "scene/ObjectLink.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBaseObject;
class COcclusionQuerySystem;

// What the culler captured of the frame when the scene's objects were drawn.
struct COcclusionFrame
{
    Matrix worldView;
    Matrix projection;
    // Transposed rotation, negated rotated translation.
    Matrix inverseWorldView;
    Matrix worldViewProjection;
    Matrix inverseWorldViewProjection;
    Matrix inverseProjection;
    int32_t viewportX = 0;
    int32_t viewportY = 0;
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
};

class COcclusionClient
{
public:
    virtual ~COcclusionClient() = default;
    // Side of the test square in pixels of a 1024 x 768 screen, for the software pool.
    virtual float GetSoftwareSampleSize() = 0;
    // The same for device queries.
    virtual float GetHardwareSampleSize() = 0;
    // Draws the flare; visibility runs 0..1.
    virtual void DrawVisible(const COcclusionFrame& frame, float screenX, float screenY,
                             float visibility) = 0;
};

struct COcclusionRecord
{
    uint32_t lastUsed = 0;
    uint32_t lastResult = 0;
    CObjectPointer object;
    COcclusionClient* client = nullptr;
    float screenX = 0.0f;
    float screenY = 0.0f;
    // 1 - the visible fraction.
    float latest = 1.0f;
    float previous = 1.0f;
    struct Query
    {
        int32_t index = -1;
        int32_t covered = 0;
    };
    Query queries[3];
    int32_t ringIndex = 0;
    int32_t issued = 0;
};

class COcclusionCuller
{
public:
    static constexpr int32_t kRecordCount = 8;

    // Eight free records with three queries each; none at all without a query system.
    COcclusionCuller();
    ~COcclusionCuller();
    COcclusionCuller(const COcclusionCuller&) = delete;
    COcclusionCuller& operator=(const COcclusionCuller&) = delete;

    static bool QueriesAvailable();
    // The record of a lens flare object drawn this frame; null when flares are switched
    // off, the object is no flare or every record is taken.
    COcclusionRecord* GetRecord(CBaseObject* object, COcclusionClient* client);
    // Begin game: every record free again, fully occluded.
    void ResetRecords();
    // Takes the game's frame number for the records of this frame.
    void BeginScenePass();
    // After the scene pass's objects are drawn: calls every visible flare back.
    void DrawVisible();
    // After the scene: retires unused records, reads finished queries, issues new ones.
    void UpdateQueries();

    // The game's frame number the records are stamped with, as read by BeginScenePass.
    int32_t frame = 0;

    int32_t GetActiveCount() const { return int32_t(m_active.size()); }
    int32_t GetFreeCount() const { return int32_t(m_free.size()); }
    const COcclusionRecord* GetActive(int32_t index) const { return m_active[size_t(index)]; }
    const COcclusionFrame& GetFrame() const { return m_frame; }

private:
    uint32_t FrameNumber() const { return uint32_t(frame); }
    void Retire(size_t activeIndex);

    // The pool the records' queries came from; they go back only while it still runs.
    COcclusionQuerySystem* m_system = nullptr;
    std::vector<std::unique_ptr<COcclusionRecord>> m_records;
    // Sorted by object address.
    std::vector<COcclusionRecord*> m_active;
    std::vector<COcclusionRecord*> m_free;
    COcclusionFrame m_frame;
};
