// The ski game's data store: the players and computer players, the hills, sponsors,
// equipment and random names, the computer players' result records and the list of the
// latest replays, with the two file slots through which the text lists are read and the
// scripts keep binary files of their own.
//
// Entries live in stable storage: a reference handed out (GetPlayer, GetSkocznia ...)
// stays at its address while the list grows, and when its entry is removed or its list
// reloaded the reference tracker tells the script side, which makes later use of the
// reference a script error. The tracker reaches the scripts through the state that took
// the references, so a container the engine owns and lends to scripts is destroyed
// before that state is closed; script-made containers (instance()) die with their state.
#pragma once

#include "scene/ObjectLink.h"
#include "ski/SkiRecords.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CInputFile;
class COutputFile;

// The entries handed to scripts as references, and who is told when one dies.
class SkiReferenceTracker
{
public:
    using GoneHook = void (*)(void* context, void* entry, const char* className);

    SkiReferenceTracker() = default;
    // A copy starts with nothing handed out.
    SkiReferenceTracker(const SkiReferenceTracker&) {}
    SkiReferenceTracker& operator=(const SkiReferenceTracker&) = delete;

    void SetHook(GoneHook hook, void* context)
    {
        m_hook = hook;
        m_context = context;
    }
    bool HasHook() const { return m_hook != nullptr; }
    void MarkHandedOut(void* entry, const char* className) { m_handedOut[entry] = className; }
    // The entry dies: the hook hears of it when it was handed out.
    void Gone(void* entry);
    void AllGone();
    size_t HandedOutCount() const { return m_handedOut.size(); }

private:
    std::unordered_map<void*, const char*> m_handedOut;
    GoneHook m_hook = nullptr;
    void* m_context = nullptr;
};

// A link target: a replay holds its container through a self-clearing link.
class SkiDataContainer : public CLinkTarget
{
public:
    static constexpr int32_t kPlayerLists = 2;
    static constexpr int32_t kMaxReplays = 20;
    static constexpr int32_t kNationalities = 22;
    static constexpr int32_t kRecordFiles = 6;

    static constexpr const char* kReplayListFile = "Locals\\autoreplays.list";
    static constexpr const char* kPlayersFile = "Locals\\players.list";
    static constexpr const char* kComPlayersFile = "Locals\\comPlayers.list";
    static constexpr const char* kComPlayersTextFile = "Scenes\\comPlayers2.list";
    static constexpr const char* kHillsFile = "Scenes\\skocznias2.list";
    static constexpr const char* kSponsorsFile = "Scenes\\sponsors.list";
    static constexpr const char* kStuffFile = "Scenes\\stuff2.list";
    static constexpr const char* kNamesFile = "Scenes\\randomNames.list";
    // Wins, podiums, rows, season, longest, highest: the order LoadRecords reads them in.
    static const char* const kRecordFileNames[kRecordFiles];
    // Replays that the list may delete live below this folder.
    static constexpr const char* kReplayFolder = "Locals";

    // Every list empty, nothing loaded.
    struct Empty
    {
    };
    explicit SkiDataContainer(Empty);
    // Loads the lists in this order: the replay list, the players, the computer players,
    // hills, sponsors, equipment and random names. A list whose file is missing stays
    // empty. The result records are not loaded.
    SkiDataContainer();
    // Every list, text, cursor and count by value; the file slots are not copied (the
    // copy's are empty), nor are the references handed out.
    SkiDataContainer(const SkiDataContainer& other);
    SkiDataContainer& operator=(const SkiDataContainer&) = delete;
    // Closes both slots; references handed out are told their entries are gone.
    ~SkiDataContainer();

    SkiReferenceTracker& References() { return m_references; }

    // --- Replay list ----------------------------------------------------------------
    bool LoadSaveFiles();
    bool SaveSaveFiles();
    // Puts the name at the front (a name already listed moves there). At 20 names the
    // oldest is dropped, and its file deleted only when it is a plain file below "Locals"
    // that no other entry names; the list is then saved.
    bool AddEntryToSaveFiles(const char* fileName);
    const std::vector<std::string>& GetSaveFiles() const { return m_replays; }

    // --- Players (which: 0 players, 1 computer players) ----------------------------
    static bool IsPlayerList(int32_t which) { return which == 0 || which == 1; }
    // A binary players file: fileName, else the list's own file. A damaged file leaves
    // the list as it was; a missing one leaves it empty.
    bool LoadPlayers(int32_t which, const char* fileName = nullptr);
    // The computer players' binary file, else their text list numbered from 1.
    bool LoadPlayers2();
    bool SavePlayers(int32_t which, const char* fileName = nullptr);
    // Appends a text list's players, numbered from the list's size + 1.
    bool AddPlayersFromFile(int32_t which, const char* fileName);
    bool DeleteEntryFromPlayers(int32_t which, const PlayerInfo& player, bool save = true);
    // Gives `player` the next free id and the texts, inserts a copy at the front (or the
    // end) and saves the list when asked.
    bool AddEntryToPlayers(int32_t which, PlayerInfo& player, const char* name, const char* surname,
                           bool save = true);
    bool AddEntryToPlayersEnd(int32_t which, PlayerInfo& player, const char* name, const char* surname,
                              bool save = true);
    void ResetPlayersIndex(int32_t which);
    // Null past the end of the list, for an unknown id or a bad list number.
    const char* GetPlayerName(int32_t which);
    const char* GetPlayerName(int32_t which, int32_t id);
    const char* GetPlayerName(const PlayerInfo& player) { return player.name.c_str(); }
    void SetPlayerName(PlayerInfo& player, const char* name) { player.name = name ? name : ""; }
    // The surname at the cursor, then the cursor moves on.
    const char* GetNextPlayerSurname(int32_t which);
    const char* GetPlayerSurname(int32_t which, int32_t id);
    const char* GetPlayerSurname(const PlayerInfo& player) { return player.surname.c_str(); }
    void SetPlayerSurname(PlayerInfo& player, const char* surname)
    {
        player.surname = surname ? surname : "";
    }
    PlayerInfo* GetPlayer(int32_t which);
    PlayerInfo* GetPlayer(int32_t which, int32_t id);
    PlayerInfo* GetPlayerByListIndex(int32_t which, int32_t index);
    int32_t GetPlayersSize(int32_t which) const;

    // --- Hills, sponsors, equipment, names ------------------------------------------
    bool LoadSkocznias();
    bool SaveSkocznias();
    void ResetSkoczniasIndex() { m_hillCursor = 0; }
    // At the cursor; null when the cursor is past the end.
    SkoczniaInfo* GetSkocznia();
    SkoczniaInfo* GetSkocznia(int32_t id);
    const char* GetSkoczniaName();
    const char* GetSkoczniaName(int32_t id);
    const char* GetSkoczniaRecordHolder(int32_t id);
    const char* GetSkoczniaSceneFile(int32_t id);
    // The scene file at the cursor, then the cursor moves on; null past the end.
    const char* GetNextSkoczniaSceneFile();
    int32_t GetSkoczniasSize() const { return static_cast<int32_t>(m_hills.size()); }

    bool LoadSponsors();
    bool SaveSponsors();
    SponsorInfo* GetSponsor(int32_t id);
    const char* GetSponsorName(int32_t id);
    int32_t GetSponsorsSize() const { return static_cast<int32_t>(m_sponsors.size()); }

    bool LoadStuff();
    bool SaveStuff();
    StuffInfo* GetStuff(int32_t id);
    const char* GetStuffName(int32_t id);
    int32_t GetSuitsCount() const { return m_suitCount; }
    int32_t GetSkisCount() const { return m_skiCount; }
    int32_t GetStuffSize() const { return static_cast<int32_t>(m_stuff.size()); }

    bool LoadRandomNames();
    // A name drawn from list nationality - 1 with the shared 15-bit generator; null for a
    // nationality outside 1 to 22 or an empty list.
    const char* GetRandomName(int32_t nationality);
    const char* GetRandomSurname(int32_t nationality);
    const std::vector<std::string>& GetFirstNames(int32_t nationality) const;
    const std::vector<std::string>& GetSurnames(int32_t nationality) const;

    // --- Result records -------------------------------------------------------------
    // Appends a default record per computer player, then reads the six record files.
    void LoadRecords();
    void DeleteRecords() { m_records.clear(); }
    // Entry id - 1; null for an id outside 1 to the table's size.
    const PlayerRecordsInfo* GetRecords(int32_t id) const;
    int32_t GetRecordsSize() const { return static_cast<int32_t>(m_records.size()); }

    // --- Script files ---------------------------------------------------------------
    // Mode 1 reads into the read slot, mode 2 creates or empties the file into the write
    // slot; the slot's old file is closed first. False for another mode or a name that
    // cannot be opened (the slot is then empty).
    bool OpenFile(const char* fileName, int32_t mode);
    // True for modes 1 and 2, also when the slot was empty.
    bool CloseFile(int32_t mode);
    // False at the end of the file, inside a value or with no file open.
    bool ReadShort(int16_t& value);
    bool ReadFloat(float& value);
    // A 32-bit length from 0 to the bytes left, then that many bytes.
    bool ReadString(std::string& text);
    // False with no file open or when the file refuses the bytes.
    bool WriteShort(int32_t value);
    bool WriteFloat(float value);
    // The length up to the text's first zero byte, then those bytes.
    bool WriteString(const char* text);
    bool CheckDir(const char* path);
    bool CreateDir(const char* path);
    bool IsReadSlotOpen() const;
    bool IsWriteSlotOpen() const;

private:
    using PlayerList = std::vector<std::unique_ptr<PlayerInfo>>;

    struct PlayerCursorList
    {
        PlayerList entries;
        int32_t cursor = 0;
    };

    // Opens the name in the read slot and takes its bytes into the list buffer; the slot
    // is closed again. The bytes stay valid until the next call.
    bool ReadListThroughSlot(const char* fileName, std::string_view& bytes);
    bool AddEntry(int32_t which, PlayerInfo& player, const char* name, const char* surname, bool save,
                  bool atEnd);
    void ReadTextPlayers(std::string_view bytes, PlayerList& into, int32_t firstId);
    PlayerInfo* FindPlayer(int32_t which, int32_t id);
    template <typename Entries> void ForgetEntries(Entries& entries);
    template <typename Entry> void ForgetEntry(Entry* entry) { m_references.Gone(entry); }
    // Empties a list for a reload: its entries are gone for the scripts, and their storage
    // comes back as spares (first entry last) for the new entries to reuse.
    template <typename Entry>
    std::vector<std::unique_ptr<Entry>> RetireEntries(std::vector<std::unique_ptr<Entry>>& entries)
    {
        std::vector<std::unique_ptr<Entry>> spares;
        spares.swap(entries);
        if (m_references.HandedOutCount() > 0)
        {
            for (auto& entry : spares)
                m_references.Gone(entry.get());
        }
        std::reverse(spares.begin(), spares.end());
        return spares;
    }
    bool ReplayNameIsDeletable(const std::string& name, size_t droppedIndex) const;

    std::vector<std::string> m_replays;
    PlayerCursorList m_players[kPlayerLists];
    std::vector<std::unique_ptr<SkoczniaInfo>> m_hills;
    int32_t m_hillCursor = 0;
    std::vector<std::unique_ptr<SponsorInfo>> m_sponsors;
    std::vector<std::unique_ptr<StuffInfo>> m_stuff;
    int32_t m_suitCount = 0;
    int32_t m_skiCount = 0;
    std::vector<std::string> m_firstNames[kNationalities];
    std::vector<std::string> m_surnames[kNationalities];
    std::vector<PlayerRecordsInfo> m_records;
    std::unique_ptr<CInputFile> m_readSlot;
    std::unique_ptr<COutputFile> m_writeSlot;
    // Scratch storage of the text lists' bytes, kept between loads.
    std::unique_ptr<char[]> m_listBuffer;
    size_t m_listCapacity = 0;
    SkiReferenceTracker m_references;
};

// Writes the bytes over a file of a mounted folder through a temporary file beside it,
// renamed over the old one only when every byte is on disk; on failure the old file stays
// and only the temporary is removed. The name is a confined one (see SkiConfinePath).
bool SkiReplaceListFile(const std::string& fileName, const std::string& bytes, const char* operation);
