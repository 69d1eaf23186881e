// The animation calls of mesh objects reach the object's mixer (here a recorder standing
// in for it): nothing without one, StartAnimation makes one through the factory; and the
// texture nodes list the geometry's materials with their texture indices.
#include "mesh/MeshObjectFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Writes each call as one line of text into a vector it only refers to, so that vector has to live
// as long as calls can arrive.
class RecordingMixer : public CMeshObject::AnimationCalls
{
public:
    explicit RecordingMixer(std::vector<std::string>& calls) : m_calls(calls) {}

    void RemoveAllAnimations(const char* node) override { m_calls.push_back(std::string("remove ") + node); }
    float StartAnimation(const char* animation, const char* node, const CGameTime& startTime, int32_t flags,
                         float weight, float c, float d, float e, float x, float y) override
    {
        char line[256];
        // Ticks are printed as an integer and floats with %g, so 1.0f appears as "1" and 0.25f as
        // "0.25" in the expected lines.
        std::snprintf(line, sizeof(line), "start %s %s %lld %d %g %g %g %g %g %g", animation, node,
                      static_cast<long long>(startTime.GetTicks()), flags, weight, c, d, e, x, y);
        m_calls.push_back(line);
        // Differs from the 0 returned without a mixer, so the test can tell that the answer came
        // from here.
        return 1.5f;
    }
    bool ChangeAnimationWeight(const char* animation, const char* node, float weight, float fadeTime) override
    {
        char line[128];
        std::snprintf(line, sizeof(line), "weight %s %s %g %g", animation, node, weight, fadeTime);
        m_calls.push_back(line);
        return true;
    }

private:
    std::vector<std::string>& m_calls;
};

// The factory receives only the object, so the target vector reaches it through this pointer,
// which must be set before the factory can run.
std::vector<std::string>* gRecorded = nullptr;

std::unique_ptr<CMeshObject::AnimationCalls> MakeRecorder(CMeshObject&)
{
    return std::make_unique<RecordingMixer>(*gRecorded);
}
} // namespace

using MeshObjectAnimationCallsTest = MeshObjectFixture;

TEST_F(MeshObjectAnimationCallsTest, CallsReachTheMixerAndNothingHappensWithoutOne)
{
    std::vector<std::string> calls;
    gRecorded = &calls;
    CMeshObject* object = MakeMesh(m_plain);

    // No mixer and no factory: nothing is answered.
    object->RemoveAllAnimations("root");
    EXPECT_FALSE(object->ChangeAnimationWeight("jump", "root", 0.5f, 0.08f));
    EXPECT_FLOAT_EQ(object->StartAnimation("jump", "root", CGameTime::FromTicks(7), 3, 1, 0, -1, -1, 0, 0),
                    0.0f);
    EXPECT_EQ(object->GetAnimationCalls(), nullptr);

    // StartAnimation makes the mixer; every call after it is heard in order.
    CMeshObject::sMakeAnimationCalls = &MakeRecorder;
    // An installed factory is not enough: only StartAnimation calls it, so this removal is lost
    // and does not appear in the expected list.
    object->RemoveAllAnimations("root");
    EXPECT_FLOAT_EQ(object->StartAnimation("jump", "root", CGameTime::FromTicks(7), 3, 1, 0, -1, -1, 0, 0),
                    1.5f);
    object->RemoveAllAnimations("root");
    EXPECT_TRUE(object->ChangeAnimationWeight("fly", "root", 0.25f, 0.08f));
    // The factory goes before the pointer it dereferences, so no later start can run MakeRecorder
    // on null.
    CMeshObject::sMakeAnimationCalls = nullptr;
    gRecorded = nullptr;

    const std::vector<std::string> expected = {"start jump root 7 3 1 0 -1 -1 0 0", "remove root",
                                               "weight fly root 0.25 0.08"};
    EXPECT_EQ(calls, expected);
}

TEST_F(MeshObjectAnimationCallsTest, TextureNodesFollowTheMaterials)
{
    CMeshObject* object = MakeMesh(m_plain);
    CMeshMaterial* first = m_plain->GetMeshData()->GetMaterials();
    ASSERT_NE(first, nullptr);
    first->SetTextureIndex(12);
    auto* second = new CMeshMaterial("second.tga");
    second->SetTextureIndex(40);
    // Appending chains the second material behind the first, and node numbers follow that chain:
    // slot 0 answers 12 and slot 1 answers 40.
    first->Append(second);

    EXPECT_EQ(object->GetTextureNodeCount(), 2);
    EXPECT_EQ(object->GetTextureNode(0), 12);
    EXPECT_EQ(object->GetTextureNode(1), 40);
    // With two nodes the valid slots are 0 and 1; the values tried are one below, the first one
    // past the end and one far beyond.
    for (const int32_t slot : {-1, 2, 100})
        EXPECT_EQ(object->GetTextureNode(slot), -1) << slot;
}
