// The whole engine runs with the file layer's hooks installed, as start-up installs them;
// tests of the file layer alone uninstall the hook they look at and put it back.
#include <gtest/gtest.h>

#include "game/FilesHooks.h"

namespace
{
class FilesHooksEnvironment : public testing::Environment
{
public:
    void SetUp() override { InstallFilesHooks(); }
};

testing::Environment* const gFilesHooksEnvironment =
    testing::AddGlobalTestEnvironment(new FilesHooksEnvironment);
} // namespace
