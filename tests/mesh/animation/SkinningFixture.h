// The animation mixer fixture with a render core and an animation buffer, so that mesh
// objects skin their vertices on the CPU; frames advance for the game and the buffer
// together.
#pragma once

#include "AnimationMixerFixture.h"

#include "platform/RecordingRenderDevice.h"
#include "render/AnimationBuffer.h"
#include "render/EngineCore.h"

#include <memory>

class SkinningFixture : public AnimationMixerFixture
{
protected:
    void SetUp() override
    {
        AnimationMixerFixture::SetUp();
        // The animation buffer writes into a device buffer.
        ASSERT_EQ(InitEngineCoreWithDevice(std::make_unique<platform::RecordingRenderDevice>(64, 64)), 0);
        m_savedBuffer = gAnimationBuffer;
        m_buffer = std::make_unique<CAnimationBuffer>(256);
        gAnimationBuffer = m_buffer.get();
    }

    void TearDown() override
    {
        gAnimationBuffer = m_savedBuffer;
        m_buffer.reset();
        // The templates' materials let go of their shaders while the core still stands.
        AnimationMixerFixture::TearDown();
        CloseEngineCore();
    }

    // A new frame of the game and of the animation buffer.
    void NewFrame()
    {
        NextFrame();
        m_buffer->ResetFrame();
    }

    CAnimationBuffer* m_savedBuffer = nullptr;
    std::unique_ptr<CAnimationBuffer> m_buffer;
};
