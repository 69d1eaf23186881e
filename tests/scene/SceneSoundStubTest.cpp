// The emitters the scene makes for its objects: the object sounds' emitter while their
// hooks are installed, and without them a plain emitter that ties no animation and keeps
// its reverb environment.
#include "scene/SceneSoundStub.h"

#include "core/GameTime.h"
#include "scene/BaseObject.h"
#include "scenesound/ObjectSoundStub.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Puts the start-up hooks back whatever the test did.
struct ObjectSoundHooksRestorer
{
    ~ObjectSoundHooksRestorer() { InstallObjectSoundStubs(); }
};

TEST(SceneSoundStubTest, TheInstalledHooksMakeTheObjectEmitterAndFindItsRoom)
{
    CBaseObject owner;
    std::unique_ptr<CSceneSoundStub> stub(MakeSceneSoundStub(&owner));
    ASSERT_NE(dynamic_cast<CObjectSoundStub*>(stub.get()), nullptr);
    EXPECT_EQ(stub->Owner.load(), &owner);
    stub->SetEnvironment(7);
    UpdateSceneSoundEnvironment(*stub);
    EXPECT_EQ(stub->Environment.load(), 0) << "no room box holds it";
}

TEST(SceneSoundStubTest, WithoutTheHooksAnObjectGetsAPlainEmitter)
{
    ObjectSoundHooksRestorer restorer;
    SetSceneSoundHooks(SceneSoundHooks{});
    CBaseObject owner;
    std::unique_ptr<CSceneSoundStub> stub(MakeSceneSoundStub(&owner));
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(dynamic_cast<CObjectSoundStub*>(stub.get()), nullptr);
    EXPECT_EQ(stub->SetAnimationSound(&owner, 0, CGameTime(), true, false, 1.0f), -1);
    stub->UpdatePositionFromOwner(&owner);
    stub->OnTemplateChanged(nullptr);
    stub->SetEnvironment(7);
    UpdateSceneSoundEnvironment(*stub);
    EXPECT_EQ(stub->Environment.load(), 7);
}

} // namespace
