// The data builder: turns the text sources of the bundled game (data/src/<mount>/...) into
// the game-mode data folder the engine mounts: one ZIP archive per mount, with compiled
// scripts beside their sources and the generated art, plus the settings files of "locals".
#pragma once

#include "app/databuild/Art.h"

#include <map>
#include <string>

namespace databuild
{
// The seven archives of game mode, in the order the engine mounts them.
extern const char* const kArchiveMounts[7];

// Archive members: the path inside the archive (forward slashes) and the bytes.
using ArchiveMembers = std::map<std::string, std::string>;

using ArtGenerator = bool (*)(const std::string& outRoot);

// Where one build reads and writes.
struct BuildPaths
{
    // Holds one folder per mount and "locals".
    std::string sourceRoot;
    // The game-mode data folder: the archives and the locals settings files.
    std::string outputFolder;
    // Scratch room for generated art; emptied by each build that uses it.
    std::string workFolder;
    // Writes the generated art under the folder it is given, one folder per mount.
    ArtGenerator generateArt = &GenerateArt;
};

bool IsArchiveMount(const std::string& mount);

// Compiles Lua 5.1 source text into the binary chunk the script host loads in game mode.
// chunkName names the script in error messages. False with the compiler's message.
bool CompileScript(const std::string& text, const std::string& chunkName, std::string& chunk,
                   std::string& error);

// The archive path of a script's compiled twin: a global script "scripts/<name>.lua" of
// the globals mount compiles to "scripts/Compiled/<name>.luc", any other beside itself.
std::string CompiledScriptPath(const std::string& mount, const std::string& scriptPath);

// Every member of one mount's archive: the source files (scene folders get the ".scene"
// the engine looks them up by, and each scene.sce a twin scene.scb for game mode), the
// compiled scripts and the generated art. False after a logged failure (a script that does not compile, a
// file that cannot be read).
bool CollectMembers(const BuildPaths& paths, const std::string& mount, ArchiveMembers& members);

// Writes a ZIP archive whose bytes depend on the members alone: sorted names, one fixed
// time, deflated at a fixed level. It replaces `path` only once whole.
bool WriteArchive(const std::string& path, const ArchiveMembers& members);

// Builds outputFolder/<mount>.zip.
bool BuildArchive(const BuildPaths& paths, const std::string& mount);

// Copies the settings files of sourceRoot/locals into outputFolder.
bool CopyLocals(const BuildPaths& paths);

// The command line of skijump_databuild: <source root> <output folder> <work folder>
// followed by what to build: mount names, "locals" or "all". Returns the exit status.
int RunDataBuild(int argc, const char* const* argv);
} // namespace databuild
