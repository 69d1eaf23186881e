// What the program prints to the standard output while one of these is held, gathered in a
// file inside the run's temporary folder (the test framework's own capture writes straight
// into /tmp, whatever TMPDIR says).
#pragma once

#include "TestFiles.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

class StdoutCapture
{
public:
    StdoutCapture() : m_folder("stdout")
    {
        if (!m_folder.Made())
            return;
        m_path = m_folder.Path() / "captured.txt";
        const int file = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0)
            return;
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        if (m_saved < 0 || dup2(file, STDOUT_FILENO) < 0)
        {
            if (m_saved >= 0)
                close(m_saved);
            m_saved = -1;
        }
        close(file);
    }

    ~StdoutCapture() { Restore(); }

    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture and answers what was printed; empty when nothing could be captured.
    std::string Take()
    {
        if (!Restore())
            return {};
        return ReadFileBytes(m_path);
    }

private:
    bool Restore()
    {
        if (m_saved < 0)
            return false;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
        return true;
    }

    TempFolder m_folder;
    std::filesystem::path m_path;
    int m_saved = -1;
};
