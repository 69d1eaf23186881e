// The dust templates come from the makers the tool side registers at start-up: by type word
// they are made in the game as in the editor, never bare, and make their own objects.
#include "core/EngineMode.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/KindFactories.h"
#include "tools/ToolHooks.h"

#include <gtest/gtest.h>

#include <memory>

TEST(LightmapDustTemplateTest, TheToolSideRegistersBothDustTemplatesForEveryMode)
{
    struct Row
    {
        uint32_t type;
        const char* templateClass;
        const char* objectClass;
    };
    const Row rows[] = {
        {TYPE_LIGHTMAP_DUST, "CLightmapDustTemplate", "CLightmapDustObject"},
        {TYPE_LIGHTMAP_SPHERE_DUST, "CLightmapSphereDustTemplate", "CLightmapSphereDustObject"},
    };
    // Without the tool side's makers the scene makes no dust template.
    for (const Row& row : rows)
        RegisterTemplateMaker(row.type, nullptr);
    for (const Row& row : rows)
        EXPECT_EQ(MakeRegisteredTemplate(row.type, false, 1, "Dust", nullptr), nullptr) << row.templateClass;

    InstallToolHooks();
    const int32_t savedMode = gEngineMode;
    for (int32_t mode : {ENGINE_LOCAL_EDITOR, ENGINE_LOCAL_GAME})
    {
        gEngineMode = mode;
        for (const Row& row : rows)
        {
            EXPECT_EQ(MakeRegisteredTemplate(row.type, true, 0, nullptr, nullptr), nullptr)
                << row.templateClass;
            std::unique_ptr<CBaseTemplate> made = MakeRegisteredTemplate(row.type, false, 1, "Dust", nullptr);
            ASSERT_NE(made, nullptr) << row.templateClass << " in mode " << mode;
            EXPECT_STREQ(made->GetClassName(), row.templateClass);
            std::unique_ptr<CBaseObject> object(made->NewObject());
            ASSERT_NE(object, nullptr) << row.objectClass;
            EXPECT_STREQ(object->GetClassName(), row.objectClass);
        }
    }
    gEngineMode = savedMode;
}
