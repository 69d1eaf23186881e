// Ground of the ski data store tests: a scratch folder with "Locals" and "Scenes" mounted
// under those names, beside a Lua state with every binding package open and a console
// whose lines the tests read back.
#pragma once

#include "TestFiles.h"
#include "files/FileSystem.h"
#include "script/BindingTestState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class SkiDataTest : public BindingStateTest
{
protected:
    void SetUp() override
    {
        BindingStateTest::SetUp();
        root = MakeTempFolder("skidata");
        ASSERT_FALSE(root.empty());
        std::filesystem::create_directories(root / "Locals");
        std::filesystem::create_directories(root / "Scenes");
        ASSERT_TRUE(gFileSystem.MountDirectory("Locals", (root / "Locals").c_str()));
        ASSERT_TRUE(gFileSystem.MountDirectory("Scenes", (root / "Scenes").c_str()));
    }

    void TearDown() override
    {
        BindingStateTest::TearDown();
        gFileSystem.UnmountDirectory("Locals");
        gFileSystem.UnmountDirectory("Scenes");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path Locals(const std::string& name) const { return root / "Locals" / name; }
    std::filesystem::path Scenes(const std::string& name) const { return root / "Scenes" / name; }

    // Lines logged since the previous call that hold `text`.
    int Logged(const std::string& text) { return ScriptConsole::Count(console.TakeLines(), text); }

    // Names in a folder, for checking that no temporary file was left behind.
    static std::vector<std::string> FolderNames(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path root;
};

// Little-endian pieces of the binary list files.
inline std::string Int32Bytes(int32_t value)
{
    std::string bytes;
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(static_cast<uint8_t>(bits >> (8 * i)));
    return bytes;
}

inline std::string TextBytes(const std::string& text)
{
    return Int32Bytes(static_cast<int32_t>(text.size())) + text;
}

// A player entry: the 64-byte block with the id and all else zero, then the two texts.
inline std::string PlayerEntryBytes(int32_t id, const std::string& name, const std::string& surname)
{
    std::string block = Int32Bytes(id) + std::string(60, '\0');
    return block + TextBytes(name) + TextBytes(surname);
}

// One computer player of the text form: 16 blank-ended tokens.
inline std::string TextPlayer(const std::string& name, const std::string& surname)
{
    return name + " " + surname + " 20 1 2 3 4 5 6 7 8 0.5 1.5 2.5 3.5 4.5\r\n";
}
