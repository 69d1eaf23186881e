// The list links scripts may read but never write (the object manager's list heads and the
// flags', paths' and test boxes' neighbours): an assignment lands in the object's mate,
// which later script reads answer from, and never changes a link the engine walks.
#include "script/BindingTestState.h"

#include "scene/ObjectManager.h"
#include "script/Bindings.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"
#include "world/TestBoxObject.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

namespace readonlylistlinkstest
{
// Two objects of each listed kind, linked as the manager links them, under a manager of
// the test's own (the previous one comes back afterwards).
class ReadOnlyListLinksTest : public BindingStateTest
{
protected:
    void SetUp() override
    {
        BindingStateTest::SetUp();
        m_savedManager = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        for (auto& flag : m_flags)
            flag = std::make_unique<CFlagObject>();
        for (auto& path : m_paths)
            path = std::make_unique<CPathObject>();
        for (auto& box : m_boxes)
            box = std::make_unique<CTestBoxObject>();
        CObjectManager& manager = *m_manager;
        manager.Flags_first = m_flags[0].get();
        manager.Flags_last = m_flags[1].get();
        m_flags[0]->Flags_next = m_flags[1].get();
        m_flags[1]->Flags_prev = m_flags[0].get();
        manager.Paths_first = m_paths[0].get();
        manager.Paths_last = m_paths[1].get();
        m_paths[0]->Paths_next = m_paths[1].get();
        m_paths[1]->Paths_prev = m_paths[0].get();
        manager.TestBoxes_first = m_boxes[0].get();
        manager.TestBoxes_last = m_boxes[1].get();
        m_boxes[0]->TestBoxes_next = m_boxes[1].get();
        m_boxes[1]->TestBoxes_prev = m_boxes[0].get();
        SetGlobal("manager", &manager, "CObjectManager");
        SetGlobal("flagA", m_flags[0].get(), "CFlagObject");
        SetGlobal("flagB", m_flags[1].get(), "CFlagObject");
        SetGlobal("pathA", m_paths[0].get(), "CPathObject");
        SetGlobal("pathB", m_paths[1].get(), "CPathObject");
        SetGlobal("boxA", m_boxes[0].get(), "CTestBoxObject");
        SetGlobal("boxB", m_boxes[1].get(), "CTestBoxObject");
    }

    void TearDown() override
    {
        BindingStateTest::TearDown();
        // The hand-made links go first: no object is listed the way the manager lists.
        CObjectManager& manager = *m_manager;
        manager.Flags_first = manager.Flags_last = nullptr;
        manager.Paths_first = manager.Paths_last = nullptr;
        manager.TestBoxes_first = manager.TestBoxes_last = nullptr;
        for (int i = 0; i < 2; ++i)
        {
            m_flags[i]->Flags_prev = m_flags[i]->Flags_next = nullptr;
            m_paths[i]->Paths_prev = m_paths[i]->Paths_next = nullptr;
            m_boxes[i]->TestBoxes_prev = m_boxes[i]->TestBoxes_next = nullptr;
        }
        for (int i = 0; i < 2; ++i)
        {
            m_flags[i].reset();
            m_paths[i].reset();
            m_boxes[i].reset();
        }
        m_manager.reset();
        gObjectManager = m_savedManager;
    }

    CFlagObject& Flag(int i) { return *m_flags[i]; }
    CTestBoxObject& Box(int i) { return *m_boxes[i]; }
    CObjectManager& Manager() { return *m_manager; }

private:
    void SetGlobal(const char* global, void* object, const char* className)
    {
        BindingPushUserType(L, object, className);
        lua_setglobal(L, global);
    }

    CObjectManager* m_savedManager = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
    std::unique_ptr<CFlagObject> m_flags[2];
    std::unique_ptr<CPathObject> m_paths[2];
    std::unique_ptr<CTestBoxObject> m_boxes[2];
};
} // namespace readonlylistlinkstest

using readonlylistlinkstest::ReadOnlyListLinksTest;

TEST_F(ReadOnlyListLinksTest, AssignmentsLandInTheMateAndTheLinksStay)
{
    struct Case
    {
        const char* holder;
        const char* variable;
        const char* value;    // what the script stores
        const char* expected; // the global naming the object the link holds
    };
    const Case cases[] = {
        {"manager", "Flags_first", "flagB", "flagA"}, {"manager", "Flags_last", "7", "flagB"},
        {"flagA", "Flags_next", "flagA", "flagB"},    {"flagB", "Flags_prev", "7", "flagA"},
        {"manager", "Paths_first", "pathB", "pathA"}, {"pathA", "Paths_next", "'x'", "pathB"},
        {"pathB", "Paths_prev", "'x'", "pathA"},      {"manager", "TestBoxes_last", "boxA", "boxB"},
        {"boxA", "TestBoxes_next", "boxA", "boxB"},   {"boxB", "TestBoxes_prev", "7", "boxA"},
    };
    for (const Case& c : cases)
    {
        const std::string target = std::string(c.holder) + "." + c.variable;
        Run(target + " = " + c.value);
        EXPECT_EQ(Eval("tostring(" + target + " == " + c.value + ")"), "true") << target << " reads the mate";
        // Clearing the mate field brings the engine's link back to the scripts.
        Run(target + " = nil");
        ASSERT_NE(AddressOf(c.expected), nullptr) << c.expected;
        EXPECT_EQ(AddressOf(target), AddressOf(c.expected)) << target << " reads the engine's link";
    }
    EXPECT_EQ(Manager().Flags_first, &Flag(0));
    EXPECT_EQ(Flag(0).Flags_next, &Flag(1));
    EXPECT_EQ(Box(1).TestBoxes_prev, &Box(0));

    // A script's own value in the mate never reaches the engine's list: the manager's
    // walk still visits both flags.
    Run("flagA.Flags_next = nil; flagA.Flags_next = flagA");
    EXPECT_EQ(Flag(0).Flags_next, &Flag(1));
    int32_t walked = 0;
    for (CFlagObject* flag = Manager().Flags_first; flag != nullptr; flag = flag->Flags_next)
        ++walked;
    EXPECT_EQ(walked, 2);

    // Fields the classes do not bind are the script's own as well.
    Run("flagA.visited = true");
    EXPECT_EQ(Eval("flagA.visited"), "true");
}
