// Every benchmark runs with the file layer's hooks installed, as start-up installs them.
#include "game/FilesHooks.h"

namespace
{
[[maybe_unused]] const bool gFilesHooksInstalled = []
{
    InstallFilesHooks();
    return true;
}();
} // namespace
