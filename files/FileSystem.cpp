// The mount table and everything that goes through it: building logical paths, finding
// the mount of a path, opening, the file operations on mounted folders, directory
// searches and the recording of used files.
#include "files/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include <minizip/zip.h>

#include "files/DirectoryDrive.h"
#include "files/FileFinder.h"
#include "files/FileLog.h"
#include "files/InputFile.h"
#include "files/PathRules.h"
#include "files/ZapDrive.h"
#include "files/ZipDrive.h"
#include "platform/LocalFiles.h"
#include "platform/Threads.h"

// Maps logical paths such as "globals\fx\a.txt" to mounted folders and archives and carries out
// the file work on them. Callers' names go through ResolvePath, then either count as rooted local
// paths or lose their mount name in FindMountPoint, and what remains is handed to the mount's
// drives, the folder before the archive. Operations that change files work on local folders only,
// through CFileTarget or ResolveInMountFolder. One lock guards the mount table, and methods
// holding it call others that take it again, so it must be re-entrant. Recording runs from
// StartRecording over RecordFileUse to WriteRecordedArchives, which builds the archives.
CFileSystem gFileSystem;

namespace filesystemdetail
{

// Orders mount names without regard to case, so "Globals" and "globals" are one mount. The
// is_transparent alias lets the map be searched with a string_view, which spares FindMountPoint a
// new string for each prefix it tries.
struct MountNameLess
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// What lstat (or stat) says about a local path, with "nothing there" as a state.
struct Identity
{
    platform::LocalFileIdentity id;
    bool found = false;

    Identity() = default;
    Identity(const CIString& path, bool followLinks)
    {
        // With followLinks false a link is described as itself, with true as the file it leads to.
        // CopyOneFile needs the second to see through links, the tree functions need the first to
        // notice them.
        found = platform::GetLocalFileIdentity(path.str(), id, followLinks);
    }
    bool SameAs(const Identity& other) const
    {
        // Device and inode together name a file whatever its spelling. Two paths where nothing
        // exists are never the same, so a destination that is still to be created passes the
        // comparison.
        return found && other.found && id.device == other.id.device && id.inode == other.id.inode;
    }
};

// "\a\b" of "\a\b\c": the last component is cut with the separator before it.
CIString LastComponentOf(const CIString& path)
{
    // For "\a\b\c" this gives "c"; a path without a backslash is returned whole.
    const size_t separator = path.rfind('\\');
    return separator == CIString::npos ? path : path.substr(separator + 1);
}

// Makes every missing folder of path (led by a separator) below base. Components start at
// the second character (the third after a doubled leading separator).
bool MakeDirectoryTree(const CIString& base, const CIString& path)
{
    // With base "\srv" and path "\a\b" the scan starts at 1, tests "\srv\a", moves to 3 and tests
    // "\srv\a\b". A path of one separator has no component and succeeds at once.
    size_t start = (path.size() >= 3 && path[1] == '\\') ? 2 : 1;
    if (start >= path.size())
        return true;
    for (;;)
    {
        size_t end = path.find('\\', start);
        if (end == CIString::npos)
            end = path.size();
        // An empty component, as in "\a\\b", is refused. Folders made for earlier components stay
        // in place when a later one fails.
        if (end == start)
        {
            FileSystemLog("Nie mozna utworzyc katalogu, niepoprawna sciezka %s\n", path.c_str());
            return false;
        }
        // The tested path grows by one component per round, so each parent exists before its child
        // is created.
        const CIString tested = base + std::string_view(path).substr(0, end);
        platform::LocalFileAttributes attributes;
        if (platform::GetLocalFileAttributes(tested.str(), attributes))
        {
            if (!attributes.isDirectory)
            {
                FileSystemLog(
                    "Nie mozna utworzyc drzewa katalogow dla %s, sciezka %s wskazuje na istniejacy plik.\n",
                    path.c_str(), tested.c_str());
                return false;
            }
        }
        else if (!platform::CreateLocalDirectory(tested.str()))
        {
            FileSystemLog("Nie mozna utworzyc katalogu %s\n", tested.c_str());
            return false;
        }
        start = end + 1;
        if (start >= path.size())
            return true;
    }
}

// Copies one local file over an existing one. The same file under another spelling (a
// different case, a link) is refused before the destination is touched, since opening it
// for writing would empty the source.
bool CopyOneFile(const CIString& source, const CIString& destination)
{
    // Links are followed on both sides, so a link and its target count as one file. Both the
    // refusal and a failed copy end in the same message.
    const Identity from(source, true);
    const Identity to(destination, true);
    if (from.SameAs(to) || !platform::CopyLocalFile(source.str(), destination.str(), true))
    {
        FileSystemLog("Nie mozna skopiowac pliku %s na %s.\n", source.c_str(), destination.c_str());
        return false;
    }
    return true;
}

// The state of one tree copy: where it started, so that it stays on one device and never
// copies its own destination into itself.
struct TreeCopy
{
    CFileDrive* sourceDrive = nullptr;
    CFileDrive* destinationDrive = nullptr;
    bool started = false;
    uint64_t device = 0;
    // The folder the whole copy goes into.
    Identity destinationTop;
    // A sub-folder was left out (another device, a link): the copy is not whole.
    bool skipped = false;
};

bool CopyTree(TreeCopy& copy, const CIString& source, const CIString& destination, bool recursive, bool merge)
{
    CFileDrive& sourceDrive = *copy.sourceDrive;
    CFileDrive& destinationDrive = *copy.destinationDrive;

    // A file is no folder to copy into; below the named destination, a link is never
    // written through either.
    FileInfo destinationInfo;
    const bool destinationExists = destinationDrive.GetFileInfo(destination, destinationInfo);
    if (destinationExists &&
        (!destinationInfo.isDirectory ||
         (copy.started && Identity(destinationDrive.path + destination, false).id.isLink)))
    {
        FileSystemLog("Nie mozna skopiowac katalogu %s na %s.\n", (sourceDrive.path + source).c_str(),
                      (destinationDrive.path + destination).c_str());
        return false;
    }

    // The folder the entries really go into. Copying "\a\b" to an existing "\c" uses "\c\b"
    // without merge and "\c" with it; a missing "\d" is created and takes the entries directly in
    // both cases.
    CIString into = destination;
    if (destinationExists)
    {
        if (!merge)
        {
            const CIString sub = destination + "\\" + LastComponentOf(source).str();
            FileInfo subInfo;
            if (!destinationDrive.GetFileInfo(sub, subInfo))
            {
                const CIString created = destinationDrive.path + sub;
                if (!platform::CreateLocalDirectory(created.str()))
                {
                    FileSystemLog("Nie mozna utworzyc katalogu %s\n", created.c_str());
                    return false;
                }
                into = sub;
            }
            else if (subInfo.isDirectory)
            {
                into = sub;
            }
        }
    }
    else if (!MakeDirectoryTree(destinationDrive.path, destination))
    {
        return false;
    }

    // The identities are taken only now, after the target folder has been created, because a
    // folder that does not exist yet has no inode to compare.
    const CIString sourceFull = sourceDrive.path + source;
    const CIString intoFull = destinationDrive.path + into;
    const Identity sourceIdentity(sourceFull, false);
    const Identity intoIdentity(intoFull, false);
    if (!copy.started)
    {
        // Only the outermost call fills these fields. The nested calls compare against the same
        // device and the same top folder, which is why the state is passed by reference and must
        // be a fresh one for each copy.
        copy.started = true;
        copy.device = sourceIdentity.id.device;
        copy.destinationTop = intoIdentity;
    }
    // The second comparison stops a copy that comes upon its own destination while walking the
    // source. Without it the walk would find the folders it has just made and copy them again, one
    // level deeper each time.
    if (sourceIdentity.SameAs(intoIdentity) || sourceIdentity.SameAs(copy.destinationTop))
    {
        FileSystemLog("Wykryto zachodzenie katalogow %s i %s.\n", sourceFull.c_str(), intoFull.c_str());
        return false;
    }

    CDirectoryWalker walker;
    walker.Start(&sourceDrive, source.c_str(), "*.*");
    while (const char* name = walker.Next())
    {
        const CIString sourceEntry = source + "\\" + name;
        const CIString destinationEntry = into + "\\" + name;
        const CIString sourceEntryFull = sourceDrive.path + sourceEntry;
        const Identity entry(sourceEntryFull, false);
        // The entry's own identity decides here, not the walker's answer, since the walker also
        // reports a link to a folder as a folder.
        if (entry.found && entry.id.isDirectory)
        {
            if (!recursive)
                continue;
            if (entry.id.device != copy.device)
            {
                FileSystemLog("Pominieto katalog %s: lezy na innym urzadzeniu.\n", sourceEntryFull.c_str());
                copy.skipped = true;
                continue;
            }
            // The nested call creates its destination folder before it walks, so empty sub-folders
            // are copied too. A failure ends the whole copy at once and what was copied so far
            // stays.
            if (!CopyTree(copy, sourceEntry, destinationEntry, true, merge))
                return false;
            continue;
        }
        if (entry.found && entry.id.isLink && walker.IsDirectory())
        {
            // Never descend through a link.
            if (recursive)
            {
                FileSystemLog("Pominieto katalog %s: jest dowiazaniem.\n", sourceEntryFull.c_str());
                copy.skipped = true;
            }
            continue;
        }
        // Plain files get here, and so do links to files; for those CopyOneFile compares the
        // identity of the file behind the link.
        if (!CopyOneFile(sourceEntryFull, destinationDrive.path + destinationEntry))
            return false;
    }
    return true;
}

// Deletes the files of a folder, and its sub-folders when recursive; the folder itself
// goes when recursive or when it held no sub-folder. Links are deleted, never followed,
// and folders on another device than the first are left alone.
bool KillTree(CFileDrive& drive, const CIString& directory, bool recursive, uint64_t device)
{
    // Remembers that a sub-folder was seen, whether or not it was deleted, for the decision about
    // the folder itself at the end.
    bool metSubdirectory = false;
    CDirectoryWalker walker;
    walker.Start(&drive, directory.c_str(), "*.*");
    while (const char* name = walker.Next())
    {
        const CIString entryPath = directory + "\\" + name;
        const CIString full = drive.path + entryPath;
        const Identity entry(full, false);
        // A link to a folder fails this test and goes on to DeleteLocalFile, which removes the
        // link and leaves the folder behind it alone.
        if (entry.found && entry.id.isDirectory && !entry.id.isLink)
        {
            metSubdirectory = true;
            if (recursive && entry.id.device == device && !KillTree(drive, entryPath, true, device))
                return false;
            continue;
        }
        if (!platform::DeleteLocalFile(full.str()))
        {
            FileSystemLog("Nie mozna usunac pliku %s\n", full.c_str());
            return false;
        }
    }
    // Without recursion a folder holding "a.txt" and "sub" loses "a.txt" but stays, and the call
    // still succeeds. A folder that held only files goes with them.
    if (recursive || !metSubdirectory)
    {
        const CIString full = drive.path + directory;
        if (!platform::RemoveLocalDirectory(full.str()))
        {
            FileSystemLog("Nie mozna usunac katalogu %s.\n", full.c_str());
            return false;
        }
    }
    return true;
}

// A drive on "/" for the operations on rooted paths. Its path is the empty drive name,
// so that joining it with a rooted path gives that path back.
std::unique_ptr<CFileDrive> MakeRootDrive()
{
    // The path can be cleared only after the constructor has opened the folder. Left at "\", it
    // would turn "\a" into "\\a" when joined. A failed drive is returned too, so the caller has to
    // look at ok.
    auto drive = std::make_unique<CDirectoryDrive>("\\");
    if (drive->ok)
        drive->path.clear();
    return drive;
}

// Tells the two failures apart because they are reported differently: NoFolder leaves the drive
// unset, while LeavesFolder has set it, so that the message can name the folder.
enum class MountFolderResult
{
    Inside,
    NoFolder,
    LeavesFolder,
};

// Where a mounted path lies in its mount's local folder: the folder's drive and the joined,
// normalised path, which may not leave the folder. The mount's name is taken off the path.
MountFolderResult ResolveInMountFolder(CIString& path, CFileDrive*& drive, CIString& full)
{
    // This takes the mount name off path even when the function then fails. The pointers lead into
    // the mount table, so the caller must hold the file system's lock for as long as it uses the
    // drive.
    CMountPoint* mount = gFileSystem.FindMountPoint(path);
    if (!mount || !mount->directoryDrive)
        return MountFolderResult::NoFolder;
    drive = mount->directoryDrive.get();
    full = drive->path + path;
    // The length keeps the drive's own path fixed while the rest is normalised. For a drive on
    // "\srv\game", the path "\fx\..\a.txt" becomes "\srv\game\a.txt", while "\..\a.txt" would
    // leave the folder and is refused.
    if (!NormalizePath(full, drive->path.size()))
        return MountFolderResult::LeavesFolder;
    return MountFolderResult::Inside;
}

// The line for a path that climbs out of its mount's local folder (LeavesFolder): the file
// queries name their operation first, opening and listing have a form of their own.
void LogLeavesFolder(const CIString& path, const CFileDrive& drive, const char* operation = nullptr)
{
    if (operation != nullptr)
        FileSystemLog("%s: proba dostepu do pliku %s, znajdujacego sie poza katalogiem %s.\n", operation,
                      path.c_str(), drive.path.c_str());
    else
        FileSystemLog("Proba dostepu do pliku/katalogu %s, ktory znajduje sie w katalogu nadrzednym do "
                      "zamontowanego %s.\n",
                      path.c_str(), drive.path.c_str());
}

} // namespace filesystemdetail

struct CFileSystem::State
{
    // Guards the table, the listener and the error text. Public methods take it and then call each
    // other, as FileExists does with FindMountPoint, so one thread must be able to enter it more
    // than once.
    platform::CriticalSection lock;
    // The system's text for an error number, for the diagnostic printer.
    char errorText[1024] = {};
    // A std::map keeps its elements in place when others are added or removed. CFileFinder relies
    // on that, since it holds a pointer to its mount between calls.
    std::map<CIString, CMountPoint, filesystemdetail::MountNameLess> mounts;
    // Atomic because RecordFileUse and IsRecording read it without taking the lock.
    std::atomic<bool> recording{false};
    CArchiveProgressListener* listener = nullptr;
};

// The parameters hide the members of the same name, so the expression in zip(zip ? 1 : 0) reads
// the parameter.
CUsedFileSet::CUsedFileSet(const CIString& archiveName, const CIString& mountName, bool zip)
    : archiveName(archiveName), mountName(mountName), zip(zip ? 1 : 0)
{
}

// ---------------------------------------------------------------------------------------
// Diagnostic printers

void CFileSystem::PrintDiagnostic(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}

void CFileSystem::PrintDiagnosticWithErrors(const char* format, ...)
{
    // Taken first: printing may change it.
    const int error = errno;
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    // Needed for errorText, which all threads share; the scratch buffer is local. The text is cut
    // to fit the 1024 bytes of the buffer.
    platform::CriticalSectionLock lock(m_state->lock);
    // The system's error number is the same errno here; its text goes through the file
    // system's buffer, the library's straight from strerror.
    char scratch[256];
    std::snprintf(m_state->errorText, sizeof(m_state->errorText), "%s",
                  strerror_r(error, scratch, sizeof(scratch)));
    std::printf("Opis bledu win32: %s\n", m_state->errorText);
    std::printf("Opis bledu stdlib: %s\n", std::strerror(error));
}

// ---------------------------------------------------------------------------------------
// Shared routines

void StripTrailingSeparator(CIString& path)
{
    // Takes off one separator at most: "a\" becomes "a", "a\\" becomes "a\", and a lone "\"
    // becomes empty.
    if (!path.empty() && filesystemdetail::IsSeparator(path[path.size() - 1]))
        path.erase(path.size() - 1);
}

int CountLeadingSeparators(const char* text)
{
    int count = 0;
    // The terminator is no separator, so the count ends within the text; null and empty text give
    // 0.
    while (text && filesystemdetail::IsSeparator(text[count]))
        ++count;
    return count;
}

const char* CFileSystem::GetPathRoot(const char* path)
{
    // "/" is the only root and it is no drive: what stays after removing the root is the
    // whole path, still led by its separator.
    return path && filesystemdetail::IsSeparator(path[0]) ? "" : nullptr;
}

bool CFileSystem::MakeAbsolutePath(const CIString& path, CIString& absolute)
{
    // A rooted path only has its slashes turned, whereas a relative one is completed by the
    // platform. Callers compare the results as text, so both kinds must come out with backslashes
    // and normalised. On failure absolute is left unchanged.
    if (GetPathRoot(path.c_str()))
    {
        absolute = path;
        for (size_t i = 0; i < absolute.size(); ++i)
        {
            if (absolute[i] == '/')
                absolute[i] = '\\';
        }
    }
    else
    {
        std::string full;
        if (!platform::GetFullLocalPath(path.str(), full))
        {
            FileSystemLog("Nie mozna uzyskac pelnej sciezki dla katalogu %s.\n", path.c_str());
            return false;
        }
        absolute = CIString(std::move(full));
    }
    NormalizePath(absolute, 0);
    return true;
}

CMountPoint* CFileSystem::FindMountPoint(CIString& path)
{
    platform::CriticalSectionLock lock(m_state->lock);
    const std::string_view text = path;
    // Longest name first: "textures2" must not hide "textures", nor "a" hide "a\b".
    for (size_t end = text.size(); end > 0; --end)
    {
        // Only cuts at a separator or at the very end count. For "textures\wood\a.tga" the lengths
        // tried are 19, 13 and 8, and if "textures" is the mount, path becomes "\wood\a.tga". A
        // path that is just the mount name becomes empty, which means the drive's root.
        if (end < text.size() && text[end] != '\\')
            continue;
        const auto found = m_state->mounts.find(text.substr(0, end));
        // A name left without drives (a failed archive mount keeps its name) serves
        // nothing and must not hide a shorter mount.
        if (found != m_state->mounts.end() && (found->second.directoryDrive || found->second.archiveDrive))
        {
            path.erase(0, end);
            return &found->second;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Targets of the file operations

CFileTarget::CFileTarget(const char* operation) : operation(operation) {}

CFileTarget::~CFileTarget() = default;

bool CFileTarget::Resolve(CIString& path, bool needsDrive, bool mustExist)
{
    // Everything is reset first, so one target can be resolved again without keeping results of
    // the last call. On success path holds the part below the drive and fullPath the complete
    // local path.
    drive = nullptr;
    info = FileInfo();
    exists = false;
    m_temporaryDrive.reset();

    if (const char* root = CFileSystem::GetPathRoot(path.c_str()))
    {
        NormalizePath(path, 0);
        fullPath = path;
        platform::LocalFileAttributes attributes;
        // A missing file is an error only with mustExist. Otherwise the call succeeds with exists
        // false and an info of zeros, which is how CopyFile gets a destination that is still to be
        // created.
        exists = platform::GetLocalFileAttributes(fullPath.str(), attributes);
        if (exists)
        {
            info.isDirectory = attributes.isDirectory ? 1 : 0;
            info.dosDateTime = attributes.dosDateTime;
            info.size = attributes.size;
        }
        else if (mustExist)
        {
            FileSystemLog("%s: nie znaleziono pliku: %s\n", operation, fullPath.c_str());
            return false;
        }
        path.erase(0, std::strlen(root));
        // For a rooted path drive stays null here, so callers that pass needsDrive as false have
        // to work with fullPath alone.
        if (!needsDrive)
            return true;
        m_temporaryDrive = filesystemdetail::MakeRootDrive();
        if (!m_temporaryDrive->ok)
        {
            FileSystemLog("%s: nie udalo sie utworzyc klasy obslugujacej naped %s z katalogiem %s.\n",
                          operation, "/", fullPath.c_str());
            m_temporaryDrive.reset();
            return false;
        }
        // The target owns this drive, and the pointer is good only until the target is resolved
        // again or destroyed.
        drive = m_temporaryDrive.get();
        return true;
    }

    const filesystemdetail::MountFolderResult where =
        filesystemdetail::ResolveInMountFolder(path, drive, fullPath);
    if (where == filesystemdetail::MountFolderResult::NoFolder)
    {
        drive = nullptr;
        FileSystemLog("%s: nie znaleziono mount pointu lub nie ma on katalogu lokalnego.\n", operation);
        return false;
    }
    const size_t rootLength = drive->path.size();
    if (where == filesystemdetail::MountFolderResult::LeavesFolder)
    {
        filesystemdetail::LogLeavesFolder(path, *drive, operation);
        drive = nullptr;
        return false;
    }
    // The path is taken from the normalised text, so later steps work on the same file that was
    // checked. With the folder "\srv\game", the full path "\srv\game\fx\a.txt" gives "\fx\a.txt".
    path = fullPath.substr(rootLength);
    exists = drive->GetFileInfo(path, info);
    if (!exists && mustExist)
    {
        FileSystemLog("%s: nie znaleziono pliku: %s\n", operation, fullPath.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Construction and mounts

CFileSystem::CFileSystem() : m_state(std::make_unique<State>()) {}

CFileSystem::~CFileSystem() = default;

bool CFileSystem::MountArchive(const char* name, const char* archivePath)
{
    platform::CriticalSectionLock lock(m_state->lock);
    CIString mountName(name);
    StripTrailingSeparator(mountName);
    // Creates the entry when the name is new. It stays in the table even if the rest fails, and
    // FindMountPoint passes over it as long as it has no drive.
    CMountPoint& mount = m_state->mounts[mountName];

    CIString absolute;
    if (!MakeAbsolutePath(CIString(archivePath), absolute))
    {
        FileSystemLog(
            "Przy probie zamontowania archiwum %s, nie udalo sie przeksztalcic sciezki wzglednej na "
            "bezwzgledna.\n",
            archivePath ? archivePath : "");
        return false;
    }
    // A name without an archive takes the path even when the archive does not open (yet):
    // it is where recording builds the archive. A name whose archive is mounted keeps that
    // archive and its path when another one fails to replace it, so the path always names
    // the archive actually read.
    if (!mount.archiveDrive)
        mount.archivePath = absolute;

    std::unique_ptr<CFileDrive> drive;
    // The last four characters choose the archive kind, ignoring case, so "MAPS.ZIP" opens as a
    // ZIP. A path shorter than that has an empty extension and ends in the unknown-type message.
    const std::string_view extension =
        absolute.size() >= 4 ? std::string_view(absolute).substr(absolute.size() - 4) : std::string_view();
    if (EqualsNoCase(extension, ".zip"))
        drive = std::make_unique<CZipDrive>(absolute.c_str());
    else if (EqualsNoCase(extension, ".zap"))
        drive = std::make_unique<CZapDrive>(absolute);
    else
    {
        FileSystemLog("Nieznany typ archiwum %s.\n", absolute.c_str());
        return false;
    }
    // The new drive is tested while the old one is still mounted. Only a good one reaches the move
    // below, so a failed replacement leaves reading as it was.
    if (!drive->ok)
    {
        FileSystemLog("Nie mozna podlaczyc archiwum %s.\n", absolute.c_str());
        return false;
    }
    mount.archivePath = absolute;
    mount.archiveDrive = std::move(drive);
    return true;
}

bool CFileSystem::MountDirectory(const char* name, const char* directoryPath)
{
    platform::CriticalSectionLock lock(m_state->lock);
    const CIString given(directoryPath);
    platform::LocalFileAttributes attributes;
    if (given.empty() || !platform::GetLocalFileAttributes(given.str(), attributes) ||
        !attributes.isDirectory)
    {
        FileSystemLog("Proba zamontowania nie istniejacego katalogu %s.\n", given.c_str());
        return false;
    }
    CIString absolute;
    if (!MakeAbsolutePath(given, absolute))
    {
        FileSystemLog(
            "Przy probie zamontowania katalogu %s, nie udalo sie przeksztalcic sciezki wzglednej na "
            "bezwzgledna.\n",
            given.c_str());
        return false;
    }
    StripTrailingSeparator(absolute);

    // Compares the new folder with the folder of each mount, including one already held under the
    // same name. A nested folder is therefore refused even when the mount would only be replaced.
    for (auto& [mountName, mount] : m_state->mounts)
    {
        CIString mounted;
        if (!mount.directoryDrive || !MakeAbsolutePath(mount.directoryDrive->path, mounted))
            continue;
        StripTrailingSeparator(mounted);
        // With "\srv\game" mounted, "\srv\game\maps" is refused because the character at index 9
        // is a backslash. "\srv\game2" has a "2" there and is accepted.
        const CIString& shorter = absolute.size() < mounted.size() ? absolute : mounted;
        const CIString& longer = absolute.size() < mounted.size() ? mounted : absolute;
        // Identical folders may be mounted under several names; nested ones may not.
        if (longer.size() > shorter.size() && StartsWithNoCase(longer, shorter) &&
            longer[shorter.size()] == '\\')
        {
            FileSystemLog(
                "Wykryto probe podlaczenia katalogu %s, ktory \"zachodzi\" na zamontowany wczesniej "
                "katalog %s.\n",
                given.c_str(), mounted.c_str());
            return false;
        }
    }

    auto drive = std::make_unique<CDirectoryDrive>(absolute.c_str());
    if (!drive->ok)
    {
        FileSystemLog("Nie mozna podlaczyc katalogu %s.\n", absolute.c_str());
        return false;
    }
    CIString mountName(name);
    StripTrailingSeparator(mountName);
    // The table is touched only after all checks have passed. An existing mount keeps its archive
    // and gets the new folder in place of the old one.
    m_state->mounts[mountName].directoryDrive = std::move(drive);
    return true;
}

void CFileSystem::UnmountArchive(const char* name)
{
    platform::CriticalSectionLock lock(m_state->lock);
    const auto found = m_state->mounts.find(std::string_view(name ? name : ""));
    if (found == m_state->mounts.end())
        return;
    found->second.archiveDrive.reset();
    // The entry stays while a folder is still mounted under the name, and its archivePath stays
    // with it for StartRecording to use. Unknown names are ignored.
    if (!found->second.directoryDrive)
        m_state->mounts.erase(found);
}

void CFileSystem::UnmountDirectory(const char* name)
{
    platform::CriticalSectionLock lock(m_state->lock);
    const auto found = m_state->mounts.find(std::string_view(name ? name : ""));
    if (found == m_state->mounts.end())
        return;
    found->second.directoryDrive.reset();
    // The mirror of UnmountArchive: an archive that is still mounted keeps the entry alive.
    if (!found->second.archiveDrive)
        m_state->mounts.erase(found);
}

// ---------------------------------------------------------------------------------------
// Paths, opening, existence

CIString CFileSystem::ResolvePath(const char* name, const char* extension, const char* location)
{
    if (!name)
        name = "";
    // Builds location, separator, name, dot and extension in turn. ("hill", "scene", "globals")
    // gives "globals\hill.scene", and the same comes from location "globals/", name "\hill" and
    // extension ".scene".
    CIString path;
    if (location && location[0])
    {
        path = location;
        char& last = path[path.size() - 1];
        if (last == '/')
            last = '\\';
        else if (last != '\\')
            path += '\\';
    }

    const int leading = CountLeadingSeparators(path.c_str());
    const bool nameLedBySeparator = filesystemdetail::IsSeparator(name[0]);
    // Applies when the location is nothing but one or two separators and the name starts with one
    // too. Location "\\" and name "\a" join to three separators, and one is cut to leave "\\a".
    if (!path.empty() && static_cast<size_t>(leading) == path.size() && leading <= 2 && nameLedBySeparator)
    {
        // A UNC-style prefix survives: at most two leading separators remain.
        path += name;
        const int now = CountLeadingSeparators(path.c_str());
        if (now > 2)
            path.erase(0, static_cast<size_t>(now - 2));
    }
    else
    {
        // The location already ends in a separator, so one at the start of the name is dropped.
        // Without a location the name keeps it and stays a rooted path.
        path += (!path.empty() && nameLedBySeparator) ? name + 1 : name;
    }

    if (extension && extension[0])
    {
        if (extension[0] == '.')
            ++extension;
        // Name and extension may each bring the dot, yet one is enough: "a." with ".txt" gives
        // "a.txt".
        if (path.empty() || path[path.size() - 1] != '.')
            path += '.';
        path += extension;
    }

    // An empty name leaves "globals\" at this point, and cutting the separator makes it "globals",
    // the mount itself.
    StripTrailingSeparator(path);
    for (size_t i = 0; i < path.size(); ++i)
    {
        if (path[i] == '/')
            path[i] = '\\';
    }
    return path;
}

CFileStream* CFileSystem::OpenRead(const CIString& logicalPath, bool binary)
{
    platform::CriticalSectionLock lock(m_state->lock);
    // Rooted paths go past the mount table. A missing file returns null without a message, while a
    // folder or a file that will not open is reported. The stream returned belongs to the caller.
    if (GetPathRoot(logicalPath.c_str()))
    {
        platform::LocalFileAttributes attributes;
        if (!platform::GetLocalFileAttributes(logicalPath.str(), attributes))
            return nullptr;
        // A folder opens on Linux but reads nothing; it is no file.
        FILE* file = attributes.isDirectory ? nullptr
                                            : platform::OpenLocalFile(logicalPath.str(), binary ? "rb" : "r");
        if (!file)
        {
            FileSystemLog("Nie mozna otworzyc pliku %s.\n", logicalPath.c_str());
            return nullptr;
        }
        FileInfo info;
        info.dosDateTime = attributes.dosDateTime;
        info.size = attributes.size;
        return new CStdioStream(file, info);
    }

    // FindMountPoint shortens the string it is given, so it works on a copy and the caller's path
    // stays whole.
    CIString path = logicalPath;
    CMountPoint* mount = FindMountPoint(path);
    if (!mount)
        return nullptr;
    // The folder is asked first, so a loose file hides the one of the same path in the archive.
    // The archive is tried only when the folder gives no stream.
    if (mount->directoryDrive)
    {
        if (CFileStream* stream = mount->directoryDrive->OpenFile(path, binary))
            return stream;
    }
    return mount->archiveDrive ? mount->archiveDrive->OpenFile(path, binary) : nullptr;
}

FILE* CFileSystem::OpenWrite(const CIString& logicalPath, bool binary)
{
    CIString localPath;
    // Archives cannot be written, so a mounted path needs a local folder. Missing folders on the
    // way are not created here, and both open modes empty a file that already exists.
    if (!GetLocalWritePath(logicalPath, localPath))
        return nullptr;
    return platform::OpenLocalFile(localPath.str(), binary ? "wb" : "w");
}

bool CFileSystem::GetLocalWritePath(const CIString& logicalPath, CIString& localPath)
{
    return FindLocalPath(logicalPath, localPath, true);
}

bool CFileSystem::GetLocalPath(const CIString& logicalPath, CIString& localPath)
{
    return FindLocalPath(logicalPath, localPath, false);
}

bool CFileSystem::FindLocalPath(const CIString& logicalPath, CIString& localPath, bool writing)
{
    platform::CriticalSectionLock lock(m_state->lock);
    // A rooted path is returned as given, without normalising it or looking whether it exists.
    // When the function returns false, localPath is left unchanged.
    if (GetPathRoot(logicalPath.c_str()))
    {
        localPath = logicalPath;
        return true;
    }
    CIString path = logicalPath;
    CFileDrive* drive = nullptr;
    CIString full;
    const filesystemdetail::MountFolderResult where =
        filesystemdetail::ResolveInMountFolder(path, drive, full);
    if (where == filesystemdetail::MountFolderResult::NoFolder)
    {
        // A reader may still find its file in an archive, so a mount without a folder is reported
        // only for writing. Leaving the folder is reported in both cases.
        if (writing)
            FileSystemLog("Zapis do pliku: Nie znaleziono mount pointa lub nie jest do niego podlaczony "
                          "katalog lokalny.\n");
        return false;
    }
    if (where == filesystemdetail::MountFolderResult::LeavesFolder)
    {
        filesystemdetail::LogLeavesFolder(path, *drive);
        return false;
    }
    localPath = full;
    return true;
}

bool CFileSystem::FileExists(const char* name, const char* extension, const char* location)
{
    platform::CriticalSectionLock lock(m_state->lock);
    CIString path = ResolvePath(name, extension, location);
    if (GetPathRoot(path.c_str()))
    {
        platform::LocalFileAttributes attributes;
        // Asks only for attributes, so an existing folder counts as well as a file.
        return platform::GetLocalFileAttributes(path.str(), attributes);
    }
    CMountPoint* mount = FindMountPoint(path);
    if (!mount)
        return false;
    if (mount->directoryDrive && mount->directoryDrive->Exists(path))
        return true;
    return mount->archiveDrive && mount->archiveDrive->Exists(path);
}

uint32_t CFileSystem::GetFileTime(const char* name, const char* extension, const char* location)
{
    platform::CriticalSectionLock lock(m_state->lock);
    CIString path = ResolvePath(name, extension, location);
    if (GetPathRoot(path.c_str()))
    {
        platform::LocalFileAttributes attributes;
        return platform::GetLocalFileAttributes(path.str(), attributes) ? attributes.dosDateTime : 0;
    }
    CMountPoint* mount = FindMountPoint(path);
    if (!mount)
        return 0;
    // The drives are asked in the order OpenRead uses, so the time belongs to the file that would
    // be opened. The result 0 stands both for a missing file and for an unknown time.
    FileInfo info;
    if (mount->directoryDrive && mount->directoryDrive->GetFileInfo(path, info))
        return info.dosDateTime;
    if (mount->archiveDrive && mount->archiveDrive->GetFileInfo(path, info))
        return info.dosDateTime;
    return 0;
}

// ---------------------------------------------------------------------------------------
// File operations on local folders

bool CFileSystem::MakeDirectory(const char* name, const char* extension, const char* location)
{
    platform::CriticalSectionLock lock(m_state->lock);
    CIString path = ResolvePath(name, extension, location);
    if (path.empty())
        return false;
    if (const char* root = GetPathRoot(path.c_str()))
    {
        // The root is the empty string, so the tree is built from the whole path with nothing in
        // front of it. Folders that already exist count as success.
        NormalizePath(path, 0);
        return filesystemdetail::MakeDirectoryTree(CIString(root), path.substr(std::strlen(root)));
    }
    CFileDrive* drive = nullptr;
    CIString full;
    const filesystemdetail::MountFolderResult where =
        filesystemdetail::ResolveInMountFolder(path, drive, full);
    if (where == filesystemdetail::MountFolderResult::NoFolder)
        return false;
    if (where == filesystemdetail::MountFolderResult::LeavesFolder)
    {
        filesystemdetail::LogLeavesFolder(path, *drive);
        return false;
    }
    // What remains begins with the separator that MakeDirectoryTree expects. "globals\fx\new"
    // leaves "\fx\new", while "globals" alone leaves nothing, and its folder exists already.
    const CIString within = full.substr(drive->path.size());
    if (within.empty())
        return true;
    return filesystemdetail::MakeDirectoryTree(drive->path, within);
}

bool CFileSystem::CopyFile(const char* sourceName, const char* sourceExtension, const char* sourceLocation,
                           const char* destinationName, const char* destinationExtension,
                           const char* destinationLocation, bool recursive, bool merge)
{
    platform::CriticalSectionLock lock(m_state->lock);
    // Sources in archives are not copied: the source needs a folder (or a root) too.
    CIString sourcePath = ResolvePath(sourceName, sourceExtension, sourceLocation);
    CFileTarget source("CopyFile");
    if (!source.Resolve(sourcePath, true, true))
        return false;

    CIString destinationPath = ResolvePath(destinationName, destinationExtension, destinationLocation);
    CFileTarget destination("CopyFile");
    // Only a folder copy needs a drive on the destination side, because CopyTree works on drive
    // and path pairs. A single file is copied by its full path.
    if (!destination.Resolve(destinationPath, source.info.isDirectory != 0, false))
        return false;

    if (source.info.isDirectory)
    {
        // Without recursion sub-folders are skipped, so nested source and destination do no harm.
        // With it, nesting in either direction is refused before anything is created.
        if (recursive)
        {
            CIString from;
            CIString to;
            if (MakeAbsolutePath(source.fullPath, from) && MakeAbsolutePath(destination.fullPath, to))
            {
                StripTrailingSeparator(from);
                StripTrailingSeparator(to);
                // Compares text, so "\a" and "\a\b" are caught while "\a" and "\ab" pass. Overlaps
                // hidden behind a link do not show in the text; the identity checks in CopyTree
                // look for those.
                const bool toInside =
                    to.size() > from.size() && StartsWithNoCase(to, from) && to[from.size()] == '\\';
                const bool fromInside =
                    from.size() > to.size() && StartsWithNoCase(from, to) && from[to.size()] == '\\';
                if (toInside || fromInside)
                {
                    FileSystemLog("Wykryto zachodzenie katalogow %s i %s.\n", source.fullPath.c_str(),
                                  destination.fullPath.c_str());
                    return false;
                }
            }
        }
        filesystemdetail::TreeCopy copy;
        copy.sourceDrive = source.drive;
        copy.destinationDrive = destination.drive;
        // Everything that can be copied is; a left-out sub-folder still answers false.
        return filesystemdetail::CopyTree(copy, sourcePath, destinationPath, recursive, merge) &&
               !copy.skipped;
    }

    CIString destinationFull = destination.fullPath;
    if (destination.exists && destination.info.isDirectory)
    {
        // The separator is kept with the name, so source "\srv\a.txt" and folder "\srv\out" give
        // "\srv\out\a.txt".
        const size_t separator = source.fullPath.rfind('\\');
        destinationFull +=
            std::string_view(source.fullPath).substr(separator == CIString::npos ? 0 : separator);
    }
    else
    {
        // The missing parent folders are made first, since opening the destination would fail
        // without them. "\fx\a.txt" needs "\fx", while "\a.txt" has its separator at 0 and needs
        // nothing.
        const size_t lastSeparator = destinationPath.rfind('\\');
        if (lastSeparator != CIString::npos && lastSeparator > 0)
        {
            // A rooted destination has no drive here, and its path is already complete, so the
            // base in front of it is empty.
            const CIString base = destination.drive ? destination.drive->path : CIString();
            if (!filesystemdetail::MakeDirectoryTree(base, destinationPath.substr(0, lastSeparator)))
            {
                FileSystemLog("CopyFile: nie mozna utworzyc drzewa katalogow dla pliku %s.\n",
                              destination.fullPath.c_str());
                return false;
            }
        }
    }
    return filesystemdetail::CopyOneFile(source.fullPath, destinationFull);
}

bool CFileSystem::KillFile(const char* name, const char* extension, const char* location, bool recursive)
{
    platform::CriticalSectionLock lock(m_state->lock);
    CIString path = ResolvePath(name, extension, location);
    CFileTarget target("KillFile");
    if (!target.Resolve(path, true, true))
        return false;

    // The mount's own folder, or the bare root, is never deleted (nor a link in its place).
    const bool ownFolder = CountLeadingSeparators(path.c_str()) == static_cast<int>(path.size());
    if (ownFolder && target.info.isDirectory)
        return false;

    // A link goes itself, whatever it leads to.
    const filesystemdetail::Identity top(target.fullPath, false);
    // Files and links end here whatever recursive says. Only real folders go on to the mount check
    // and KillTree.
    if (!target.info.isDirectory || (top.found && top.id.isLink))
    {
        if (!platform::DeleteLocalFile(target.fullPath.str()))
        {
            FileSystemLog("Nie mozna usunac pliku %s\n", target.fullPath.c_str());
            return false;
        }
        return true;
    }

    CIString absolute;
    if (MakeAbsolutePath(target.fullPath, absolute))
    {
        StripTrailingSeparator(absolute);
        for (auto& [mountName, mount] : m_state->mounts)
        {
            CIString mounted;
            if (!mount.directoryDrive || !MakeAbsolutePath(mount.directoryDrive->path, mounted))
                continue;
            // Refuses a folder that has a mounted folder somewhere below it, because deleting it
            // would take the files away from under that drive. The backslash test keeps
            // "\srv\game" from matching "\srv\game2".
            if (mounted.size() > absolute.size() && StartsWithNoCase(mounted, absolute) &&
                mounted[absolute.size()] == '\\')
            {
                FileSystemLog(
                    "KillFile: nie mozna usunac katalogu %s, gdyz jego podkatalog %s jest zamontowany.\n",
                    target.fullPath.c_str(), mounted.c_str());
                return false;
            }
        }
    }

    // The device of the starting folder goes with the call, so that sub-folders lying on another
    // device are recognised and left alone.
    return filesystemdetail::KillTree(*target.drive, path, recursive, top.id.device);
}

bool CFileSystem::SetFileAttribs(uint32_t attributes, const char* name, const char* extension,
                                 const char* location)
{
    platform::CriticalSectionLock lock(m_state->lock);
    CIString path = ResolvePath(name, extension, location);
    CFileTarget target("SetFileAttribs");
    // No drive is asked for because fullPath is enough. The file must exist locally; one that is
    // only in an archive is reported as not found.
    if (!target.Resolve(path, false, true))
        return false;
    return platform::SetLocalFileAttributeBits(target.fullPath.str(), attributes);
}

bool CFileSystem::GetFileAttribs(uint32_t& attributes, const char* name, const char* extension,
                                 const char* location)
{
    platform::CriticalSectionLock lock(m_state->lock);
    CIString path = ResolvePath(name, extension, location);
    CFileTarget target("GetFileAttribs");
    if (!target.Resolve(path, false, true))
        return false;
    const uint32_t bits = platform::GetLocalFileAttributeBits(target.fullPath.str());
    // The out parameter is written only on success, so the caller's value survives a failure.
    if (bits == platform::kInvalidFileAttributes)
        return false;
    attributes = bits;
    return true;
}

// ---------------------------------------------------------------------------------------
// Directory searches

bool CFileSystem::FindFirst(CFileFinder& finder)
{
    platform::CriticalSectionLock lock(m_state->lock);
    // Prepares the search without asking a drive, so it succeeds even for a folder that does not
    // exist. The first FindNext then finds nothing.
    CIString directory = finder.directory;
    CMountPoint* mount = FindMountPoint(directory);
    if (!mount)
    {
        finder.mountPoint = nullptr;
        return false;
    }
    if (!directory.empty() && directory[0] == '\\')
        directory.erase(0, 1);
    finder.directory = directory;
    finder.mountPoint = mount;
    // A null drive tells FindNext that the listing has not begun, which makes it call the drive's
    // FindFirst.
    finder.drive = nullptr;
    finder.name.clear();
    finder.isDirectory = 0;

    CIString pattern;
    for (size_t i = 0; i < finder.pattern.size(); ++i)
    {
        // Runs of stars shrink to one: "a**b" becomes "a*b", and "**.**" becomes "*.*", which is
        // then cleared to mean every name.
        if (finder.pattern[i] == '*' && !pattern.empty() && pattern[pattern.size() - 1] == '*')
            continue;
        pattern += finder.pattern[i];
    }
    if (pattern == CIString("*") || pattern == CIString("*.*"))
        pattern.clear();
    finder.pattern = pattern;
    return true;
}

bool CFileSystem::FindNext(CFileFinder& finder)
{
    platform::CriticalSectionLock lock(m_state->lock);
    CMountPoint* mount = finder.mountPoint;
    if (!mount)
        return false;
    CFileDrive* folder = mount->directoryDrive.get();
    CFileDrive* archive = mount->archiveDrive.get();

    DirEntry entry;
    bool found = false;
    if (!finder.drive)
    {
        // A folder without a match falls through to the archive at once, so the caller sees one
        // listing and not an early end.
        if (folder && folder->FindFirst(finder, entry))
        {
            finder.drive = folder;
            found = true;
        }
        else if (archive)
        {
            finder.drive = archive;
            found = archive->FindFirst(finder, entry);
        }
    }
    else
    {
        found = finder.drive->FindNext(finder, entry);
        // The switch happens once: after it finder.drive is the archive, so the end of the
        // archive's listing is the end of the search.
        if (!found && finder.drive == folder && archive)
        {
            // The folder ran out: the archive continues the listing.
            finder.drive = archive;
            found = archive->FindFirst(finder, entry);
        }
    }
    // The record keeps its last name and stays open here; CFileFinder::FindNext closes it when it
    // receives false.
    if (!found)
        return false;
    finder.name = entry.name;
    finder.isDirectory = entry.isDirectory;
    return true;
}

bool CFileSystem::FindClose(CFileFinder& finder)
{
    platform::CriticalSectionLock lock(m_state->lock);
    CMountPoint* mount = finder.mountPoint;
    if (!mount)
        return false;
    bool closed = true;
    if (mount->directoryDrive)
    {
        // The handle is reset right after closing, so the finder's destructor does not close it
        // again.
        closed = platform::FindCloseLocalFile(finder.findHandle);
        finder.findHandle = platform::kInvalidFindHandle;
    }
    if (mount->archiveDrive && closed)
        closed = mount->archiveDrive->EndFind(finder);
    // From here on the finder counts as closed, and a second FindClose returns false without
    // touching a drive.
    finder.mountPoint = nullptr;
    return closed;
}

// ---------------------------------------------------------------------------------------
// Used-file recording

void CFileSystem::StartRecording(bool zip)
{
    platform::CriticalSectionLock lock(m_state->lock);
    // A second call changes nothing: the sets gathered so far and the archive kind chosen first
    // are kept.
    if (m_state->recording)
        return;
    for (auto& [mountName, mount] : m_state->mounts)
    {
        // The path given to MountArchive comes first, then that of a mounted archive. A mount that
        // never had an archive uses its own name.
        CIString archive = mount.archivePath;
        if (archive.empty())
            archive = mount.archiveDrive ? mount.archiveDrive->path : mountName;
        // Only an extension of the last component goes; a dot in a folder name stays.
        const size_t dot = archive.rfind('.');
        const size_t separator = archive.str().find_last_of("\\/");
        // "\srv\game.v2\globals.zap" has its last dot after the last separator and becomes
        // "\srv\game.v2\globals.zip" for a ZIP. In "\srv\game.v2\globals" the dot belongs to the
        // folder, so the new extension is simply added.
        if (dot != CIString::npos && (separator == std::string::npos || dot > separator))
            archive.erase(dot);
        archive += zip ? ".zip" : ".zap";
        mount.usedFiles = std::make_unique<CUsedFileSet>(archive, mountName, zip);
        // Reading goes to the folders while recording.
        mount.archiveDrive.reset();
    }
    // Set last, so that the unlocked test in RecordFileUse does not succeed before each mount has
    // its set.
    m_state->recording = true;
}

void CFileSystem::RecordFileUse(const char* name, bool compress, const char* extension, const char* location)
{
    // Tested before the lock is taken, which keeps the call cheap while nothing is being recorded.
    if (!m_state->recording)
        return;
    platform::CriticalSectionLock lock(m_state->lock);
    CIString path = ResolvePath(name, extension, location);
    CMountPoint* mount = FindMountPoint(path);
    if (!mount || !mount->usedFiles)
        return;
    FileInfo info;
    CFileDrive* drive = nullptr;
    if (mount->directoryDrive && mount->directoryDrive->GetFileInfo(path, info))
        drive = mount->directoryDrive.get();
    else if (mount->archiveDrive && mount->archiveDrive->GetFileInfo(path, info))
        drive = mount->archiveDrive.get();
    // Folders and files found in neither drive are left out without a message. The date comes from
    // the drive that has the file.
    if (drive && !info.isDirectory)
        AddUsedFile(*mount->usedFiles, *drive, path, info.dosDateTime, compress);
}

bool CFileSystem::AddUsedFile(CUsedFileSet& set, CFileDrive& drive, const CIString& pathWithinDrive,
                              uint32_t dosDateTime, bool compress)
{
    // Normalising gives different spellings of a path one key: "\fx\a.txt" and "\fx\..\fx\a.txt"
    // both end as "fx\a.txt". The key has no leading separator and is relative to the mount.
    CIString full = drive.path + pathWithinDrive;
    if (!NormalizePath(full, drive.path.size()))
    {
        FileSystemLog("Proba dodania do archiwum pliku %s, ktory wychodzi poza zbior %s.\n",
                      pathWithinDrive.c_str(), drive.path.c_str());
        return false;
    }
    CIString key = full.substr(drive.path.size());
    if (!key.empty() && key[0] == '\\')
        key.erase(0, 1);
    if (key.empty())
        return false;
    // Finds the entry or creates it, so a file used twice is stored once. The first key is kept,
    // while the date and the compress flag come from the latest use.
    UsedFile& file = set.files[key];
    if (file.key.empty())
        file.key = key;
    file.dosDateTime = dosDateTime;
    file.compress = compress ? 1 : 0;
    // Cleared because the values belong to a written archive. WriteZipArchive, for one, fills in
    // size after it has stored the file.
    file.size = 0;
    file.packedSize = 0;
    file.dataOffset = 0;
    file.reserved = 0;
    return true;
}

bool CFileSystem::WriteRecordedArchives()
{
    platform::CriticalSectionLock lock(m_state->lock);
    if (!m_state->recording)
        return true;
    // Off first: the writers read through the file system, and nothing they open may
    // join a set while it is being written.
    m_state->recording = false;

    bool allWritten = true;
    for (auto& [mountName, mount] : m_state->mounts)
    {
        if (!mount.usedFiles)
            continue;
        CUsedFileSet& set = *mount.usedFiles;
        if (!set.files.empty())
        {
            const CIString archive = set.archiveName;
            set.written = 0;
            // Writes beside the old archive, for example "globals.zip.tmp" for "globals.zip". If
            // writing fails, the old file has not been touched.
            set.archiveName += ".tmp";
            const bool ok = set.zip ? WriteZipArchive(set) : WriteZapArchive(set);
            if (ok)
            {
                // The old archive is about to be replaced under a drive that may map it.
                mount.archiveDrive.reset();
                // Written is still 0 if the writer succeeded without making a file, and then there
                // is nothing to move. A failed move deletes the temporary file and makes the whole
                // call return false.
                if (set.written && !platform::MoveLocalFile(set.archiveName.str(), archive.str(), true))
                {
                    FileSystemLog("Nie mozna zastapic archiwum %s plikiem %s.\n", archive.c_str(),
                                  set.archiveName.c_str());
                    platform::DeleteLocalFile(set.archiveName.str());
                    allWritten = false;
                }
            }
            else
            {
                allWritten = false;
            }
        }
        // The set goes whether or not its archive was written, and the loop continues with the
        // next mount. A new attempt has to record again, and the new archive is not mounted here.
        mount.usedFiles.reset();
    }
    return allWritten;
}

void CFileSystem::SetArchiveProgressListener(CArchiveProgressListener* listener)
{
    platform::CriticalSectionLock lock(m_state->lock);
    m_state->listener = listener;
}

CArchiveProgressListener* CFileSystem::GetArchiveProgressListener()
{
    platform::CriticalSectionLock lock(m_state->lock);
    return m_state->listener;
}

bool CFileSystem::IsRecording() const
{
    // Reads the atomic flag alone, so no lock is needed.
    return m_state->recording;
}

// ---------------------------------------------------------------------------------------
// ZIP archives of recorded files

namespace filesystemdetail
{

// minizip's stdio functions, but the file is created through the platform, so that the
// archive name is a file-system path like every other.
voidpf OpenZipOutput(voidpf, const void* filename, int mode)
{
    if (!filename)
        return nullptr;
    // The other functions in the table remain minizip's stdio ones, so the handle returned has to
    // be a FILE pointer. Null makes the zip open fail.
    const char* fopenMode = (mode & ZLIB_FILEFUNC_MODE_CREATE) ? "wb" : "rb";
    return platform::OpenLocalFile(static_cast<const char*>(filename), fopenMode);
}

// Copies one recorded file into an entry that is already open.
bool WriteZipEntryData(zipFile zip, CInputFile& input, uint8_t* block)
{
    uint32_t remaining = static_cast<uint32_t>(input.GetSize());
    while (remaining > 0)
    {
        // Full blocks first, then the rest: two and a half blocks take three rounds. An empty file
        // takes none and succeeds, leaving an empty entry.
        const uint32_t n = remaining < CUsedFileSet::kBlockSize ? remaining : CUsedFileSet::kBlockSize;
        if (!input.Read(block, n) || zipWriteInFileInZip(zip, block, n) != ZIP_OK)
            return false;
        remaining -= n;
    }
    return true;
}

} // namespace filesystemdetail

bool WriteZipArchive(CUsedFileSet& set)
{
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    // Replaces only the open function, after the fill call has set them all; the other way round
    // it would be overwritten.
    io.zopen64_file = &filesystemdetail::OpenZipOutput;
    zipFile zip = zipOpen2_64(set.archiveName.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip)
    {
        FileSystemLog("Blad zapisu archiwum ZIP %s.\n", set.archiveName.c_str());
        return false;
    }
    // The nothrow form turns lack of memory into ok being false. The code then still reaches
    // zipClose and the deletion of the unfinished file, which an exception would skip.
    set.blocks[0].reset(new (std::nothrow) uint8_t[CUsedFileSet::kBlockSize]);
    bool ok = set.blocks[0] != nullptr;
    for (auto it = set.files.begin(); ok && it != set.files.end(); ++it)
    {
        UsedFile& file = it->second;
        CInputFile input;
        // The key is relative to the mount, so the mount name is given as the location and the
        // file is found through the mount table like any other.
        if (!input.Open(file.key.c_str(), true, nullptr, set.mountName.c_str()))
        {
            FileSystemLog("Nie mozna otworzyc pliku %s przy tworzeniu archiwum ZIP.\n", file.key.c_str());
            ok = false;
            break;
        }
        // ZIP names separate with '/'; the ZIP drive turns them back into '\'.
        std::string name = file.key.str();
        for (char& c : name)
        {
            if (c == '\\')
                c = '/';
        }
        zip_fileinfo info = {};
        info.dosDate = file.dosDateTime;
        // Method 0 stores the data unchanged, so the compression level matters only for deflated
        // entries.
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  file.compress ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, 0) != ZIP_OK)
        {
            ok = false;
            break;
        }
        ok = filesystemdetail::WriteZipEntryData(zip, input, set.blocks[0].get());
        // Closed even when writing the data failed, since an entry that was opened has to be
        // closed before the archive is. Both results must be good for the file to count.
        const bool closed = zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok || !closed)
        {
            FileSystemLog("Blad odczytu lub zapisu pliku %s przy tworzeniu archiwum ZIP.\n",
                          file.key.c_str());
            ok = false;
            break;
        }
        file.size = static_cast<uint32_t>(input.GetSize());
        // The listener is fetched again for each file, so it can be changed or removed between two
        // files. It hears only of files that were stored completely.
        if (CArchiveProgressListener* listener = gFileSystem.GetArchiveProgressListener())
            listener->OnArchiveFileWritten(file.key);
    }
    set.blocks[0].reset();
    // Each path after a successful open comes through here, which is why the loop breaks and does
    // not return. Closing writes the central directory, without which the archive cannot be read,
    // so a failure here counts as a failed archive.
    if (zipClose(zip, nullptr) != ZIP_OK)
        ok = false;
    if (!ok)
    {
        FileSystemLog("Blad zapisu archiwum ZIP %s.\n", set.archiveName.c_str());
        platform::DeleteLocalFile(set.archiveName.str());
        return false;
    }
    // Tells WriteRecordedArchives that there is a finished file to move into place.
    set.written = 1;
    return true;
}
