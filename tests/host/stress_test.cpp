// Spawns and stops thousands of streamed children that ignore SIGTERM and leave a grandchild
// behind, and checks that nothing is left: no descriptor, no zombie, no process of their groups.
// KELVANO_STRESS_CHILDREN sets how many (2,000 by default; `./dev stress` runs 10,000).

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "host/process_runner.h"
#include "tests/support/process_groups.h"

namespace kelvano {
namespace {

int childCount() {
    const char* value = std::getenv("KELVANO_STRESS_CHILDREN");
    return value && std::atoi(value) > 0 ? std::atoi(value) : 2000;
}

// The processes whose parent is this one and that have ended without being reaped.
int zombieChildren() {
    int zombies = 0;
    testing::forEachProcess([&](const testing::ProcessInfo& process) {
        zombies += process.state == 'Z' && process.parent == ::getpid();
    });
    return zombies;
}

TEST(Stress, ThousandsOfStoppedChildrenLeaveNothingBehind) {
    const int total = childCount();
    constexpr int kBatch = 200;
    LiveProcessRunner runner;
    const int descriptorsBefore = testing::openDescriptorCount();
    std::set<int> groups;
    for (int started = 0; started < total; started += kBatch) {
        const int count = std::min(kBatch, total - started);
        std::stop_source stop;
        std::vector<Stream<ProcessStreamEvent>> streams;
        streams.reserve(count);
        for (int i = 0; i < count; ++i) {
            streams.push_back(
                runner.stream({.executable = "/bin/sh",
                               .arguments = {"-c", "trap '' TERM; sleep 600 & echo $$; wait"},
                               .stop = stop.get_token()}));
        }
        for (auto& stream : streams) {
            const auto first = stream.next();
            ASSERT_TRUE(first && first->kind == ProcessStreamEvent::Kind::line);
            groups.insert(std::stoi(first->text));
        }
        stop.request_stop();
        for (auto& stream : streams) {
            std::optional<ProcessStreamEvent> last;
            while (auto event = stream.next())
                last = std::move(event);
            ASSERT_TRUE(last.has_value());
            EXPECT_EQ(last->kind, ProcessStreamEvent::Kind::exited);
        }
    }
    EXPECT_EQ(groups.size(), static_cast<size_t>(total));
    for (const int group : groups)
        ASSERT_TRUE(testing::groupEnds(group, std::chrono::seconds(5))) << "group " << group;
    EXPECT_EQ(zombieChildren(), 0);
    // Every thread behind the streams has let go of its descriptors by now.
    int descriptorsAfter = testing::openDescriptorCount();
    for (int i = 0; i < 200 && descriptorsAfter > descriptorsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        descriptorsAfter = testing::openDescriptorCount();
    }
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
}

}  // namespace
}  // namespace kelvano
