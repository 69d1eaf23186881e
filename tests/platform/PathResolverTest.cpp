// Case-insensitive, confined path resolution over a real folder tree built per test:
// separators, dots, escapes, absolute paths, symbolic links, creation and the cache.
#include "platform/PathResolver.h"
#include "TestFiles.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using platform::PathError;
using platform::PathResolver;

// Checks how a resolver maps loosely spelled paths onto a real folder tree. For the fixture's
// tests SetUp builds Root under a fresh temporary folder, with an outside folder beside it for the
// escapes and links to aim at, and TearDown removes the lot. Expected turns a root-relative answer
// into the absolute path a resolver should return. The table puts single lookups through one
// resolver; the tests after it change the disk under a resolver and invalidate it, vary the root,
// and let four threads share one resolver.
class PathResolverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion here makes the framework skip the test body, so no test runs against a
        // tree that was not built.
        const std::string folder = MakeTempFolder("resolver").string();
        ASSERT_FALSE(folder.empty());
        m_base = folder;
        m_root = m_base / "Root";
        // Parents are made along the way, so this first call also creates Root, Data and Textures.
        fs::create_directories(m_root / "Data" / "Textures" / "Hills");
        fs::create_directories(m_root / "Data" / "Sounds");
        fs::create_directories(m_root / "case");
        fs::create_directories(m_base / "outside");
        Touch(m_root / "Data" / "Textures" / "Hills" / "Hill01.TGA");
        Touch(m_root / "file.txt");
        // Two names that differ only in case need a case-sensitive file system; elsewhere both
        // calls would hit one file and the table's rows for this folder would fail.
        Touch(m_root / "case" / "Same.txt");
        Touch(m_root / "case" / "same.txt");
        Touch(m_base / "outside" / "secret.txt");
        // A link's target is read from the folder that holds the link: from Root/Data, two steps
        // up is m_base, so this one reaches m_base/outside. The link to Textures stays within the
        // root.
        fs::create_directory_symlink("../../outside", m_root / "Data" / "OutLink");
        fs::create_directory_symlink("Textures", m_root / "Data" / "inlink");
        fs::create_symlink("../outside/secret.txt", m_root / "FileLink");
        // A symbolic link can be made without its target existing, which gives the table its
        // dangling case.
        fs::create_symlink("no-such-target", m_root / "dangling");
    }

    // Links are removed as links and not followed; the outside folder goes because it too lies
    // under m_base.
    void TearDown() override { fs::remove_all(m_base); }

    // The stream is a temporary, closed at the end of the statement, so the file is on disk when
    // this returns. The parent folder must exist already.
    static void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

    // The canonical root as the resolver reports it (the temp folder may be a link).
    std::string Expected(const std::string& relative) const
    {
        // Canonical form needs an existing path, so this can be called only after SetUp. The
        // relative part is appended as written and must carry the exact case found on disk.
        const std::string root = fs::canonical(m_root).string();
        return relative.empty() ? root : root + "/" + relative;
    }

    fs::path m_base;
    fs::path m_root;
};

// One row of the table. For a row with an error the expected path stays empty and is not looked
// at.
struct ResolveCase
{
    std::string path;
    bool forCreate;
    PathError error;      // None when the path resolves
    std::string expected; // relative to the root
};

TEST_F(PathResolverTest, ResolvesTable)
{
    // Dots are counted as the path is walked: Data\..\.. goes to depth 1, 0, then -1, and is
    // refused even if later parts lead back in. A missing folder followed by .. cancels out and
    // need not exist. The name with an embedded null passes its length of 14, since a plain
    // literal would end at the null after 8 characters.
    const ResolveCase cases[] = {
        // Case and separators.
        {"data\\textures\\HILLS\\hill01.tga", false, PathError::None, "Data/Textures/Hills/Hill01.TGA"},
        {"DATA/Textures\\hills/HILL01.TGA", false, PathError::None, "Data/Textures/Hills/Hill01.TGA"},
        {"Data//Textures\\\\Hills\\", false, PathError::None, "Data/Textures/Hills"},
        {"", false, PathError::None, ""},
        {".", false, PathError::None, ""},
        // Dots inside the root.
        {".\\Data\\.\\Textures\\..\\Textures\\Hills\\Hill01.tga", false, PathError::None,
         "Data/Textures/Hills/Hill01.TGA"},
        {"Data\\..\\FILE.TXT", false, PathError::None, "file.txt"},
        {"missing\\..\\file.txt", false, PathError::None, "file.txt"},
        // Leaving the root, even to come back.
        {"..", false, PathError::OutsideRoot, ""},
        {"..\\Root\\file.txt", false, PathError::OutsideRoot, ""},
        {"Data\\..\\..\\outside\\secret.txt", false, PathError::OutsideRoot, ""},
        {"Data/Textures/../../../Root/file.txt", false, PathError::OutsideRoot, ""},
        {"./../file.txt", false, PathError::OutsideRoot, ""},
        // Absolute paths.
        {"\\Data", false, PathError::Absolute, ""},
        {"/etc/passwd", false, PathError::Absolute, ""},
        {"\\\\server\\share\\file.txt", false, PathError::Absolute, ""},
        {"C:\\Windows", false, PathError::Absolute, ""},
        {"c:file.txt", false, PathError::Absolute, ""},
        // Missing and misused components.
        {"Data\\Missing.txt", false, PathError::NotFound, ""},
        {"Nowhere\\Hill01.TGA", false, PathError::NotFound, ""},
        {"file.txt\\inside", false, PathError::NotADirectory, ""},
        {std::string("file.txt\0/../x", 14), false, PathError::BadName, ""},
        // Names differing only in case: the exact one, else the first in byte order.
        {"case\\same.txt", false, PathError::None, "case/same.txt"},
        {"case\\Same.txt", false, PathError::None, "case/Same.txt"},
        {"CASE\\SAME.TXT", false, PathError::None, "case/Same.txt"},
        // Symbolic links: inside followed, outside or dangling refused.
        {"data\\INLINK\\hills\\hill01.tga", false, PathError::None, "Data/inlink/Hills/Hill01.TGA"},
        {"Data\\outlink\\secret.txt", false, PathError::LinkOutsideRoot, ""},
        {"Data\\OutLink", false, PathError::LinkOutsideRoot, ""},
        {"filelink", false, PathError::LinkOutsideRoot, ""},
        {"Dangling", false, PathError::LinkOutsideRoot, ""},
        // For creating: the existing prefix is resolved, the rest kept as given.
        {"data\\TEXTURES\\NewFile.TGA", true, PathError::None, "Data/Textures/NewFile.TGA"},
        {"DATA\\New Folder\\Sub/x.txt", true, PathError::None, "Data/New Folder/Sub/x.txt"},
        {"data\\textures\\hills\\HILL01.TGA", true, PathError::None, "Data/Textures/Hills/Hill01.TGA"},
        {"New\\..\\data\\.\\Save.dat", true, PathError::None, "Data/Save.dat"},
        {"..\\x.txt", true, PathError::OutsideRoot, ""},
        {"/tmp/x.txt", true, PathError::Absolute, ""},
        {"file.txt\\new.txt", true, PathError::NotADirectory, ""},
        {"dangling", true, PathError::LinkOutsideRoot, ""},
        {"Data\\OutLink\\new.txt", true, PathError::LinkOutsideRoot, ""},
    };

    // One resolver serves the whole table, so later rows also run against whatever the earlier
    // ones left in its cache.
    PathResolver resolver(m_root.string());
    ASSERT_TRUE(resolver.IsValid());
    EXPECT_EQ(resolver.GetRoot(), Expected(""));
    for (const ResolveCase& c : cases)
    {
        // Both starting values are sentinels. A refused path must leave the string alone, and
        // since no row expects BadRoot, a success that forgot to write its error code would show
        // up too.
        std::string resolved = "untouched";
        PathError error = PathError::BadRoot;
        const bool ok = c.forCreate ? resolver.ResolveForCreate(c.path, resolved, &error)
                                    : resolver.Resolve(c.path, resolved, &error);
        EXPECT_EQ(error, c.error) << c.path << ": " << platform::GetPathErrorText(error);
        if (c.error == PathError::None)
        {
            EXPECT_TRUE(ok) << c.path;
            EXPECT_EQ(resolved, Expected(c.expected)) << c.path;
        }
        else
        {
            EXPECT_FALSE(ok) << c.path;
            EXPECT_EQ(resolved, "untouched") << c.path;
        }
    }
}

TEST_F(PathResolverTest, InvalidateShowsCreatedAndDeletedFiles)
{
    PathResolver resolver(m_root.string());
    std::string resolved;
    // This miss makes the resolver look into Sounds before the file exists, so a remembered
    // listing would be out of date further down.
    EXPECT_FALSE(resolver.Resolve("data\\sounds\\JUMP.OGG", resolved));
    ASSERT_TRUE(resolver.ResolveForCreate("data\\sounds\\JUMP.OGG", resolved));
    EXPECT_EQ(resolved, Expected("Data/Sounds/JUMP.OGG"));

    // The name on disk is spelled differently from the request, so the answer shows whether it
    // came from the folder or from the caller.
    Touch(m_root / "Data" / "Sounds" / "jump.ogg");
    // A name differing only in case from a file already listed.
    Touch(m_root / "Data" / "Textures" / "Hills" / "hill01.tga");
    fs::remove(m_root / "file.txt");
    // The files were changed directly on disk, without the resolver taking part; it has to be told
    // before the lookups below can count on the new state.
    resolver.Invalidate();

    PathError error = PathError::None;
    ASSERT_TRUE(resolver.Resolve("data\\sounds\\JUMP.OGG", resolved, &error));
    EXPECT_EQ(resolved, Expected("Data/Sounds/jump.ogg"));
    // Creating the same name again now reuses the file that exists.
    ASSERT_TRUE(resolver.ResolveForCreate("Data\\Sounds\\Jump.Ogg", resolved));
    EXPECT_EQ(resolved, Expected("Data/Sounds/jump.ogg"));
    // Both spellings exist now, and each request must get its exact match and not just the first
    // name that fits.
    ASSERT_TRUE(resolver.Resolve("Data\\Textures\\Hills\\hill01.tga", resolved));
    EXPECT_EQ(resolved, Expected("Data/Textures/Hills/hill01.tga"));
    ASSERT_TRUE(resolver.Resolve("Data\\Textures\\Hills\\Hill01.TGA", resolved));
    EXPECT_EQ(resolved, Expected("Data/Textures/Hills/Hill01.TGA"));
    EXPECT_FALSE(resolver.Resolve("FILE.TXT", resolved, &error));
    EXPECT_EQ(error, PathError::NotFound);
}

TEST_F(PathResolverTest, RootIsCanonicalAndAMissingRootRefusesEverything)
{
    // Root/Data/.././ comes back to Root, so the reported root must have lost the dots and the
    // trailing separator.
    const std::string roundabout = (m_root / "Data" / ".." / ".").string() + "/";
    PathResolver viaDots(roundabout);
    ASSERT_TRUE(viaDots.IsValid());
    EXPECT_EQ(viaDots.GetRoot(), Expected(""));

    // A root reached through a link is confined to the link's target.
    PathResolver viaLink((m_root / "Data" / "inlink").string());
    std::string resolved;
    PathError error = PathError::None;
    ASSERT_TRUE(viaLink.Resolve("hills\\hill01.tga", resolved, &error));
    EXPECT_EQ(resolved, Expected("Data/Textures/Hills/Hill01.TGA"));
    // Sounds does exist beside Textures, but this resolver's root is Textures itself, so one step
    // up already leaves it.
    EXPECT_FALSE(viaLink.Resolve("..\\Sounds", resolved, &error));
    EXPECT_EQ(error, PathError::OutsideRoot);

    PathResolver missing((m_base / "no-such-folder").string());
    EXPECT_FALSE(missing.IsValid());
    // Even the empty path, which would name the root itself, is refused.
    EXPECT_FALSE(missing.Resolve("", resolved, &error));
    EXPECT_EQ(error, PathError::BadRoot);
    PathResolver onFile((m_root / "file.txt").string());
    EXPECT_FALSE(onFile.IsValid());
    EXPECT_FALSE(onFile.ResolveForCreate("x", resolved, &error));
    EXPECT_EQ(error, PathError::BadRoot);
}

TEST(PathResolverRootTest, FileSystemRootJoinsWithoutDoubleSeparators)
{
    // This root already ends in a separator, so joining must give /proc/self and not //proc/self.
    // The test needs a system with /proc; self is a link there, and the result keeps the link's
    // own name.
    PathResolver resolver("/");
    std::string resolved;
    ASSERT_TRUE(resolver.Resolve("PROC\\Self", resolved));
    EXPECT_EQ(resolved, "/proc/self");
    ASSERT_TRUE(resolver.Resolve("", resolved));
    EXPECT_EQ(resolved, "/");
}

// What the threads share. The resolver is not owned and must outlive them; the counter is atomic
// because several threads may add to it at once.
struct ConcurrentLookups
{
    PathResolver* resolver;
    std::atomic<int> failures{0};
};

void ResolveRepeatedly(void* arg)
{
    // The output string is local, so the threads have just the resolver and the counter in common.
    auto* shared = static_cast<ConcurrentLookups*>(arg);
    std::string resolved;
    for (int i = 0; i < 2000; ++i)
    {
        if (!shared->resolver->Resolve("DATA\\textures\\hills\\HILL01.tga", resolved))
            shared->failures.fetch_add(1);
        // With 2000 rounds each thread drops the cache 20 times, at 0, 100 and so on up to 1900,
        // while the others are in the middle of lookups.
        if (i % 100 == 0)
            shared->resolver->Invalidate();
    }
}

TEST_F(PathResolverTest, ServesSeveralThreadsWhileTheCacheIsDropped)
{
    PathResolver resolver(m_root.string());
    ConcurrentLookups shared{&resolver};
    std::vector<platform::Thread> threads(4);
    for (platform::Thread& thread : threads)
        ASSERT_TRUE(thread.Start("Resolver", &ResolveRepeatedly, &shared));
    // Joining comes before the count is read and before the shared objects leave scope.
    for (platform::Thread& thread : threads)
        thread.Join();
    EXPECT_EQ(shared.failures.load(), 0);
}

} // namespace
