#pragma once

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelvano::testing {

// The processes of a group that are still alive (zombies do not count), read from /proc.
inline std::vector<int> livingMembersOfGroup(int pgid) {
    std::vector<int> members;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return members;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid pgrp …; comm may hold spaces, so read after the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        int parent = 0, group = 0;
        rest >> state >> parent >> group;
        if (group == pgid && state != 'Z' && state != 'X')
            members.push_back(std::stoi(name));
    }
    ::closedir(proc);
    return members;
}

// The process groups of living processes whose command line (arguments joined by spaces)
// contains `text`, read from /proc.
inline std::vector<int> groupsOfProcessesRunning(const std::string& text) {
    std::vector<int> groups;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return groups;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream cmdline("/proc/" + name + "/cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(cmdline)),
                         std::istreambuf_iterator<char>());
        for (char& c : line)
            c = c == '\0' ? ' ' : c;
        if (line.find(text) == std::string::npos)
            continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string statLine;
        if (!std::getline(stat, statLine))
            continue;
        std::istringstream rest(statLine.substr(statLine.rfind(')') + 2));
        char state = 0;
        int parent = 0, group = 0;
        rest >> state >> parent >> group;
        if (state != 'Z' && state != 'X')
            groups.push_back(group);
    }
    ::closedir(proc);
    return groups;
}

// Signals take a moment to land; this waits up to `limit` for the group to be gone.
inline bool groupEnds(int pgid, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!livingMembersOfGroup(pgid).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline int openDescriptorCount() {
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (fds && ::readdir(fds))
        ++count;
    if (fds)
        ::closedir(fds);
    return count;
}

}  // namespace kelvano::testing
