// The virtual file system: the mount table that maps logical paths such as
// "globals\standard_game.feel" to mounted folders and archives, the file operations on
// mounted folders, and the recording of used files from which archives are rebuilt.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

#include "files/FileDrive.h"
#include "files/IString.h"

class CFileFinder;

// One file read from a mount while recording: what its archive will hold.
struct UsedFile
{
    // Path below the mount's folder or archive, without a leading separator
    // ("hills\a.feel").
    CIString key;
    uint32_t dosDateTime = 0;
    uint32_t size = 0;
    uint32_t packedSize = 0;
    uint32_t dataOffset = 0;
    uint32_t reserved = 0;
    uint8_t compress = 0;
};

// The files read from one mount while recording, and the archive they go into.
class CUsedFileSet
{
public:
    // Bytes of each block buffer of the archive writers.
    static constexpr uint32_t kBlockSize = 131072;

    CUsedFileSet(const CIString& archiveName, const CIString& mountName, bool zip);

    // The archive to write; while writing it carries the ".tmp" of the temporary file.
    CIString archiveName;
    CIString mountName;
    // Write a ZIP archive, else a ZAP one.
    uint8_t zip = 0;
    // Set by a writer that finished its archive.
    uint8_t written = 0;
    // Two block buffers of kBlockSize bytes, present only while an archive is written.
    std::unique_ptr<uint8_t[]> blocks[2];
    // Keyed by UsedFile::key, in CIString order: the order archives are written in.
    std::map<CIString, UsedFile> files;
};

// Told the key of each file written into a recorded archive (every ZIP entry, every
// deflated ZAP member).
class CArchiveProgressListener
{
public:
    virtual ~CArchiveProgressListener() = default;
    virtual void OnArchiveFileWritten(const CIString& key) = 0;
};

// The value of the mount table: a mount's folder, its archive, or both. The folder is
// asked first.
class CMountPoint
{
public:
    std::unique_ptr<CFileDrive> archiveDrive;
    std::unique_ptr<CFileDrive> directoryDrive;
    // Present only while recording.
    std::unique_ptr<CUsedFileSet> usedFiles;
    // The absolute path given to MountArchive; empty otherwise.
    CIString archivePath;
};

// A local file that an operation works on: a path in a mounted folder, or a local path
// with a root. Resolving checks that it stays inside its folder.
class CFileTarget
{
public:
    // operation names the caller in messages ("CopyFile", "KillFile", ...).
    explicit CFileTarget(const char* operation);
    ~CFileTarget();
    CFileTarget(const CFileTarget&) = delete;
    CFileTarget& operator=(const CFileTarget&) = delete;

    // path is the logical or rooted path; it becomes the path within the drive (or below
    // the root). needsDrive asks for a drive also for a rooted path; mustExist fails on a
    // missing file. Call inside the file system's lock.
    bool Resolve(CIString& path, bool needsDrive, bool mustExist);

    const char* operation;
    // The local path, in the file system's backslash form.
    CIString fullPath;
    // The drive to work in: the mount's folder, or a temporary drive on the root.
    CFileDrive* drive = nullptr;
    FileInfo info;
    bool exists = false;

private:
    std::unique_ptr<CFileDrive> m_temporaryDrive;
};

class CFileSystem
{
public:
    CFileSystem();
    ~CFileSystem();
    CFileSystem(const CFileSystem&) = delete;
    CFileSystem& operator=(const CFileSystem&) = delete;

    // Mounts a ".zip" or ".zap" file; replaces the name's previous archive. A mount that
    // fails keeps the name's previous archive and its path; a name without an archive
    // keeps the path given, where recording builds the archive.
    bool MountArchive(const char* name, const char* archivePath);
    // Mounts a folder; replaces the name's previous folder. One folder may be mounted
    // under several names, but never inside or around another mounted folder.
    bool MountDirectory(const char* name, const char* directoryPath);
    void UnmountArchive(const char* name);
    void UnmountDirectory(const char* name);

    // Builds the logical path of (name, extension, location); null means none.
    CIString ResolvePath(const char* name, const char* extension, const char* location);

    // A new stream owned by the caller, or null.
    CFileStream* OpenRead(const CIString& path, bool binary);
    // A stdio file ("w" or "wb") owned by the caller, or null. Only mounted folders and
    // rooted local paths are written.
    FILE* OpenWrite(const CIString& path, bool binary);
    // The local file OpenWrite would create for the path, for writers that replace a file
    // through a temporary beside it; false (logged) where OpenWrite would refuse the path.
    bool GetLocalWritePath(const CIString& path, CIString& localPath);
    // The local file or folder a mounted folder gives the path, for readers that look at
    // the local file itself; false, with nothing logged, where no folder backs the path
    // (an archive's mount, or no mount). A path leaving its folder is logged and false.
    bool GetLocalPath(const CIString& path, CIString& localPath);

    bool FileExists(const char* name, const char* extension, const char* location);
    // MS-DOS date and time (date high, time low) of the file; 0 when not found.
    uint32_t GetFileTime(const char* name, const char* extension, const char* location);
    bool CopyFile(const char* sourceName, const char* sourceExtension, const char* sourceLocation,
                  const char* destinationName, const char* destinationExtension,
                  const char* destinationLocation, bool recursive, bool merge);
    bool KillFile(const char* name, const char* extension, const char* location, bool recursive);
    bool MakeDirectory(const char* name, const char* extension, const char* location);
    // Windows attribute bits (platform::kFileAttribute...); only read-only is stored.
    bool SetFileAttribs(uint32_t attributes, const char* name, const char* extension, const char* location);
    bool GetFileAttribs(uint32_t& attributes, const char* name, const char* extension, const char* location);

    // The engine side of CFileFinder.
    bool FindFirst(CFileFinder& finder);
    bool FindNext(CFileFinder& finder);
    bool FindClose(CFileFinder& finder);

    // Used-file recording: archives holding exactly what a run read from each mount.
    void StartRecording(bool zip);
    void RecordFileUse(const char* name, bool compress, const char* extension, const char* location);
    // Writes every mount's archive; true when each one with records was written.
    bool WriteRecordedArchives();
    void SetArchiveProgressListener(CArchiveProgressListener* listener);
    CArchiveProgressListener* GetArchiveProgressListener();
    bool IsRecording() const;

    // Shared with the drives and writers.
    // The root of a local path, or null for a logical path. "/" is the only root: a
    // path led by a separator has the root "" (the empty drive name before that
    // separator), so removing the root leaves the path as it is.
    static const char* GetPathRoot(const char* path);
    // Rooted paths stay; others are made absolute against the working folder. The result
    // is normalised and in backslash form.
    bool MakeAbsolutePath(const CIString& path, CIString& absolute);
    // The mount whose name is the longest prefix of the path on a component boundary,
    // ignoring case; the name (and nothing else) is removed from the front of the path.
    // Null (path unchanged) when none. The mount point stays valid until its name is
    // unmounted.
    CMountPoint* FindMountPoint(CIString& path);

    // Diagnostic printers to the standard output: the formatted text alone, or followed
    // by the system's and the standard library's texts for the current error number.
    void PrintDiagnostic(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintDiagnosticWithErrors(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    struct State;

    // GetLocalWritePath when writing (a path no folder backs is logged), else GetLocalPath.
    bool FindLocalPath(const CIString& path, CIString& localPath, bool writing);
    bool AddUsedFile(CUsedFileSet& set, CFileDrive& drive, const CIString& pathWithinDrive,
                     uint32_t dosDateTime, bool compress);

    std::unique_ptr<State> m_state;
};

extern CFileSystem gFileSystem;

// Removes one trailing '\' or '/'.
void StripTrailingSeparator(CIString& path);
// Number of '\' and '/' at the start of the text.
int CountLeadingSeparators(const char* text);

// Writes the set's archive name as a ZIP archive from its records, in key order; sets the
// written flag on success. On failure the file is removed and false returned.
bool WriteZipArchive(CUsedFileSet& set);
