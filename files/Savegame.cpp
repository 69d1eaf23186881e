// Savegame names and paths, and the working save folder and named saves: the savegame
// container as files on disk. The routine that writes and reads a savegame drives the
// scene and lives with it (scene/SavegameProcedure.cpp).
#include "files/Savegame.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "core/FileUtils.h"
#include "files/FileSystem.h"
#include "platform/Clock.h"
#include "platform/LocalFiles.h"
#include "platform/SafeReplace.h"

#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

// ---------------------------------------------------------------------------------------

bool IsValidSaveName(const char* name)
{
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* c = name; *c; ++c)
    {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (*c == '/' || *c == '\\' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

std::string GetSavegamePath(const char* saveName)
{
    std::string path = gCurrentSavePath;
    path += '\\';
    path += saveName ? saveName : "";
    path += ".savegame";
    return path;
}

void FlattenScenePath(const char* scenePath, char* output, size_t capacity)
{
    if (!output || capacity == 0)
        return;
    output[0] = 0;
    if (!scenePath)
        return;
    static const char kScenes[] = "scenes";
    size_t prefix = 0;
    while (prefix < 6 && scenePath[prefix] && (scenePath[prefix] | 0x20) == kScenes[prefix])
        ++prefix;
    if (prefix == 6 && (scenePath[6] == '\\' || scenePath[6] == '/'))
        scenePath += 7;
    size_t length = 0;
    for (; scenePath[length] && length + 1 < capacity; ++length)
    {
        const char c = scenePath[length];
        output[length] = (c == '\\' || c == '/') ? '_' : c;
    }
    output[length] = 0;
}

// --- The working save folder and named saves ----------------------------------------------

namespace savefolders
{

std::string JoinLocal(const std::string& folder, const char* name)
{
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + '/' + name;
}

std::string ParentOf(const std::string& path)
{
    const size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? std::string(".") : path.substr(0, separator == 0 ? 1 : separator);
}

std::string LastComponentOf(const std::string& path)
{
    const size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A fresh empty folder beside the target, named after it with a dot in front so that
// no save name can meet it ("." may not lead a save name).
bool MakeSiblingFolder(const std::string& target, const char* role, std::string& made)
{
    std::string pattern = ParentOf(target) + "/." + LastComponentOf(target) + "." + role + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return false;
    made = buffer.data();
    return true;
}

void Discard(const std::string& folder)
{
    if (!folder.empty() && DeleteDirectoryTree(folder.c_str()) != 0)
        ConsolePrint(COLOR_RED, "The folder %s could not be removed", folder.c_str());
}

} // namespace savefolders

std::string GetNamedSavePath(const char* saveName)
{
    return savefolders::JoinLocal(gProgramFolder, saveName ? saveName : "");
}

bool IsSaveFolder(const std::string& path)
{
    platform::LocalFileAttributes folder;
    platform::LocalFileAttributes mark;
    return platform::GetLocalFileAttributes(path, folder) && folder.isDirectory &&
           platform::GetLocalFileAttributes(savefolders::JoinLocal(path, kSaveParametersFile), mark) &&
           !mark.isDirectory;
}

bool WriteSaveParameters(const char* title)
{
    // Only the date and time follow the user's locale; every number the engine writes
    // elsewhere stays in the "C" locale.
    locale_t timeLocale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (timeLocale == static_cast<locale_t>(nullptr))
        timeLocale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char date[128] = {};
    char clock[128] = {};
    if (timeLocale != static_cast<locale_t>(nullptr))
    {
        strftime_l(date, sizeof(date), "%x", &local, timeLocale);
        strftime_l(clock, sizeof(clock), "%X", &local, timeLocale);
        freelocale(timeLocale);
    }
    const std::string path = savefolders::JoinLocal(gCurrentSavePath, kSaveParametersFile);
    FILE* file = platform::OpenLocalFile(path, "wb");
    if (!file)
    {
        ConsolePrint(COLOR_RED, "%s could not be written", path.c_str());
        return false;
    }
    const bool written = std::fprintf(file, "%s\n%s\n%s\n", title ? title : "", date, clock) > 0;
    return std::fclose(file) == 0 && written;
}

bool ReplaceFolderWithCopy(const std::string& source, const std::string& target, bool requireSaveMark)
{
    using namespace savefolders;
    std::string realSource;
    platform::LocalFileAttributes sourceAttributes;
    if (!platform::ResolveLocalPath(source, realSource) ||
        !platform::GetLocalFileAttributes(realSource, sourceAttributes) || !sourceAttributes.isDirectory)
    {
        ConsolePrint(COLOR_RED, "The save folder %s is not there", source.c_str());
        return false;
    }
    std::string realTarget;
    if (!platform::ResolveLocalPath(target, realTarget, true))
    {
        ConsolePrint(COLOR_RED, "The save folder %s cannot be reached", target.c_str());
        return false;
    }
    platform::LocalFileIdentity identity;
    const bool targetExists = platform::GetLocalFileIdentity(realTarget, identity, false);
    if (targetExists &&
        (identity.isLink || !identity.isDirectory || (requireSaveMark && !IsSaveFolder(realTarget))))
    {
        ConsolePrint(COLOR_RED, "%s is not a save folder; it is left as it is", target.c_str());
        return false;
    }

    std::string fresh;
    if (!MakeSiblingFolder(realTarget, "new", fresh))
    {
        ConsolePrint(COLOR_RED, "No folder could be made beside %s", target.c_str());
        return false;
    }
    if (!gFileSystem.CopyFile(realSource.c_str(), nullptr, nullptr, fresh.c_str(), nullptr, nullptr, true,
                              true))
    {
        ConsolePrint(COLOR_RED, "%s could not be copied; %s is left as it was", source.c_str(),
                     target.c_str());
        Discard(fresh);
        platform::ForgetLocalFileCache();
        return false;
    }
    std::string old;
    if (targetExists)
    {
        // rename() replaces an empty folder, so the old save moves into the fresh one.
        if (!MakeSiblingFolder(realTarget, "old", old) || std::rename(realTarget.c_str(), old.c_str()) != 0)
        {
            ConsolePrint(COLOR_RED, "%s could not be moved aside; it is left as it was", target.c_str());
            if (!old.empty())
                platform::RemoveLocalDirectory(old);
            Discard(fresh);
            platform::ForgetLocalFileCache();
            return false;
        }
    }
    if (std::rename(fresh.c_str(), realTarget.c_str()) != 0)
    {
        ConsolePrint(COLOR_RED, "%s could not be put in place; the previous one is kept", target.c_str());
        if (!old.empty())
            std::rename(old.c_str(), realTarget.c_str());
        Discard(fresh);
        platform::ForgetLocalFileCache();
        return false;
    }
    Discard(old);
    platform::ForgetLocalFileCache();
    return true;
}

bool ResetWorkingSaveFolder()
{
    if (!gCurrentSavePath[0])
        return false;
    platform::LocalFileAttributes attributes;
    if (platform::GetLocalFileAttributes(gCurrentSavePath, attributes) &&
        DeleteDirectoryTree(gCurrentSavePath) != 0)
        ConsolePrint(COLOR_RED, "The folder %s could not be emptied", gCurrentSavePath);
    platform::ForgetLocalFileCache();
    if (!platform::CreateLocalDirectory(gCurrentSavePath) &&
        !(platform::GetLocalFileAttributes(gCurrentSavePath, attributes) && attributes.isDirectory))
    {
        ConsolePrint(COLOR_RED, "The folder %s could not be made", gCurrentSavePath);
        return false;
    }
    return true;
}
