// SkiReplay: records a jump frame by frame while it is simulated (the jumper's position,
// velocity and rotation with a few script values, the animations started on the jumper and
// the weight changes), keeps the last 120 seconds, writes and reads replay files and plays
// the recording back forward and backward onto the jumper.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "scene/ObjectLink.h"

#include <cstdint>
#include <string>
#include <vector>

class CSkiJumperData;
class SkiDataContainer;

// What a replay reads from and moves on its jumper: the jumper data's position and
// velocity, and the jumper object's placement and its animations on one node. The jumper
// data supplies one of its own (SkiReplay::JumperOf); tests supply a recording fake.
class SkiReplayJumper
{
public:
    virtual ~SkiReplayJumper() = default;
    virtual CVector3 GetPosition() const = 0;
    virtual void SetPosition(const CVector3& position) = 0;
    virtual CVector3 GetVelocity() const = 0;
    virtual void SetVelocity(const CVector3& velocity) = 0;
    // Without an object nothing is recorded and playback moves nothing.
    virtual bool HasObject() const = 0;
    virtual CVector3 GetObjectRotation() const = 0;
    virtual void SetObjectPosition(const CVector3& position) = 0;
    virtual void SetObjectRotation(const CVector3& rotation) = 0;
    virtual void RemoveAllAnimations(const char* node) = 0;
    virtual void StartAnimation(const char* animation, const char* node, const CGameTime& startTime,
                                int32_t flags, float value, float a, float b, float c, float d, float e) = 0;
    virtual void ChangeAnimationWeight(const char* animation, const char* node, float weight,
                                       float fadeTime) = 0;
};

struct ReplayAnimWeight
{
    std::string name;
    float weight = 0.0f;
};

struct ReplayAnim
{
    std::string name;
    float time = 0.0f;
    int32_t flags = 0;
    float value = 1.0f;
};

struct ReplayFrame
{
    CVector3 position{0.0f, 0.0f, 0.0f};
    CVector3 velocity{0.0f, 0.0f, 0.0f};
    CVector3 rotation{0.0f, 0.0f, 0.0f};
    float time = 0.0f;
    int8_t state = 0;
    int16_t valueA = 0;
    int16_t valueB = 0;
    int32_t event = 0;
    std::vector<ReplayAnimWeight> weights;
};

// The state, A and B that SetSimulationFrame answers.
struct ReplayFrameValues
{
    int32_t state = 0;
    int32_t valueA = 0;
    int32_t valueB = 0;
};

class SkiReplay
{
public:
    // Bytes of one frame record and of the count in front of them.
    static constexpr size_t kFrameRecordSize = 64;
    static constexpr size_t kHeaderSize = 4;
    // The recording keeps this many seconds; marks this far before the first frame go.
    static constexpr float kKeptSeconds = 120.0f;
    static constexpr float kMarkLeadSeconds = 10.0f;

    // The jumper view of a jumper data: unset, the view over the jumper's own state and mesh
    // object; tests install a recording fake.
    using JumperHook = SkiReplayJumper* (*)(CSkiJumperData* jumperData);
    static void SetJumperHook(JumperHook hook);
    static SkiReplayJumper* JumperOf(CSkiJumperData* jumperData);

    SkiReplay(SkiReplayJumper* jumper, SkiDataContainer* container);
    // Over the jumper data's view (JumperOf). The replay holds the jumper data and the
    // container through self-clearing links: once the jumper data is gone the replay
    // records and moves nothing and ReplayStep answers false, once the container is gone
    // SaveReplay answers false (each logged once).
    SkiReplay(CSkiJumperData* jumperData, SkiDataContainer* container);
    SkiReplay(const SkiReplay& other);
    SkiReplay& operator=(const SkiReplay& other);
    ~SkiReplay();

    void SetDataSource(SkiReplayJumper* jumper, SkiDataContainer* container);
    void SetDataSource(CSkiJumperData* jumperData, SkiDataContainer* container);

    // Recording.
    bool AllocateReplayMemory(float duration, float frameStep);
    void AddNewReplayFrame(float time, int32_t state, int32_t valueA, int32_t valueB);
    void AddNewReplayAnim(float time, const char* name, int32_t flags, float value = 1.0f);
    void AddNewAnimWeight(const char* name, float weight);
    void AddNewEvent(int32_t event);
    void SetBelkaExitTime(float time) { m_belkaExitTime = time; }
    void SetTakeOffTime(float time) { m_takeOffTime = time; }

    // Files: a name below the file system's base folder.
    bool SaveReplay(const char* fileName);
    bool LoadReplay(const char* fileName);
    // The file image of the frames, and its reading: false (nothing changed) for bytes that
    // are not a whole replay.
    std::string SerializeFrames() const;
    bool ParseFrames(const std::string& bytes, std::vector<ReplayFrame>& frames) const;

    // Rewinding and playing.
    void SetReplayTime(float time);
    void SetReplayTimeBelkaExit(float lead = 1.0f);
    void SetReplayTimeTakeOff(float lead);
    void SetReplayTimeZero();
    ReplayFrameValues SetSimulationFrame(float time);
    bool ReplayStep(bool forward = true, float time = -1.0f, float factor = 1.0f);

    // The current frame's values; 0 and (0, 0, 0) without one.
    int32_t GetCurrentEvent() const;
    CVector3 GetCurrentFramePosition() const;
    CVector3 GetCurrentFrameRotation() const;
    float GetReplayAttenuation(float, float) const { return 0.5f; }

    // The frame for a time: the last one strictly before it (bisection over all frames but
    // the last, as the hill profile searches its segments), else 0.
    int32_t FindFrame(float time) const;

    static int32_t GetCurrentFrameIndex() { return s_currentFrame; }
    static void SetCurrentFrameIndex(int32_t index) { s_currentFrame = index; }

    float GetFrameStep() const { return m_frameStep; }
    float GetBelkaExitTime() const { return m_belkaExitTime; }
    float GetTakeOffTime() const { return m_takeOffTime; }
    const CGameTime& GetReplayStartTime() const { return m_replayStartTime; }
    const std::vector<ReplayFrame>& GetFrames() const { return m_frames; }
    const std::vector<ReplayAnim>& GetAnimMarks() const { return m_anims; }
    const std::vector<ReplayAnimWeight>& GetPendingWeights() const { return m_pendingWeights; }
    size_t GetReservedFrames() const { return m_frames.capacity(); }
    // Null once the jumper data the replay was made over is gone.
    SkiReplayJumper* GetJumper() const { return Jumper(); }

private:
    static CGameTime Now();
    // The game time `seconds` before now.
    static CGameTime SecondsAgo(float seconds);
    const ReplayFrame* CurrentFrame() const;
    // The jumper to read and move, null once its jumper data is gone.
    SkiReplayJumper* Jumper() const;
    SkiDataContainer* Container() const;
    bool HasObject() const
    {
        const SkiReplayJumper* jumper = Jumper();
        return jumper != nullptr && jumper->HasObject();
    }

    float m_frameStep = 0.02f;
    float m_belkaExitTime = 0.0f;
    float m_takeOffTime = 0.0f;
    CGameTime m_replayStartTime;
    std::vector<ReplayAnimWeight> m_pendingWeights;
    std::vector<ReplayFrame> m_frames;
    std::vector<ReplayAnim> m_anims;
    TLinkPointer<SkiDataContainer> m_container;
    bool m_hasContainer = false;
    TLinkPointer<CSkiJumperData> m_jumperData;
    bool m_overJumperData = false;
    SkiReplayJumper* m_jumper = nullptr;
    // The loss of the jumper data or the container was logged.
    mutable bool m_lossLogged = false;

    // One index for every replay: the scripts step one replay at a time.
    static int32_t s_currentFrame;
};
