#include "mac/step_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvano {
namespace {

// A step that says its name and ends as `outcome`, counting its runs.
Step fakeStep(std::string id, StepOutcome outcome, int& runs) {
    return {.id = id, .title = id, .commands = {}, .run = [id, outcome, &runs](std::stop_token) {
                ++runs;
                return Stream<StepEvent>::of({StepEvent::output(id), StepEvent::ended(outcome)});
            }};
}

struct Seen {
    std::vector<std::string> started;
    std::vector<std::pair<std::string, StepOutcome::Kind>> ended;
    BatchObserver observer() {
        return {.stepStarted = [this](const Step& step) { started.push_back(step.id); },
                .event = {},
                .stepEnded =
                    [this](const Step& step, const StepOutcome& outcome) {
                        ended.emplace_back(step.id, outcome.kind);
                    }};
    }
};

TEST(StepBatch, EachStartedStepEndsOnceAndTheFirstFailureIsTheBatchs) {
    struct Case {
        const char* name;
        bool continuesPastFailure;
        std::vector<std::string> ran;
        BatchOutcome::Kind kind;
        std::string stepID;
    };
    const Case cases[] = {
        {"stops at the first failure", false, {"a", "b"}, BatchOutcome::Kind::failed, "b"},
        {"goes on, the first failure still named",
         true,
         {"a", "b", "c", "d"},
         BatchOutcome::Kind::failed,
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        const StepBatch batch{{fakeStep("a", StepOutcome::succeeded(), runs),
                               fakeStep("b", StepOutcome::failed(1), runs),
                               fakeStep("c", StepOutcome::failed(3), runs),
                               fakeStep("d", StepOutcome::succeeded(), runs)},
                              c.continuesPastFailure};
        Seen seen;
        const BatchOutcome outcome = runSteps(batch, {}, seen.observer());
        EXPECT_EQ(seen.started, c.ran);
        EXPECT_EQ(seen.ended.size(), c.ran.size());
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.stepID, c.stepID);
        EXPECT_EQ(outcome.step, StepOutcome::failed(1));
    }
}

TEST(StepBatch, AStopBeforeTheBatchBeganRunsNothingAndEndsTheFirstStepAsStopped) {
    int runs = 0;
    std::stop_source stop;
    stop.request_stop();
    Seen seen;
    const BatchOutcome outcome = runSteps({{fakeStep("a", StepOutcome::succeeded(), runs),
                                            fakeStep("b", StepOutcome::succeeded(), runs)}},
                                          stop.get_token(), seen.observer());
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(seen.started, std::vector<std::string>{"a"});
    EXPECT_EQ(seen.ended, (std::vector<std::pair<std::string, StepOutcome::Kind>>{
                              {"a", StepOutcome::Kind::stopped}}));
    EXPECT_EQ(outcome.kind, BatchOutcome::Kind::cancelled);
}

TEST(StepBatch, AStreamThatEndsWithoutAnOutcomeFailedAndOneThatGaveUpOnAStopWasStopped) {
    std::stop_source stop;
    const Step silent{
        .id = "silent", .title = "silent", .commands = {}, .run = [](std::stop_token) {
            return Stream<StepEvent>::of({StepEvent::output("…")});
        }};
    Seen seen;
    BatchOutcome outcome = runSteps({{silent}}, stop.get_token(), seen.observer());
    EXPECT_EQ(outcome.step, StepOutcome::failed(std::nullopt, "It ended without saying how."));

    const Step givesUp{
        .id = "gives-up", .title = "gives up", .commands = {}, .run = [&stop](std::stop_token) {
            stop.request_stop();  // a Cancel while it runs
            return Stream<StepEvent>::of({StepEvent::completed(143)});
        }};
    outcome = runSteps({{givesUp}}, stop.get_token(), seen.observer());
    EXPECT_EQ(outcome.step, StepOutcome::stopped());
}

}  // namespace
}  // namespace kelvano
