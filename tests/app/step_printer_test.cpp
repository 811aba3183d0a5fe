#include "app/step_printer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/text.h"

namespace kelvano {
namespace {

constexpr uint64_t kMB = 1048576;
const std::string kPackage = "OpenJDK21U-jdk_aarch64_mac_hotspot_21.0.5_11.pkg";

StepEvent download(uint64_t received, std::optional<uint64_t> total,
                   const std::string& name = kPackage) {
    return StepEvent::downloading("Downloaded …", {name, received, total});
}

Step step(std::string title, std::vector<StepEvent> events) {
    return {.id = title, .title = title, .commands = {}, .run = [events](std::stop_token) {
                return Stream<StepEvent>::of(events);
            }};
}

struct Printed {
    std::string out;
    std::string err;
    int code = 0;
};

Printed print(const StepBatch& batch, const Console& console) {
    std::ostringstream out, err;
    const int code = printSteps(batch, nullptr, {}, out, err, console);
    return {out.str(), err.str(), code};
}

// Both streams on one terminal, as a user sees them: what goes to standard error must not land
// on the end of a progress line.
std::string printTogether(const StepBatch& batch, const Console& console) {
    std::ostringstream both;
    printSteps(batch, nullptr, {}, both, both, console);
    return both.str();
}

TerminalStyle terminal(const char* noColor = nullptr, const char* term = "xterm-256color",
                       size_t columns = 120) {
    return TerminalStyle::terminalWith(noColor, term, columns);
}

// A download that succeeds, then a step that fails: counter, progress and marks as each kind of
// output shows them.
TEST(StepPrinter, TerminalPipeAndNoColour) {
    const StepBatch batch{
        {step("Install Temurin 21",
              {StepEvent::output("Looking up Temurin 21 on Adoptium…"), download(0, 3 * kMB),
               download(3 * kMB / 2, 3 * kMB), download(3 * kMB, 3 * kMB),
               StepEvent::output("Verifying SHA256 checksum…"), StepEvent::completed(0)}),
         step("Install Zed",
              {StepEvent::output("Error: Cask 'zed' is unavailable."), StepEvent::completed(1)})}};
    const std::string bar0 =
        "  Downloading " + kPackage + "  [--------------------]   0%  0.0 of 3.0 MB";
    const std::string bar50 =
        "  Downloading " + kPackage + "  [##########----------]  50%  1.5 of 3.0 MB";
    const std::string bar100 =
        "  Downloading " + kPackage + "  [####################] 100%  3.0 of 3.0 MB";
    const auto output = [&](const std::string& download, const std::string& done) {
        return "[1/2] Install Temurin 21\nLooking up Temurin 21 on Adoptium…\n" + download +
               "Verifying SHA256 checksum…\n" + done +
               "[2/2] Install Zed\nError: Cask 'zed' is unavailable.\n";
    };
    const std::string inPlace = "\r" + bar0 + "\r" + bar50 + "\r" + bar100 + "\n";
    const std::string asLines = bar0 + "\n" + bar50 + "\n" + bar100 + "\n";
    const struct {
        const char* name;
        Console console;
        std::string out;
        std::string err;
    } cases[] = {
        {"a colour terminal",
         {terminal(), terminal()},
         output(inPlace, "\033[32m✓\033[0m Install Temurin 21\n"),
         "\033[31m✗\033[0m “Install Zed” failed (exit code 1).\n"},
        {"NO_COLOR",
         {terminal("1"), terminal("1")},
         output(inPlace, "✓ Install Temurin 21\n"),
         "✗ “Install Zed” failed (exit code 1).\n"},
        {"TERM=dumb",
         {terminal(nullptr, "dumb"), terminal(nullptr, "dumb")},
         output(inPlace, "✓ Install Temurin 21\n"),
         "✗ “Install Zed” failed (exit code 1).\n"},
        {"a pipe", {}, output(asLines, ""), "“Install Zed” failed (exit code 1).\n"},
        {"output piped, errors on the terminal",
         {{}, terminal()},
         output(asLines, ""),
         "\033[31m✗\033[0m “Install Zed” failed (exit code 1).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Printed printed = print(batch, c.console);
        EXPECT_EQ(printed.out, c.out);
        EXPECT_EQ(printed.err, c.err);
        EXPECT_EQ(printed.code, 1);
    }
}

TEST(StepPrinter, TheColourChoiceFollowsTheEnvironment) {
    const struct {
        const char* noColor;
        const char* term;
        bool colour;
    } cases[] = {
        {nullptr, "xterm-256color", true},
        {"", "xterm", true},
        {"1", "xterm", false},
        {"0", "xterm", false},
        {nullptr, "dumb", false},
        {nullptr, nullptr, false},
        {nullptr, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("NO_COLOR=") + (c.noColor ? c.noColor : "(unset)") +
                     " TERM=" + (c.term ? c.term : "(unset)"));
        const TerminalStyle style = TerminalStyle::terminalWith(c.noColor, c.term, 80);
        EXPECT_TRUE(style.terminal);
        EXPECT_EQ(style.colour, c.colour);
    }
}

// On a terminal the progress line is finished before anything else is printed, to either
// stream; a download interrupted by a line continues on a line of its own.
TEST(StepPrinter, AnOpenProgressLineIsFinishedBeforeAnythingElse) {
    const StepBatch batch{{step(
        "Install Temurin 21",
        {download(kMB, 4 * kMB), StepEvent::output("Adoptium is responding slowly — still trying…"),
         download(2 * kMB, 4 * kMB), StepEvent::completed(1)})}};
    const std::string printed = printTogether(batch, {terminal("1"), terminal("1")});
    EXPECT_EQ(printed, "[1/1] Install Temurin 21\n\r  Downloading " + kPackage +
                           "  [#####---------------]  25%  1.0 of 4.0 MB\n"
                           "Adoptium is responding slowly — still trying…\n\r  Downloading " +
                           kPackage +
                           "  [##########----------]  50%  2.0 of 4.0 MB\n"
                           "✗ “Install Temurin 21” failed (exit code 1).\n");
}

// Without a terminal a download prints a line at most at every tenth, each tenth at most once
// (a download that starts over starts its tenths over); one of unknown size says where it was
// first seen under way and where it ended.
TEST(StepPrinter, APipeGetsATenthAtATime) {
    const auto percents = [](const std::string& out) {
        std::vector<std::string> shown;
        for (const auto& line : text::splitLines(out)) {
            if (!text::startsWith(line, "  Downloading "))
                continue;
            const auto sign = line.find('%');
            shown.push_back(sign == std::string::npos
                                ? line.substr(line.rfind("  ") + 2)
                                : std::string(text::trimWhitespace(line.substr(sign - 3, 4))));
        }
        return shown;
    };
    std::vector<StepEvent> fine;
    for (uint64_t received = 0; received <= 10 * kMB; received += 10 * kMB / 997)
        fine.push_back(download(received, 10 * kMB));
    fine.push_back(download(10 * kMB, 10 * kMB));
    fine.push_back(StepEvent::completed(0));
    EXPECT_EQ(percents(print({{step("Fine", fine)}}, {}).out),
              (std::vector<std::string>{"0%", "10%", "20%", "30%", "40%", "50%", "60%", "70%",
                                        "80%", "90%", "100%"}));

    const StepBatch again{{step(
        "Again", {download(0, 10 * kMB), download(6 * kMB, 10 * kMB), download(kMB / 2, 10 * kMB),
                  download(10 * kMB, 10 * kMB), StepEvent::completed(0)})}};
    EXPECT_EQ(percents(print(again, {}).out),
              (std::vector<std::string>{"0%", "60%", "5%", "100%"}));

    const StepBatch unknown{
        {step("Unknown size", {download(0, {}), download(kMB, {}), download(5 * kMB, {}),
                               StepEvent::completed(0)})}};
    EXPECT_EQ(percents(print(unknown, {}).out), (std::vector<std::string>{"1.0 MB", "5.0 MB"}));

    // The size comes with the first bytes: nothing is said of the download before it.
    const StepBatch sized{{step("Sized", {download(0, {}), download(0, 10 * kMB),
                                          download(10 * kMB, 10 * kMB), StepEvent::completed(0)})}};
    EXPECT_EQ(percents(print(sized, {}).out), (std::vector<std::string>{"0%", "100%"}));
}

// A line that would not fit the terminal is made to fit, the name shortened first, so that it
// never wraps (a wrapped line can't be redrawn in place).
TEST(StepPrinter, AProgressLineFitsTheTerminal) {
    const StepProgress progress{kPackage, 88 * kMB, 195 * kMB};
    const struct {
        size_t columns;
        std::string line;
    } cases[] = {
        {200, "  Downloading " + kPackage + "  [#########-----------]  45%  88.0 of 195.0 MB"},
        {80, "  Downloading OpenJDK21…5_11.pkg  [#########-----------]  45%  88.0 of 195.0 MB"},
        {60, "  Downloading OpenJDK21U-…0.5_11.pkg  45%  88.0 of 195.0 MB"},
        {12, "  Downloadi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string line = progressLine(progress, c.columns);
        EXPECT_EQ(line, c.line);
        EXPECT_LT(text::characterCount(line), c.columns);
    }
    // No break or control character of a name reaches the terminal.
    const StepBatch batch{
        {step("Odd", {download(0, kMB, "a\rb\n\033[2J.pkg"), StepEvent::completed(0)})}};
    EXPECT_NE(print(batch, {}).out.find("  Downloading a?b??[2J.pkg  "), std::string::npos);
}

}  // namespace
}  // namespace kelvano
