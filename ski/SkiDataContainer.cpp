// The data container as a whole, the replay list and the two player lists.
#include "ski/SkiDataContainer.h"

#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "platform/LocalFiles.h"
#include "platform/SafeReplace.h"
#include "ski/SkiDataDetail.h"
#include "ski/SkiListReader.h"
#include "ski/SkiPaths.h"

#include <algorithm>
#include <cstring>

// Keeps the replay names and the two player lists in memory and moves them between memory and
// disk. Binary lists are parsed into temporaries and swapped in only when the whole file made
// sense; saves build all the bytes first and hand them to SkiReplaceListFile. Text lists pass
// through one shared read slot and buffer instead. Player entries are held by pointer, so list
// growth leaves their addresses alone, and an entry about to die is reported to the reference
// tracker while its memory still exists. The cursor calls share one position per player list.
const char* const SkiDataContainer::kRecordFileNames[kRecordFiles] = {
    "Scenes\\recWins.list",   "Scenes\\recPodiums.list", "Scenes\\recRows.list",
    "Scenes\\recSeason.list", "Scenes\\recLongest.list", "Scenes\\recHighest.list",
};

// ---------------------------------------------------------------------------------------
// References

void SkiReferenceTracker::Gone(void* entry)
{
    // An entry that was never handed out is absent here, so callers may report every entry they
    // drop.
    const auto found = m_handedOut.find(entry);
    if (found == m_handedOut.end())
        return;
    // The class name is taken out before the erase, which invalidates the iterator. Erasing before
    // the hook runs also means that a nested call for the same entry finds nothing and reports it
    // once only.
    const char* className = found->second;
    m_handedOut.erase(found);
    if (m_hook)
        m_hook(m_context, entry, className);
}

void SkiReferenceTracker::AllGone()
{
    // Swapping the map into a local lets the hook call back into the tracker without disturbing
    // the loop, and leaves nothing handed out even when no hook is set.
    std::unordered_map<void*, const char*> handedOut;
    handedOut.swap(m_handedOut);
    if (m_hook)
    {
        for (const auto& [entry, className] : handedOut)
            m_hook(m_context, entry, className);
    }
}

// ---------------------------------------------------------------------------------------
// Shared file helpers

namespace skidata
{
// An empty file counts as a successful read with no bytes; false means that the read itself
// failed. Callers that need a count then fail in their own parsing, since not even four bytes are
// there.
bool ReadWholeFile(CInputFile& file, std::string& bytes)
{
    bytes.clear();
    const int32_t size = file.GetSize();
    if (size <= 0)
        return true;
    bytes.resize(static_cast<size_t>(size));
    if (!file.Read(bytes.data(), static_cast<uint32_t>(size)))
    {
        bytes.clear();
        return false;
    }
    return true;
}

bool BinaryCursor::Int32(int32_t& value)
{
    // A short read leaves both the position and the caller's value unchanged.
    if (Left() < 4)
        return false;
    value = static_cast<int32_t>(GetLe32(reinterpret_cast<const uint8_t*>(m_bytes.data() + m_at)));
    m_at += 4;
    return true;
}

bool BinaryCursor::Bytes(void* out, size_t n)
{
    // Comparing n with what is left, rather than adding it to the position, cannot overflow for a
    // huge n.
    if (Left() < n)
        return false;
    std::memcpy(out, m_bytes.data() + m_at, n);
    m_at += n;
    return true;
}

// Reads what AppendText writes: a 32-bit byte count, then the bytes. The negative test must come
// before the cast, which would turn -1 into a huge size. With a length of 5 and 3 bytes left it
// fails with the length already consumed, so a caller should give up on the file rather than read
// on.
bool BinaryCursor::Text(std::string& text)
{
    int32_t length = 0;
    if (!Int32(length) || length < 0 || static_cast<size_t>(length) > Left())
        return false;
    text.assign(m_bytes.data() + m_at, static_cast<size_t>(length));
    m_at += static_cast<size_t>(length);
    return true;
}

void AppendInt32(std::string& out, int32_t value)
{
    uint8_t bytes[4];
    PutLe32(bytes, static_cast<uint32_t>(value));
    out.append(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// The length counts bytes and no terminator is written: "Ab" takes 4 + 2 = 6 bytes, and an empty
// text takes 4.
void AppendText(std::string& out, const std::string& text)
{
    AppendInt32(out, static_cast<int32_t>(text.size()));
    out += text;
}
} // namespace skidata

using namespace skidata;

// The name is first resolved to a writable local path, because the replacement works on the real
// file and not through the mounted file system. The operation text only labels the log line.
bool SkiReplaceListFile(const std::string& fileName, const std::string& bytes, const char* operation)
{
    CIString localPath;
    if (!gFileSystem.GetLocalWritePath(gFileSystem.ResolvePath(fileName.c_str(), nullptr, nullptr),
                                       localPath))
    {
        SkiLogError("%s: %s cannot be written.", operation, fileName.c_str());
        return false;
    }
    if (!platform::ReplaceFileContents(localPath.str(), bytes.data(), bytes.size()))
    {
        SkiLogError("%s: %s could not be written; the previous file is kept.", operation, fileName.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Construction

SkiDataContainer::SkiDataContainer(Empty) {}

// The results of the loads are ignored, so one list that fails does not keep the later ones from
// loading.
SkiDataContainer::SkiDataContainer()
{
    LoadSaveFiles();
    LoadPlayers(0);
    LoadPlayers2();
    LoadSkocznias();
    LoadSponsors();
    LoadStuff();
    LoadRandomNames();
}

namespace
{
// Makes a new object for each entry in the same order, so ids and cursors mean the same in the
// copy while neither container can free the other's entries. The pointers must not be null.
template <typename Entry>
std::vector<std::unique_ptr<Entry>> CopyEntries(const std::vector<std::unique_ptr<Entry>>& entries)
{
    std::vector<std::unique_ptr<Entry>> copy;
    copy.reserve(entries.size());
    for (const std::unique_ptr<Entry>& entry : entries)
        copy.push_back(std::make_unique<Entry>(*entry));
    return copy;
}
} // namespace

// The link target base starts fresh, so links to the source do not follow to the copy. The tracker
// is left out of the initialisers too, so the copy has no hook until one is set.
SkiDataContainer::SkiDataContainer(const SkiDataContainer& other)
    : CLinkTarget(), m_replays(other.m_replays), m_hills(CopyEntries(other.m_hills)),
      m_hillCursor(other.m_hillCursor), m_sponsors(CopyEntries(other.m_sponsors)),
      m_stuff(CopyEntries(other.m_stuff)), m_suitCount(other.m_suitCount), m_skiCount(other.m_skiCount),
      m_records(other.m_records)
{
    for (int32_t list = 0; list < kPlayerLists; ++list)
    {
        m_players[list].entries = CopyEntries(other.m_players[list].entries);
        m_players[list].cursor = other.m_players[list].cursor;
    }
    for (int32_t i = 0; i < kNationalities; ++i)
    {
        m_firstNames[i] = other.m_firstNames[i];
        m_surnames[i] = other.m_surnames[i];
    }
}

SkiDataContainer::~SkiDataContainer()
{
    m_readSlot.reset();
    m_writeSlot.reset();
    // This has to happen in the destructor body: the entries are members and are freed only after
    // it, so the hook still gets pointers to live objects.
    m_references.AllGone();
}

template <typename Entries> void SkiDataContainer::ForgetEntries(Entries& entries)
{
    // With nothing handed out the lookup per entry is skipped. Otherwise every entry is reported
    // before clear() frees it. The list's cursor is not touched.
    if (m_references.HandedOutCount() > 0)
    {
        for (auto& entry : entries)
            m_references.Gone(entry.get());
    }
    entries.clear();
}

bool SkiDataContainer::ReadListThroughSlot(const char* fileName, std::string_view& bytes)
{
    bytes = std::string_view();
    // The new file object takes the place of whatever the read slot held, so a file opened there
    // earlier does not survive a list load.
    m_readSlot = std::make_unique<CInputFile>();
    bool read = false;
    if (m_readSlot->Open(fileName, true))
    {
        const int32_t size = m_readSlot->GetSize();
        // The buffer only ever grows: after a 100-byte list, a 60-byte one reuses the same storage
        // and the view covers just its 60 bytes.
        if (size > 0 && static_cast<size_t>(size) > m_listCapacity)
        {
            m_listBuffer.reset(new char[static_cast<size_t>(size)]);
            m_listCapacity = static_cast<size_t>(size);
        }
        // An empty file succeeds without touching the buffer, which may still be null, and leaves
        // the view empty.
        read = size <= 0 || m_readSlot->Read(m_listBuffer.get(), static_cast<uint32_t>(size));
        if (!read)
            SkiLogError("%s could not be read.", fileName);
        else if (size > 0)
            bytes = std::string_view(m_listBuffer.get(), static_cast<size_t>(size));
    }
    m_readSlot.reset();
    return read;
}

// ---------------------------------------------------------------------------------------
// Replay list

bool SkiDataContainer::LoadSaveFiles()
{
    CInputFile file;
    std::string bytes;
    if (!file.Open(kReplayListFile, true))
    {
        // A missing file empties the list, whereas an unreadable or damaged one keeps it.
        m_replays.clear();
        return false;
    }
    if (!ReadWholeFile(file, bytes))
    {
        SkiLogError("LoadSaveFiles: %s could not be read; the list is kept.", kReplayListFile);
        return false;
    }
    BinaryCursor cursor(bytes);
    int32_t count = 0;
    std::vector<std::string> names;
    // Each name needs at least its 4-byte length, which bounds a believable count: a 12-byte file
    // has 8 bytes left after the count, so at most 2 names. A wild count is refused before the
    // loop starts.
    bool whole = cursor.Int32(count) && count >= 0 && static_cast<size_t>(count) <= cursor.Left() / 4;
    for (int32_t i = 0; whole && i < count; ++i)
    {
        std::string name;
        whole = cursor.Text(name);
        names.push_back(std::move(name));
    }
    if (!whole)
    {
        SkiLogError("LoadSaveFiles: %s is damaged; the list is kept.", kReplayListFile);
        return false;
    }
    // The member changes only here, after every name was read, so a file that breaks off halfway
    // cannot leave half a list.
    m_replays = std::move(names);
    return true;
}

bool SkiDataContainer::SaveSaveFiles()
{
    std::string bytes;
    AppendInt32(bytes, static_cast<int32_t>(m_replays.size()));
    for (const std::string& name : m_replays)
        AppendText(bytes, name);
    return SkiReplaceListFile(kReplayListFile, bytes, "SaveSaveFiles");
}

namespace
{
// Two replay names that name one file: the same parts, letter case aside.
bool SameReplayName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i] == '/' ? '\\' : a[i];
        char y = b[i] == '/' ? '\\' : b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool EqualsNoCase(const std::string& a, const char* b)
{
    return SameReplayName(a, std::string(b));
}
} // namespace

// Tests the name's text first and asks the file system last, so a name that fails a text test
// never reaches the disk. The first reason found decides and is logged. The confined path is
// filled by the third test, and the attribute query relies on it.
bool SkiDataContainer::ReplayNameIsDeletable(const std::string& name, size_t droppedIndex) const
{
    const char* reason = nullptr;
    std::string confined;
    if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos)
        reason = "it is not a relative name";
    else if (SkiPathClimbs(name))
        reason = "it holds \"..\"";
    else if (!SkiConfinePath(name.c_str(), confined, "AddEntryToSaveFiles") ||
             confined.find('\\') == std::string::npos ||
             !EqualsNoCase(SkiPathFirstPart(confined), kReplayFolder))
        reason = "it is not inside \"Locals\"";
    else
    {
        for (size_t i = 0; i < m_replays.size() && reason == nullptr; ++i)
        {
            // Skips the dropped entry itself, then looks for another spelling of the same file,
            // whose replay would otherwise vanish while still listed.
            if (i != droppedIndex && SameReplayName(m_replays[i], name))
                reason = "another entry names it";
        }
    }
    if (reason == nullptr)
    {
        uint32_t attributes = 0;
        if (!gFileSystem.GetFileAttribs(attributes, confined.c_str(), nullptr, nullptr))
            reason = "it is not there";
        else if (attributes & platform::kFileAttributeDirectory)
            reason = "it is a folder";
    }
    if (reason != nullptr)
    {
        SkiLogWarning(
            "AddEntryToSaveFiles: the oldest replay \"%s\" leaves the list; its file is not deleted: %s.",
            name.c_str(), reason);
        return false;
    }
    return true;
}

bool SkiDataContainer::AddEntryToSaveFiles(const char* fileName)
{
    if (fileName == nullptr)
        return false;
    // The copy keeps the text usable even when the caller's pointer leads into m_replays, which is
    // changed below.
    const std::string name = fileName;
    // A name already first leaves the list as it is: nothing to write.
    if (!m_replays.empty() && m_replays.front() == name)
        return true;
    // This match ignores case and slash style, unlike the exact test above, so a name listed in
    // another spelling is removed and put back in front with the new spelling.
    const auto listed = std::find_if(m_replays.begin(), m_replays.end(),
                                     [&](const std::string& entry) { return SameReplayName(entry, name); });
    if (listed != m_replays.end())
    {
        m_replays.erase(listed);
    }
    else
    {
        // Makes room for one more name, and loops because a loaded file may hold more than the
        // limit: 25 names lose 6, leaving 19 before the insert.
        while (m_replays.size() >= static_cast<size_t>(kMaxReplays))
        {
            const size_t oldest = m_replays.size() - 1;
            std::string dropped = m_replays[oldest];
            if (!SameReplayName(dropped, name) && ReplayNameIsDeletable(dropped, oldest))
            {
                std::string confined;
                SkiConfinePath(dropped.c_str(), confined, "AddEntryToSaveFiles");
                if (!gFileSystem.KillFile(confined.c_str(), nullptr, nullptr, false))
                    SkiLogWarning("AddEntryToSaveFiles: the oldest replay \"%s\" could not be deleted.",
                                  dropped.c_str());
            }
            // The name leaves the list whether or not its file was deleted; otherwise the loop
            // would never end.
            m_replays.pop_back();
        }
    }
    m_replays.insert(m_replays.begin(), name);
    return SaveSaveFiles();
}

// ---------------------------------------------------------------------------------------
// Players

namespace
{
// Any number but 0 gives the computer players' file, so callers check IsPlayerList first.
const char* PlayersFileOf(int32_t which)
{
    return which == 0 ? SkiDataContainer::kPlayersFile : SkiDataContainer::kComPlayersFile;
}

// The fixed block plus two 4-byte lengths, which is what a player with empty name and surname
// takes.
constexpr size_t kSmallestPlayerEntry = PlayerInfo::kBlockSize + 8;
} // namespace

bool SkiDataContainer::LoadPlayers(int32_t which, const char* fileName)
{
    if (!IsPlayerList(which))
        return false;
    std::string confined = PlayersFileOf(which);
    // A given name replaces the default only once it is confined; a refused name ends the call
    // with the list untouched.
    if (fileName != nullptr && !SkiConfinePath(fileName, confined, "LoadPlayers"))
        return false;
    PlayerCursorList& list = m_players[which];
    CInputFile file;
    if (!file.Open(confined.c_str(), true))
    {
        ForgetEntries(list.entries);
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(file, bytes))
    {
        SkiLogError("LoadPlayers: %s could not be read; the list is kept.", confined.c_str());
        return false;
    }
    BinaryCursor cursor(bytes);
    int32_t count = 0;
    // The same bound as for the replay names, and it also keeps the reserve below within what the
    // file could really hold.
    bool whole = cursor.Int32(count) && count >= 0 &&
                 static_cast<size_t>(count) <= cursor.Left() / kSmallestPlayerEntry;
    PlayerList loaded;
    if (whole)
        loaded.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; whole && i < count; ++i)
    {
        auto player = std::make_unique<PlayerInfo>();
        uint8_t block[PlayerInfo::kBlockSize];
        whole =
            cursor.Bytes(block, sizeof(block)) && cursor.Text(player->name) && cursor.Text(player->surname);
        DecodePlayerBlock(block, *player);
        loaded.push_back(std::move(player));
    }
    if (!whole)
    {
        SkiLogError("LoadPlayers: %s is damaged; the list is kept.", confined.c_str());
        return false;
    }
    // The old entries are reported and freed only now that the new ones are complete. The cursor
    // keeps its value, so a walk from the start needs ResetPlayersIndex.
    ForgetEntries(list.entries);
    list.entries = std::move(loaded);
    return true;
}

// Each reader call takes the next field, so the order of these lines is the file's field order and
// must not change. Mode and id are not in the text: mode is set to 3, and ids count up from
// firstId.
void SkiDataContainer::ReadTextPlayers(std::string_view bytes, PlayerList& into, int32_t firstId)
{
    SkiListReader reader(bytes);
    int32_t id = firstId;
    while (reader.HasRecordLeft())
    {
        auto player = std::make_unique<PlayerInfo>();
        player->name = reader.Text(SkiListReader::kBlank);
        player->surname = reader.Text(SkiListReader::kBlank);
        player->age = static_cast<int8_t>(reader.Int());
        player->nationality = static_cast<int8_t>(reader.Int());
        player->suit = static_cast<int8_t>(reader.Int());
        player->skis = static_cast<int8_t>(reader.Int());
        player->gogglesColor = static_cast<int16_t>(reader.Int());
        player->helmetColor = static_cast<int16_t>(reader.Int());
        player->face = static_cast<int16_t>(reader.Int());
        player->suitColor = static_cast<int16_t>(reader.Int());
        player->skisColor = static_cast<int16_t>(reader.Int());
        player->form = reader.Float();
        player->downhillSpeed = reader.Float();
        player->takeOffForce = reader.Float();
        player->flyingSkill = reader.Float();
        player->landingSkill = reader.Float();
        player->mode = 3;
        player->playerId = id++;
        into.push_back(std::move(player));
    }
}

bool SkiDataContainer::LoadPlayers2()
{
    // Emptying first means that a damaged binary file, which LoadPlayers would answer by keeping
    // the list, also falls through to the text list with no old entries left.
    ForgetEntries(m_players[1].entries);
    if (LoadPlayers(1))
        return true;
    std::string_view bytes;
    if (!ReadListThroughSlot(kComPlayersTextFile, bytes))
        return false;
    PlayerList loaded;
    ReadTextPlayers(bytes, loaded, 1);
    ForgetEntries(m_players[1].entries);
    m_players[1].entries = std::move(loaded);
    return true;
}

bool SkiDataContainer::AddPlayersFromFile(int32_t which, const char* fileName)
{
    std::string confined;
    if (!IsPlayerList(which) || !SkiConfinePath(fileName, confined, "AddPlayersFromFile"))
        return false;
    std::string_view bytes;
    if (!ReadListThroughSlot(confined.c_str(), bytes))
        return false;
    PlayerList& entries = m_players[which].entries;
    // Appends straight to the live list. Existing references stay good, since growth moves only
    // the owning pointers. With 10 entries present the first new id is 11.
    ReadTextPlayers(bytes, entries, static_cast<int32_t>(entries.size()) + 1);
    return true;
}

bool SkiDataContainer::SavePlayers(int32_t which, const char* fileName)
{
    if (!IsPlayerList(which))
        return false;
    std::string confined = PlayersFileOf(which);
    if (fileName != nullptr && !SkiConfinePath(fileName, confined, "SavePlayers"))
        return false;
    const PlayerList& entries = m_players[which].entries;
    std::string bytes;
    // The 16 extra bytes per player are only a guess at the text length to save reallocations;
    // longer names still fit.
    bytes.reserve(4 + entries.size() * (kSmallestPlayerEntry + 16));
    AppendInt32(bytes, static_cast<int32_t>(entries.size()));
    // Block, name, surname must stay in the order LoadPlayers reads them. An empty list still
    // writes its count of 0, which loads back as a valid empty list.
    for (const std::unique_ptr<PlayerInfo>& player : entries)
    {
        uint8_t block[PlayerInfo::kBlockSize];
        EncodePlayerBlock(*player, block);
        bytes.append(reinterpret_cast<const char*>(block), sizeof(block));
        AppendText(bytes, player->name);
        AppendText(bytes, player->surname);
    }
    return SkiReplaceListFile(confined, bytes, "SavePlayers");
}

bool SkiDataContainer::DeleteEntryFromPlayers(int32_t which, const PlayerInfo& player, bool save)
{
    if (!IsPlayerList(which))
        return false;
    // Matching goes by id and not by address, so a caller may pass a copy of the entry.
    const int32_t id = player.playerId;
    PlayerList& entries = m_players[which].entries;
    const auto found =
        std::find_if(entries.begin(), entries.end(),
                     [id](const std::unique_ptr<PlayerInfo>& entry) { return entry->playerId == id; });
    if (found == entries.end())
        return false;
    // `player` may be the entry itself: nothing of it is used from here on.
    std::unique_ptr<PlayerInfo> removed = std::move(*found);
    entries.erase(found);
    // The entry is out of the list but still alive when the hook hears of it, and it is freed just
    // after.
    ForgetEntry(removed.get());
    removed.reset();
    // False can also mean that only the save failed; the entry is gone from memory either way.
    return save ? SavePlayers(which) : true;
}

bool SkiDataContainer::AddEntry(int32_t which, PlayerInfo& player, const char* name, const char* surname,
                                bool save, bool atEnd)
{
    if (!IsPlayerList(which))
        return false;
    PlayerList& entries = m_players[which].entries;
    int32_t largest = 0;
    for (const std::unique_ptr<PlayerInfo>& entry : entries)
        largest = std::max(largest, entry->playerId);
    // One above the largest id in use, so gaps are not refilled: ids 1, 4, 2 give 5, and an empty
    // list gives 1. The test keeps the addition from overflowing.
    player.playerId = largest == INT32_MAX ? largest : largest + 1;
    player.name = name ? name : "";
    player.surname = surname ? surname : "";
    // Copied after the id and texts are set, so the caller's object and the stored entry agree now
    // but are separate from here on.
    auto copy = std::make_unique<PlayerInfo>(player);
    if (atEnd)
        entries.push_back(std::move(copy));
    else
        entries.insert(entries.begin(), std::move(copy));
    return save ? SavePlayers(which) : true;
}

bool SkiDataContainer::AddEntryToPlayers(int32_t which, PlayerInfo& player, const char* name,
                                         const char* surname, bool save)
{
    return AddEntry(which, player, name, surname, save, false);
}

bool SkiDataContainer::AddEntryToPlayersEnd(int32_t which, PlayerInfo& player, const char* name,
                                            const char* surname, bool save)
{
    return AddEntry(which, player, name, surname, save, true);
}

void SkiDataContainer::ResetPlayersIndex(int32_t which)
{
    if (IsPlayerList(which))
        m_players[which].cursor = 0;
}

PlayerInfo* SkiDataContainer::GetPlayer(int32_t which)
{
    if (!IsPlayerList(which))
        return nullptr;
    const PlayerCursorList& list = m_players[which];
    // Checked on every call because a reload or removal can shorten the list under a cursor that
    // stays where it was.
    if (list.cursor < 0 || static_cast<size_t>(list.cursor) >= list.entries.size())
        return nullptr;
    return list.entries[static_cast<size_t>(list.cursor)].get();
}

// Searches from the front and returns the first entry with the id; the cursor plays no part.
PlayerInfo* SkiDataContainer::FindPlayer(int32_t which, int32_t id)
{
    if (!IsPlayerList(which))
        return nullptr;
    for (const std::unique_ptr<PlayerInfo>& entry : m_players[which].entries)
    {
        if (entry->playerId == id)
            return entry.get();
    }
    return nullptr;
}

PlayerInfo* SkiDataContainer::GetPlayer(int32_t which, int32_t id)
{
    return FindPlayer(which, id);
}

// Takes a position counted from 0, not an id. Inserting at the front or deleting shifts which
// player a position means.
PlayerInfo* SkiDataContainer::GetPlayerByListIndex(int32_t which, int32_t index)
{
    if (!IsPlayerList(which) || index < 0 || static_cast<size_t>(index) >= m_players[which].entries.size())
        return nullptr;
    return m_players[which].entries[static_cast<size_t>(index)].get();
}

const char* SkiDataContainer::GetPlayerName(int32_t which)
{
    const PlayerInfo* player = GetPlayer(which);
    return player ? player->name.c_str() : nullptr;
}

const char* SkiDataContainer::GetPlayerName(int32_t which, int32_t id)
{
    const PlayerInfo* player = FindPlayer(which, id);
    return player ? player->name.c_str() : nullptr;
}

// With two players, two calls give their surnames and move the cursor to 2; further calls return
// null and leave it there until it is reset. GetPlayer and the name call without an id share this
// cursor, so read them before this call to get the same player.
const char* SkiDataContainer::GetNextPlayerSurname(int32_t which)
{
    const PlayerInfo* player = GetPlayer(which);
    if (player == nullptr)
        return nullptr;
    ++m_players[which].cursor;
    return player->surname.c_str();
}

const char* SkiDataContainer::GetPlayerSurname(int32_t which, int32_t id)
{
    const PlayerInfo* player = FindPlayer(which, id);
    return player ? player->surname.c_str() : nullptr;
}

int32_t SkiDataContainer::GetPlayersSize(int32_t which) const
{
    return IsPlayerList(which) ? static_cast<int32_t>(m_players[which].entries.size()) : 0;
}
