// Points the program folder, the current save and TMPDIR into a test's scratch folder
// ("program/", "program/current-save", "tmp"), and puts the three back afterwards.
#pragma once

#include "core/EngineMode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

// Redirects two global path buffers and one environment variable for the length of a test.
// Redirect saves the old values in the object before it overwrites them, and Restore copies them
// back. Each Redirect therefore needs its Restore on the same object before another Redirect,
// which would otherwise save the redirected values as the old ones.
class SaveFolderRedirect
{
public:
    void Redirect(const std::filesystem::path& root)
    {
        std::filesystem::create_directories(root / "tmp");
        std::memcpy(m_savedProgram, gProgramFolder, sizeof(m_savedProgram));
        std::memcpy(m_savedCurrentSave, gCurrentSavePath, sizeof(m_savedCurrentSave));
        std::snprintf(gProgramFolder, sizeof(gProgramFolder), "%s/", (root / "program").c_str());
        std::snprintf(gCurrentSavePath, sizeof(gCurrentSavePath), "%s",
                      (root / "program" / "current-save").c_str());
        const char* tmpdir = std::getenv("TMPDIR");
        // An unset TMPDIR is told apart from an empty one, so that Restore can remove the variable
        // instead of setting it to nothing.
        m_hadTmpdir = tmpdir != nullptr;
        m_savedTmpdir = tmpdir ? tmpdir : "";
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
    }

    void Restore()
    {
        std::memcpy(gProgramFolder, m_savedProgram, sizeof(m_savedProgram));
        std::memcpy(gCurrentSavePath, m_savedCurrentSave, sizeof(m_savedCurrentSave));
        if (m_hadTmpdir)
            setenv("TMPDIR", m_savedTmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    char m_savedProgram[kEnginePathSize] = {};
    char m_savedCurrentSave[kEnginePathSize] = {};
    bool m_hadTmpdir = false;
    std::string m_savedTmpdir;
};
