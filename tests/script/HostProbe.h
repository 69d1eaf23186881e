// A recorder that test scripts call through the hostprobe package, for what happens
// after the script state is gone (GameClose) or must be seen from C++.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string>& HostProbeMarks()
{
    static std::vector<std::string> marks;
    return marks;
}

inline void HostProbeMark(const char* text)
{
    HostProbeMarks().push_back(text ? text : "(null)");
}
