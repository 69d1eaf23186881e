// Case-insensitive, confined resolution of data paths against a real folder tree. Paths
// in game data were written for a file system that separates with '\' and ignores case;
// here each component is matched against what is on disk, and nothing outside the root
// folder can be reached.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform
{

enum class PathError
{
    None,
    BadRoot,         // the root folder given at construction is not a usable folder
    Absolute,        // leading '/' or '\', or a drive such as "C:"
    OutsideRoot,     // a ".." climbs above the root
    BadName,         // a null character inside the path
    NotFound,        // a component does not exist
    NotADirectory,   // a component before the last is a file
    LinkOutsideRoot, // a symbolic link leads outside the root, or nowhere
};

const char* GetPathErrorText(PathError error);

// Resolves '\'- or '/'-separated paths relative to a root folder into real paths below it.
// "." is ignored and ".." folded textually (never handed to the OS); a ".." that would
// leave the root and an absolute path are refused. Each component is matched without
// regard to ASCII case against the folder's entries; when several entries differ only in
// case, the exact spelling wins, otherwise the first in byte order.
//
// Symbolic links inside the root are followed only when their target lies inside the
// root too; a link leading outside the root (or dangling, or looping) is refused as
// LinkOutsideRoot, also as the last component of a path for creating, since writing
// through it would create or change a file elsewhere.
//
// Folder listings are cached per folder and read once; call Invalidate (or
// InvalidateFolderOf) after files or folders were created, renamed or deleted below the
// root. A name missing from a cached listing is looked up again when the folder's
// modification time has changed since it was listed, which catches most changes made by
// other programs. Safe to call from several threads.
class PathResolver
{
public:
    // The root is made absolute and canonical (symbolic links in it resolved).
    explicit PathResolver(const std::string& rootFolder);
    ~PathResolver();
    PathResolver(const PathResolver&) = delete;
    PathResolver& operator=(const PathResolver&) = delete;

    bool IsValid() const;
    // Canonical absolute root, without a trailing separator (except "/" itself).
    const std::string& GetRoot() const;

    // Every component must exist; resolved receives the real path. On failure resolved is
    // left unchanged and error (when given) tells why.
    bool Resolve(std::string_view path, std::string& resolved, PathError* error = nullptr) const;
    // For creating: the existing prefix is resolved as above, the first missing component
    // and everything after it are kept as given (with '/' separators).
    bool ResolveForCreate(std::string_view path, std::string& resolved, PathError* error = nullptr) const;

    // Forgets every cached listing.
    void Invalidate();
    // Forgets the cached listing of the folder holding the path's last component (and
    // everything cached below that folder); the path is spelt as on disk or as given.
    void InvalidateFolderOf(std::string_view path);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
