// The game executable: its arguments, joined with blanks, are the shell's command line.
#include "app/Application.h"

#include <string>

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
        {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    return RunApplication(commandLine.c_str());
}
