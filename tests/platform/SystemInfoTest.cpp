// The user name and the executable's folder, checked against the OS's own answers.
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

TEST(SystemInfoTest, UserNameComesFromTheUserDatabase)
{
    const std::string name = platform::GetCurrentUserName();
    EXPECT_FALSE(name.empty());
    if (const passwd* entry = getpwuid(geteuid()))
    {
        EXPECT_EQ(name, entry->pw_name);
    }
}

TEST(SystemInfoTest, ExecutableFolderHoldsThisRunner)
{
    const std::string folder = platform::GetExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_NE(folder.back(), '/');
    struct stat info = {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // The running executable is one of the folder's files, whatever it is called.
    struct stat self = {};
    ASSERT_EQ(stat("/proc/self/exe", &self), 0);
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        struct stat candidate = {};
        if (stat(entry.path().c_str(), &candidate) == 0 && candidate.st_dev == self.st_dev &&
            candidate.st_ino == self.st_ino)
            found = true;
    }
    EXPECT_TRUE(found);
}

} // namespace
