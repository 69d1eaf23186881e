// The start-up ties of the script host: every hook set and answered from the scene and the
// game, and the upper packages added in the order scripts see them registered.
#include "app/ScriptHostSetup.h"

#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "script/Packages.h"
#include "script/ScriptHooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Lists the registered package names in the order GetBindingPackages holds them, so one comparison
// covers order, missing packages and duplicates: a package registered twice would appear twice.
std::vector<std::string> PackageNames()
{
    std::vector<std::string> names;
    for (const SBindingPackage& package : GetBindingPackages())
        names.push_back(package.name);
    return names;
}
} // namespace

TEST(ScriptHostSetupTest, InstallsEveryHookAndThePackagesInOrderOnce)
{
    // Hooks and packages are global, so a test that ran earlier may have left them installed.
    // Without this removal the checks below could pass on its work.
    RemoveScriptHooks();
    EXPECT_TRUE(GetBindingPackages().empty());
    EXPECT_EQ(gScriptHooks.ObjectName, nullptr);

    InstallScriptHooks();
    // The second call must leave the list at five names; appending again would make it ten.
    InstallScriptHooks();
    EXPECT_EQ(PackageNames(), (std::vector<std::string>{"objects", "engine", "ui", "ski", "editor"}));
    const SScriptHooks& hooks = gScriptHooks;
    for (const bool set : {hooks.StatisticsCounter != nullptr, hooks.CurrentSceneFolder != nullptr,
                           hooks.ObjectManager != nullptr, hooks.ObjectScriptClass != nullptr,
                           hooks.ObjectName != nullptr, hooks.ObjectId != nullptr,
                           hooks.CollectSceneObjects != nullptr, hooks.CollectTransferHierarchy != nullptr})
        EXPECT_TRUE(set);
}

TEST(ScriptHostSetupTest, HooksAnswerFromTheSceneAndItsLoader)
{
    InstallScriptHooks();
    // The manager pointer is global while the manager and root below are locals, so the old value
    // is kept and put back at the end.
    CObjectManager* savedManager = gObjectManager;
    CBaseObject root;
    CObjectManager manager;
    root.SetID(0);
    std::snprintf(root.Name, sizeof(root.Name), "%s", "Scene");
    manager.rootObject = &root;
    gObjectManager = &manager;
    CBaseObject child;
    child.id = 7;
    std::snprintf(child.Name, sizeof(child.Name), "%s", "Hero");
    child.belongsTo = &root;
    // With one child, the first and last links both point to it.
    root.objfirst = root.objlast = &child;
    gSceneLoader.SetCurrentSceneFolder("scenes\\hill.scene");
    gSceneLoader.transferList.Append(&child);

    EXPECT_EQ(scripthooks::ObjectManager(), &manager);
    EXPECT_STREQ(scripthooks::CurrentSceneFolder(), "scenes\\hill.scene");
    EXPECT_STREQ(scripthooks::ObjectName(&child), "Hero");
    EXPECT_EQ(scripthooks::ObjectId(&child), 7);
    EXPECT_STREQ(scripthooks::ObjectScriptClass(&child), child.GetScriptClassName());
    CDynArray<CBaseObject*> scene;
    scripthooks::CollectSceneObjects(scene);
    // Find returns -1 for an absent entry. Only the child's membership is checked, not the size of
    // the list.
    EXPECT_NE(scene.Find(&child), -1);
    CDynArray<CBaseObject*> transfer;
    scripthooks::CollectTransferHierarchy(transfer);
    ASSERT_EQ(transfer.GetCount(), 1);
    EXPECT_EQ(transfer[0], &child);

    // The loader is global and outlives the child, so its pointer to this local object must go
    // before the test returns.
    gSceneLoader.transferList.RemoveAll();
    gSceneLoader.SetCurrentSceneFolder("");
    root.objfirst = root.objlast = nullptr;
    child.belongsTo = nullptr;
    gObjectManager = savedManager;
}
