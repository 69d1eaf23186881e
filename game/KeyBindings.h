// CKeyBindings (gKeyBindings): keyboard keys bound to command lines, and the command
// executor of the in-game console. The game object makes the table when a game begins,
// runs it once per frame and saves and deletes it when the game finishes; a bound command
// runs when its key goes down. The table lives in "keybinds.bin" in the user-writable
// "locals" folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CKeyBindings
{
public:
    static constexpr const char* kFileName = "keybinds.bin";
    static constexpr const char* kFolder = "locals";
    // Longest line ExecuteCommand runs; longer ones are refused whole, never cut.
    static constexpr size_t kMaxCommandLine = 1024;
    // Lines shorter than this that hold neither "=" nor "(" are run as calls.
    static constexpr size_t kCallSuffixLimit = 1022;
    static constexpr size_t kMaxCompletionText = 200;

    // Makes the one table (gKeyBindings) and loads it; DeleteTable frees it.
    static void CreateTable();
    static void DeleteTable();

    // Empties the table, then reads "keybinds.bin" from "locals" when it is there. A
    // damaged file is logged, renamed to "keybinds.bin.bad" and the table stays empty.
    void Load();
    // Writes the table to "keybinds.bin" in "locals" (whole or not at all).
    void Save() const;
    // Runs the command of every binding, in table order, whose key went down this frame
    // (bit 7 set in keyState and clear in previousKeyState; both 256 bytes by scan code).
    void RunBindings(const uint8_t* keyState, const uint8_t* previousKeyState);
    // "-" and "+" switch script execution off and on, "bind " lines go to Bind, anything
    // else runs as a script call. Returns the run's engine error code (0 success; 0 for
    // the lines that run nothing); the script host has logged the error already.
    int32_t ExecuteCommand(const char* line);
    // "bind <key> <command>": keys "a" to "z" and "0" to "9", any case. The binding
    // replaces one of the same key and goes to the end of the table.
    void Bind(const char* line);

    // Name completion for the console: the prefix, then one matching entry per call.
    void SetCompletionPrefix(const char* text);
    const char* NextCompletion();

    struct Binding
    {
        int32_t key = 0;
        bool hasCommand = false;
        std::string command;
    };
    const std::vector<Binding>& GetBindings() const { return m_bindings; }
    int32_t GetCount() const { return int32_t(m_bindings.size()); }

    // The file's bytes for a table, and the table of a file's bytes: false for damaged
    // bytes, with the reason in `error`.
    static std::vector<uint8_t> Encode(const std::vector<Binding>& bindings);
    static bool Decode(const std::vector<uint8_t>& bytes, std::vector<Binding>& bindings, std::string& error);
    // The scan code of a bindable key name; -1 for any other name.
    static int32_t KeyOfName(const std::string& name);

private:
    std::string m_completionPrefix;
    // Nothing in the engine lists names for completion yet; the console asks anyway.
    std::vector<std::string> m_completionList;
    int32_t m_completionPosition = 0;
    std::vector<Binding> m_bindings;
};

// The one table while a game runs; null otherwise.
extern CKeyBindings* gKeyBindings;
