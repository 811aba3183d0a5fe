#pragma once

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelvano::testing {

// One process as /proc describes it.
struct ProcessInfo {
    int pid = 0;
    char state = 0;  // 'Z' for a zombie, 'X' for one already gone
    int parent = 0;
    int group = 0;
    bool alive() const { return state != 'Z' && state != 'X'; }
};

// Calls `visit` with every process of the machine, read from /proc.
template <class Visit>
void forEachProcess(Visit&& visit) {
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // pid (comm) state ppid pgrp …; comm may hold spaces, so read after the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        ProcessInfo info;
        info.pid = std::stoi(name);
        rest >> info.state >> info.parent >> info.group;
        visit(info);
    }
    ::closedir(proc);
}

// The command line of a process, its arguments joined by spaces.
inline std::string commandLineOf(int pid) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    // A process that ends while its file is read fails the read ("No such process"): streamed
    // this way that is a failed stream and an empty line, not an exception from the iterator.
    std::ostringstream read;
    read << cmdline.rdbuf();
    std::string line = read.str();
    for (char& c : line)
        c = c == '\0' ? ' ' : c;
    return line;
}

// The processes of a group that are still alive (zombies do not count).
inline std::vector<int> livingMembersOfGroup(int pgid) {
    std::vector<int> members;
    forEachProcess([&](const ProcessInfo& process) {
        if (process.group == pgid && process.alive())
            members.push_back(process.pid);
    });
    return members;
}

// The process groups of living processes whose command line contains `text`.
inline std::vector<int> groupsOfProcessesRunning(const std::string& text) {
    std::vector<int> groups;
    forEachProcess([&](const ProcessInfo& process) {
        if (process.alive() && commandLineOf(process.pid).find(text) != std::string::npos)
            groups.push_back(process.group);
    });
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
