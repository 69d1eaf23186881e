// A temp folder mounted as "animations" and a clip registry for clip and cache tests;
// the engine mode is the one the test asks for and comes back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestFiles.h"
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationManager.h"

class AnimationFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = MakeTempFolder("animation_test");
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root / "animations");
        ASSERT_TRUE(gFileSystem.MountDirectory("animations", (m_root / "animations").c_str()));
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_EDITOR;
    }

    void TearDown() override
    {
        gEngineMode = m_savedMode;
        gFileSystem.UnmountDirectory("animations");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::filesystem::path File(const std::string& name) const { return m_root / "animations" / name; }

    // A clip of two named curves: "Hips" with two rotation keys and one position key,
    // "Spine" with one of each.
    static void FillClip(CAnimationClip& clip)
    {
        clip.Clear();
        clip.length = 2.5f;
        clip.curves.resize(2);
        clip.curves[0].SetName("Hips");
        clip.curves[0].rotationKeyCount = 2;
        clip.curves[0].positionKeyCount = 1;
        clip.curves[1].SetName("Spine");
        clip.curves[1].rotationKeyCount = 1;
        clip.curves[1].positionKeyCount = 1;
        clip.keys = {{0, 1, 2, 3}, {2.5f, 4, 5, 6}, {0, 7, 8, 9}, {0, 10, 11, 12}, {1, 13, 14, 15}};
    }

    static void ExpectSameClip(const CAnimationClip& a, const CAnimationClip& b)
    {
        EXPECT_EQ(a.length, b.length);
        ASSERT_EQ(a.GetCurveCount(), b.GetCurveCount());
        for (int32_t i = 0; i < a.GetCurveCount(); ++i)
        {
            EXPECT_EQ(a.curves[i].nameId, b.curves[i].nameId);
            EXPECT_EQ(a.curves[i].rotationKeyCount, b.curves[i].rotationKeyCount);
            EXPECT_EQ(a.curves[i].positionKeyCount, b.curves[i].positionKeyCount);
        }
        ASSERT_EQ(a.GetKeyCount(), b.GetKeyCount());
        for (int32_t i = 0; i < a.GetKeyCount(); ++i)
        {
            EXPECT_EQ(a.keys[i].time, b.keys[i].time);
            EXPECT_EQ(a.keys[i].x, b.keys[i].x);
            EXPECT_EQ(a.keys[i].y, b.keys[i].y);
            EXPECT_EQ(a.keys[i].z, b.keys[i].z);
        }
    }

    CAnimationManager m_registry;
    std::filesystem::path m_root;
    int32_t m_savedMode = 0;
};
