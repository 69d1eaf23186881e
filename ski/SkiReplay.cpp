// Recording, replay files and playback of SkiReplay.
#include "ski/SkiReplay.h"

#include "core/Console.h"
#include "files/InputFile.h"
#include "game/Game.h"
#include "mesh/MeshObject.h"
#include "scene/FrameClock.h"
#include "ski/SkiDataContainer.h"
#include "ski/SkiDataDetail.h"
#include "ski/SkiJumperData.h"
#include "ski/SkiPaths.h"

#include <cmath>
#include <memory>
#include <unordered_map>

using namespace skidata;

// Records a jumper's motion as timed frames, writes the frames to files and plays them back
// through the SkiReplayJumper interface. Animation starts are kept as a separate list of timed
// marks, while weight changes wait in a pending list until the next frame takes them. A rewind
// places the cursor s_currentFrame, and ReplayStep then applies one frame and moves it by one. The
// cursor is static, so all replays share it and a rewind of one moves it for the others. Files
// hold the frames without their weights, and no marks.
int32_t SkiReplay::s_currentFrame = 0;

namespace
{
// While set, JumperOf asks this hook instead of making a view; replays keep the jumper they
// already have.
SkiReplay::JumperHook gJumperHook = nullptr;
const char* const kRootNode = "root";

// The replay's view of a simulated jumper: its state and the mesh object it moves.
class CJumperDataReplayView : public SkiReplayJumper
{
public:
    explicit CJumperDataReplayView(CSkiJumperData& data) : m_data(data) {}

    CVector3 GetPosition() const override { return m_data.GetPosition(); }
    void SetPosition(const CVector3& position) override { m_data.SetPositionOutsideSimulation(position); }
    CVector3 GetVelocity() const override { return m_data.GetVelocity(); }
    void SetVelocity(const CVector3& velocity) override { m_data.SetVelocity(velocity); }
    bool HasObject() const override { return m_data.GetJumperPointer() != nullptr; }
    CVector3 GetObjectRotation() const override
    {
        // The mesh object is asked for on each call, not stored, so the view follows a jumper that
        // gains, changes or loses it. Without one the rotation reads as zero and the object calls
        // do nothing.
        const CMeshObject* object = m_data.GetJumperPointer();
        return object ? CVector3(object->GetRotationByReference()) : CVector3(0.0f, 0.0f, 0.0f);
    }
    void SetObjectPosition(const CVector3& position) override
    {
        if (CMeshObject* object = m_data.GetJumperPointer())
            object->SetPosition(position);
    }
    void SetObjectRotation(const CVector3& rotation) override
    {
        if (CMeshObject* object = m_data.GetJumperPointer())
            object->SetRotation(rotation);
    }
    void RemoveAllAnimations(const char* node) override
    {
        if (CMeshObject* object = m_data.GetJumperPointer())
            object->RemoveAllAnimations(node);
    }
    void StartAnimation(const char* animation, const char* node, const CGameTime& startTime, int32_t flags,
                        float value, float a, float b, float c, float d, float e) override
    {
        if (CMeshObject* object = m_data.GetJumperPointer())
            object->StartAnimation(animation, node, startTime, flags, value, a, b, c, d, e);
    }
    void ChangeAnimationWeight(const char* animation, const char* node, float weight, float fadeTime) override
    {
        if (CMeshObject* object = m_data.GetJumperPointer())
            object->ChangeAnimationWeight(animation, node, weight, fadeTime);
    }

private:
    CSkiJumperData& m_data;
};

// One view per jumper: a replay keeps the view it was given for as long as it lives, so
// views are never freed (each holds only a reference).
SkiReplayJumper* JumperDataView(CSkiJumperData* jumperData)
{
    static std::unordered_map<CSkiJumperData*, std::unique_ptr<CJumperDataReplayView>> views;
    std::unique_ptr<CJumperDataReplayView>& view = views[jumperData];
    // The lookup above has put an empty pointer in for a jumper not met before. Filling it here
    // makes later calls for the same address return the same view.
    if (!view)
        view = std::make_unique<CJumperDataReplayView>(*jumperData);
    return view.get();
}
} // namespace

void SkiReplay::SetJumperHook(JumperHook hook)
{
    gJumperHook = hook;
}

SkiReplayJumper* SkiReplay::JumperOf(CSkiJumperData* jumperData)
{
    // Null must stop here, since JumperDataView dereferences the pointer to bind the view's
    // reference.
    if (jumperData == nullptr)
        return nullptr;
    return gJumperHook != nullptr ? gJumperHook(jumperData) : JumperDataView(jumperData);
}

SkiReplay::SkiReplay(SkiReplayJumper* jumper, SkiDataContainer* container) : m_replayStartTime(Now())
{
    SetDataSource(jumper, container);
}

SkiReplay::SkiReplay(CSkiJumperData* jumperData, SkiDataContainer* container) : m_replayStartTime(Now())
{
    SetDataSource(jumperData, container);
}

SkiReplay::SkiReplay(const SkiReplay& other) = default;
SkiReplay& SkiReplay::operator=(const SkiReplay& other) = default;
SkiReplay::~SkiReplay() = default;

// The jumper given here is not watched for deletion, so it has to outlive its use by the replay.
// Clearing m_lossLogged lets a loss of the new source be logged again.
void SkiReplay::SetDataSource(SkiReplayJumper* jumper, SkiDataContainer* container)
{
    m_jumper = jumper;
    m_jumperData.Detach();
    m_overJumperData = false;
    m_container.Attach(container);
    m_hasContainer = container != nullptr;
    m_lossLogged = false;
}

void SkiReplay::SetDataSource(CSkiJumperData* jumperData, SkiDataContainer* container)
{
    // This has to come first: the other overload detaches m_jumperData and clears
    // m_overJumperData, which would undo the two lines below.
    SetDataSource(JumperOf(jumperData), container);
    m_jumperData.Attach(jumperData);
    m_overJumperData = jumperData != nullptr;
}

SkiReplayJumper* SkiReplay::Jumper() const
{
    // A replay set up with a bare SkiReplayJumper returns it as it is, possibly null. One set up
    // over jumper data returns the view only while that data exists, because the view refers to
    // it.
    if (!m_overJumperData || m_jumperData.Get() != nullptr)
        return m_jumper;
    // Logged once, as this runs for each recorded and played frame. Container() shares the flag,
    // so only the first loss of either kind is logged until SetDataSource is called.
    if (!m_lossLogged)
    {
        SkiLogError("SkiReplay: its jumper data was deleted; the replay records and plays nothing.");
        m_lossLogged = true;
    }
    return nullptr;
}

SkiDataContainer* SkiReplay::Container() const
{
    SkiDataContainer* container = m_container.Get();
    // m_hasContainer separates a container that has gone from one that was never given; the latter
    // is not logged.
    if (container == nullptr && m_hasContainer && !m_lossLogged)
    {
        SkiLogError("SkiReplay: its data container was deleted; replays are not listed.");
        m_lossLogged = true;
    }
    return container;
}

CGameTime SkiReplay::Now()
{
    return gFrameClock.CurrentFrameTime;
}

CGameTime SkiReplay::SecondsAgo(float seconds)
{
    // Ticks become seconds, are shifted and become ticks again: with 1000 ticks a second, a
    // present of 5000 and 2 seconds give 3000. Negative seconds give a time ahead of now.
    const double ticks =
        (static_cast<double>(Now().GetTicks()) / gCounterFrequency - seconds) * gCounterFrequency;
    // Written as a negation so that NaN is caught too. The bound lies below the int64_t limit of
    // about 9.22e18, so the cast that follows cannot overflow.
    if (!(std::fabs(ticks) < 9.0e18))
        return Now();
    return CGameTime::FromTicks(static_cast<int64_t>(std::trunc(ticks)));
}

// ---------------------------------------------------------------------------------------
// Recording

bool SkiReplay::AllocateReplayMemory(float duration, float frameStep)
{
    // The step is a divisor here and in AddNewReplayFrame, so it is checked before anything is
    // changed. The negated comparison also refuses NaN.
    if (!(frameStep > 0.0f) || !std::isfinite(frameStep))
    {
        SkiLogError("AllocateReplayMemory: the frame step %f is not above 0; the replay is kept.",
                    static_cast<double>(frameStep));
        return false;
    }
    m_frameStep = frameStep;
    m_belkaExitTime = 0.0f;
    m_takeOffTime = 0.0f;
    s_currentFrame = 0;
    m_replayStartTime = Now();
    m_frames.clear();
    m_anims.clear();
    m_pendingWeights.clear();
    // A longer reservation would never fill: the recording keeps the last 120 seconds.
    const double wanted = std::isfinite(duration) ? std::trunc(duration / frameStep) : 0.0;
    // One more than the frames kept, because AddNewReplayFrame adds a frame before it drops the
    // oldest. With a step of 0.5 this is 241, so a duration of 1000 seconds reserves 241 frames
    // and not 2000.
    const double most = std::trunc(kKeptSeconds / frameStep) + 1.0;
    const double frames = std::min(std::max(wanted, 0.0), most);
    std::vector<ReplayFrame> fresh;
    fresh.reserve(static_cast<size_t>(frames));
    // Swapping also gives up the old storage, which clear() alone would hold on to.
    m_frames.swap(fresh);
    return true;
}

// Belongs to the next frame recorded, so it has to be called before the AddNewReplayFrame it goes
// with.
void SkiReplay::AddNewAnimWeight(const char* name, float weight)
{
    m_pendingWeights.push_back({name ? name : "", weight});
}

// Marks must be added in rising time order: the playing and rewinding loops stop at the first mark
// that is too late, and trimming looks only at the front one. To be started by forward playing, a
// mark needs exactly the time of a frame.
void SkiReplay::AddNewReplayAnim(float time, const char* name, int32_t flags, float value)
{
    m_anims.push_back({name ? name : "", time, flags, value});
}

void SkiReplay::AddNewReplayFrame(float time, int32_t state, int32_t valueA, int32_t valueB)
{
    // Without a mesh object no frame is made, and the pending weights wait for the next one that
    // is.
    if (!HasObject())
        return;
    SkiReplayJumper* jumper = Jumper();
    ReplayFrame frame;
    frame.position = jumper->GetPosition();
    frame.velocity = jumper->GetVelocity();
    frame.rotation = jumper->GetObjectRotation();
    frame.time = time;
    // The state has to fit 8 bits and the two values 16 bits each, the widths they also have in
    // the file.
    frame.state = static_cast<int8_t>(state);
    frame.valueA = static_cast<int16_t>(valueA);
    frame.valueB = static_cast<int16_t>(valueB);
    frame.weights.swap(m_pendingWeights);
    m_frames.push_back(std::move(frame));
    m_pendingWeights.clear();
    // At most one frame is dropped for each one added, so the count levels off: with a step of 0.5
    // the 241st frame pushes out the first and 240 remain.
    if (static_cast<float>(m_frames.size()) > kKeptSeconds / m_frameStep)
    {
        m_frames.erase(m_frames.begin());
        // A mark outlives the frames of its time by kMarkLeadSeconds, so a rewind to the oldest
        // kept frames can still start an animation that began shortly before them.
        if (!m_anims.empty() && m_anims.front().time + kMarkLeadSeconds < m_frames.front().time)
            m_anims.erase(m_anims.begin());
    }
}

// The event goes to the newest frame. A second one before the next frame replaces it, and one sent
// before the first frame is dropped.
void SkiReplay::AddNewEvent(int32_t event)
{
    if (!m_frames.empty())
        m_frames.back().event = event;
}

// ---------------------------------------------------------------------------------------
// Files

std::string SkiReplay::SerializeFrames() const
{
    // The zero fill matters: bytes 41, 46 and 47 of a record are not written below, so equal
    // frames give equal files.
    std::string bytes(kHeaderSize + kFrameRecordSize * m_frames.size(), '\0');
    uint8_t* at = reinterpret_cast<uint8_t*>(bytes.data());
    PutLe32(at, static_cast<uint32_t>(m_frames.size()));
    at += kHeaderSize;
    for (const ReplayFrame& frame : m_frames)
    {
        const float floats[10] = {frame.position.x, frame.position.y, frame.position.z, frame.velocity.x,
                                  frame.velocity.y, frame.velocity.z, frame.rotation.x, frame.rotation.y,
                                  frame.rotation.z, frame.time};
        for (int i = 0; i < 10; ++i)
            PutLeFloat(at + 4 * i, floats[i]);
        at[40] = static_cast<uint8_t>(frame.state);
        PutLe16(at + 42, frame.valueA);
        PutLe16(at + 44, frame.valueB);
        PutLe32(at + 48, static_cast<uint32_t>(frame.event));
        at += kFrameRecordSize;
    }
    return bytes;
}

bool SkiReplay::ParseFrames(const std::string& bytes, std::vector<ReplayFrame>& frames) const
{
    if (bytes.size() < kHeaderSize)
        return false;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t count = static_cast<int32_t>(GetLe32(at));
    // Dividing the room avoids a product that could overflow, and a false count is refused before
    // it sizes the vector. With room for 10 records a count of 11 fails, while 9 passes and the
    // bytes after them are ignored.
    if (count < 0 || static_cast<size_t>(count) > (bytes.size() - kHeaderSize) / kFrameRecordSize)
        return false;
    at += kHeaderSize;
    std::vector<ReplayFrame> loaded(static_cast<size_t>(count));
    for (ReplayFrame& frame : loaded)
    {
        frame.position = CVector3(GetLeFloat(at), GetLeFloat(at + 4), GetLeFloat(at + 8));
        frame.velocity = CVector3(GetLeFloat(at + 12), GetLeFloat(at + 16), GetLeFloat(at + 20));
        frame.rotation = CVector3(GetLeFloat(at + 24), GetLeFloat(at + 28), GetLeFloat(at + 32));
        frame.time = GetLeFloat(at + 36);
        frame.state = static_cast<int8_t>(at[40]);
        frame.valueA = GetLeI16(at + 42);
        frame.valueB = GetLeI16(at + 44);
        frame.event = static_cast<int32_t>(GetLe32(at + 48));
        at += kFrameRecordSize;
    }
    frames.swap(loaded);
    return true;
}

bool SkiReplay::SaveReplay(const char* fileName)
{
    std::string confined;
    if (!SkiConfinePath(fileName, confined, "SaveReplay"))
        return false;
    // The file is written whole under another name and then put in place, so a failed
    // write keeps the previous replay of that name.
    if (!SkiReplaceListFile(confined, SerializeFrames(), "SaveReplay"))
        return false;
    ConsolePrint("saving with size %d", static_cast<int>(m_frames.size()));
    SkiDataContainer* container = Container();
    // The container is given the name as the script wrote it, not the confined one. The result is
    // false without a container, even though the file is already in place.
    return container != nullptr && container->AddEntryToSaveFiles(fileName);
}

bool SkiReplay::LoadReplay(const char* fileName)
{
    std::string confined;
    if (!SkiConfinePath(fileName, confined, "LoadReplay"))
        return false;
    CInputFile file;
    if (!file.Open(confined.c_str(), true))
        return false;
    std::string bytes;
    std::vector<ReplayFrame> loaded;
    if (!ReadWholeFile(file, bytes) || !ParseFrames(bytes, loaded))
    {
        SkiLogError("LoadReplay: %s is not a whole replay file; the replay is kept.", confined.c_str());
        return false;
    }
    // Only the frames are exchanged. The marks and the cursor stay as they were, so a rewind has
    // to come before playing.
    m_frames.swap(loaded);
    ConsolePrint("loading with size %d", static_cast<int>(m_frames.size()));
    return true;
}

// ---------------------------------------------------------------------------------------
// Rewinding and playing

int32_t SkiReplay::FindFrame(float time) const
{
    // Halves the range until lo is the last frame earlier than `time`, which needs frames in
    // rising time order. For times 0, 1, 2, 3 and a `time` of 2, lo goes from -1 to 1, hi drops
    // from 3 to 2, and 1 is returned. A `time` of 9 gives 2. An empty list also gives 0, so
    // callers must check the index before using it.
    int32_t lo = -1;
    int32_t hi = static_cast<int32_t>(m_frames.size()) - 1;
    while (hi - lo > 1)
    {
        const int32_t mid = lo + (hi - lo) / 2;
        if (time <= m_frames[static_cast<size_t>(mid)].time)
            hi = mid;
        else
            lo = mid;
    }
    // As the profile's segment search: the last frame is never the answer.
    return lo < 0 ? 0 : lo;
}

void SkiReplay::SetReplayTime(float time)
{
    // Set before the check for an object, so the cursor moves even when there is nothing to
    // animate.
    s_currentFrame = FindFrame(time);
    m_replayStartTime = Now();
    if (!HasObject())
        return;
    SkiReplayJumper* jumper = Jumper();
    for (const ReplayAnim& mark : m_anims)
    {
        if (!(mark.time <= time))
            break;
        jumper->RemoveAllAnimations(kRootNode);
        // Each mark replaces the one before, so the latest mark not after `time` remains. Its
        // start is dated back to put it in the right phase: a mark at 3 seconds and a `time` of 5
        // start it 2 seconds ago.
        jumper->StartAnimation(mark.name.c_str(), kRootNode, SecondsAgo(time - mark.time), mark.flags,
                               mark.value, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f);
    }
}

void SkiReplay::SetReplayTimeBelkaExit(float lead)
{
    // The scripts mark the start-bar animation second; without it the lead alone counts.
    if (m_anims.size() < 2)
    {
        SetReplayTime(m_belkaExitTime - lead);
        return;
    }
    const float mark = m_anims[1].time;
    // The lead never reaches back past the mark. With an exit at 10 and the mark at 7, a lead of 2
    // rewinds to 8, but a lead of 5 stops at 7.
    if (m_belkaExitTime - mark > lead)
        SetReplayTime(m_belkaExitTime - lead);
    else
        SetReplayTime(mark);
}

void SkiReplay::SetReplayTimeTakeOff(float lead)
{
    for (const ReplayAnim& mark : m_anims)
    {
        // An exact comparison: m_takeOffTime has to be the very value a mark was added with. If no
        // mark matches, the replay goes to its start.
        if (mark.time == m_takeOffTime)
        {
            SetReplayTime(m_takeOffTime - lead);
            return;
        }
    }
    SetReplayTimeZero();
}

// Unlike SetReplayTime, this starts no mark; forward playing starts those that share a frame's
// time.
void SkiReplay::SetReplayTimeZero()
{
    s_currentFrame = 0;
    m_replayStartTime = Now();
    if (HasObject())
        Jumper()->RemoveAllAnimations(kRootNode);
}

// Puts the jumper back to the recorded moment and cuts away the later frames and marks, so that
// recording can go on from there. Without frames it changes nothing and returns default values.
ReplayFrameValues SkiReplay::SetSimulationFrame(float time)
{
    ReplayFrameValues values;
    if (m_frames.empty())
        return values;
    const int32_t index = FindFrame(time);
    s_currentFrame = index;
    const ReplayFrame frame = m_frames[static_cast<size_t>(index)];
    values.state = frame.state;
    values.valueA = frame.valueA;
    values.valueB = frame.valueB;
    // FindFrame never picks the last of several frames, so this shortens the list by at least one.
    // A single frame is kept as it is.
    if (m_frames.size() > 1)
        m_frames.resize(static_cast<size_t>(index) + 1);
    size_t kept = 0;
    while (kept < m_anims.size() && m_anims[kept].time <= time)
        ++kept;
    if (SkiReplayJumper* jumper = Jumper())
    {
        // Position and velocity are restored even for a jumper without a mesh object; only the
        // object's pose and animations depend on one.
        jumper->SetPosition(frame.position);
        jumper->SetVelocity(frame.velocity);
        if (jumper->HasObject())
        {
            jumper->SetObjectPosition(frame.position);
            jumper->SetObjectRotation(frame.rotation);
            jumper->RemoveAllAnimations(kRootNode);
            for (size_t i = 0; i < kept; ++i)
            {
                const ReplayAnim& mark = m_anims[i];
                // The animations were cleared once before the loop, so the kept marks are started
                // on top of each other, each dated back to its own time.
                jumper->StartAnimation(mark.name.c_str(), kRootNode, SecondsAgo(time - mark.time), mark.flags,
                                       mark.value, -1.0f, -1.0f, 1.0f, 0.0f, 0.0f);
            }
        }
    }
    m_anims.resize(kept);
    return values;
}

// Applies the frame under the cursor and moves the cursor one place in the chosen direction. False
// means that the cursor is outside the frames, there is no mesh object or the stop time is
// reached; a `time` below 1e-6 sets no stop. Running off either end leaves the cursor outside, so
// a rewind is needed before playing the other way.
bool SkiReplay::ReplayStep(bool forward, float time, float factor)
{
    const int32_t index = s_currentFrame;
    if (index < 0 || static_cast<size_t>(index) >= m_frames.size() || !HasObject())
        return false;
    SkiReplayJumper* jumper = Jumper();
    const ReplayFrame& frame = m_frames[static_cast<size_t>(index)];
    if (forward)
    {
        for (const ReplayAnimWeight& weight : frame.weights)
            jumper->ChangeAnimationWeight(weight.name.c_str(), kRootNode, weight.weight, factor * 0.08f);
        for (const ReplayAnim& mark : m_anims)
        {
            const float difference = mark.time - frame.time;
            // Relies on the rising order of the marks: once one lies after this frame, the rest do
            // too. Earlier marks are passed over, as only an exact match starts an animation.
            if (difference > 1e-6f)
                break;
            if (difference == 0.0f)
                jumper->StartAnimation(mark.name.c_str(), kRootNode, Now(), mark.flags, mark.value, -1.0f,
                                       -1.0f, factor, 0.0f, 0.0f);
        }
        // With a stop time of 4, a frame at 3.9 is applied and one at 4 is not. The weights and
        // marks above have been applied by then, and the cursor stays, so the next call meets the
        // same frame again.
        if (time >= 1e-6f && frame.time >= time)
            return false;
        jumper->SetObjectPosition(frame.position);
        jumper->SetObjectRotation(frame.rotation);
        s_currentFrame = index + 1;
        jumper->SetVelocity(frame.velocity);
        return true;
    }
    // Each backward step that gets this far sets m_replayStartTime to the present frame time.
    // Several steps within one game frame therefore rebuild the animations only once.
    if (Now().TimeDifference(m_replayStartTime) > 0.0)
    {
        jumper->RemoveAllAnimations(kRootNode);
        for (const ReplayAnim& mark : m_anims)
        {
            if (!(mark.time <= frame.time))
                break;
            // Going backward, the animations are built anew at the phase they had at this frame:
            // for a frame at 6 and a mark at 4, the start lies 2 seconds back.
            jumper->StartAnimation(mark.name.c_str(), kRootNode, SecondsAgo(frame.time - mark.time),
                                   mark.flags, mark.value, -1.0f, -1.0f, factor, 0.0f, 0.0f);
        }
    }
    for (const ReplayAnimWeight& weight : frame.weights)
    {
        jumper->ChangeAnimationWeight(weight.name.c_str(), kRootNode, weight.weight, factor * 0.08f);
        ConsolePrint("Zmieniam wage animacji %s na %f", weight.name.c_str(),
                     static_cast<double>(weight.weight));
    }
    m_replayStartTime = Now();
    // The mirror of the forward stop: with a stop time of 4, a frame at 4 is still applied and one
    // at 3.9 ends the playing.
    if (time >= 1e-6f && frame.time < time)
        return false;
    jumper->SetObjectPosition(frame.position);
    // After the first frame this becomes -1, which the check at the top of the next call refuses.
    // The jumper's velocity is left alone in this direction.
    s_currentFrame = index - 1;
    jumper->SetObjectRotation(frame.rotation);
    return true;
}

// ---------------------------------------------------------------------------------------
// Getters

const ReplayFrame* SkiReplay::CurrentFrame() const
{
    // The shared cursor can lie outside this replay's frames, after playing off an end or after
    // another replay moved it. The returned pointer leads into m_frames and holds only until that
    // list changes.
    if (s_currentFrame < 0 || static_cast<size_t>(s_currentFrame) >= m_frames.size())
        return nullptr;
    return &m_frames[static_cast<size_t>(s_currentFrame)];
}

int32_t SkiReplay::GetCurrentEvent() const
{
    const ReplayFrame* frame = CurrentFrame();
    // An event of 0 and the lack of a current frame look the same to the caller, as do a zero
    // position or rotation in the two getters below.
    return frame ? frame->event : 0;
}

CVector3 SkiReplay::GetCurrentFramePosition() const
{
    const ReplayFrame* frame = CurrentFrame();
    return frame ? frame->position : CVector3(0.0f, 0.0f, 0.0f);
}

CVector3 SkiReplay::GetCurrentFrameRotation() const
{
    const ReplayFrame* frame = CurrentFrame();
    return frame ? frame->rotation : CVector3(0.0f, 0.0f, 0.0f);
}
