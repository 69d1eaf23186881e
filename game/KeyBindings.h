// CKeyBindings (gKeyBindings): keyboard keys bound to command lines. The game object makes
// the table when a game begins, runs it once per frame and saves and deletes it when the
// game finishes; a bound command runs when its key goes down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CKeyBindings
{
public:
    // Makes the one table (gKeyBindings) and loads it; DeleteTable frees it.
    static void CreateTable();
    static void DeleteTable();

    // Empties the table; a game starts without bindings until they are stored.
    void Load();
    // Stores the table; the table keeps no file yet, so there is nothing to write.
    void Save();
    // Runs the command of every binding, in table order, whose key went down this frame
    // (bit 7 set in keyState and clear in previousKeyState; both 256 bytes by scan code).
    void RunBindings(const uint8_t* keyState, const uint8_t* previousKeyState);
    // Runs one command line as a script call; the script host's result, 0 for none.
    int32_t ExecuteCommand(const char* line);
    // Appends a binding of a scan code to a command.
    void Add(int32_t key, const char* command);
    int32_t GetCount() const { return int32_t(m_bindings.size()); }

private:
    struct Binding
    {
        int32_t key = 0;
        std::string command;
    };
    std::vector<Binding> m_bindings;
};

// The one table while a game runs; null otherwise.
extern CKeyBindings* gKeyBindings;
