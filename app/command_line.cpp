/*
 * Parses both executables' command lines and runs the one command they name. runCommandLine reads
 * every argument into Options, and refuses wrong or conflicting ones with exit 2. It then
 * dispatches in a fixed order: demo-mac, the journal commands, plan, check, apply, and finally
 * drive or the window. chooseMac gives each command its Mac: a temporary demo Mac, a --root folder
 * or the machine itself, with --user applied before anything is read. commandLineMain sets the
 * product first and shuts background tasks down after the command.
 */
#include "app/command_line.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "app/apply_command.h"
#include "app/changes_command.h"
#include "app/check_command.h"
#include "app/drive.h"
#include "app/java_apply_command.h"
#include "app/plan_command.h"
#include "app/plan_file.h"
#include "host/diagnostic_log.h"
#include "host/json_text.h"
#include "host/run_as.h"
#include "host/tasks.h"
#include "host/text.h"
#include "product/change_journal_setup.h"
#include "simulated/simulated_adoptium.h"
#include "simulated/simulated_mac.h"

namespace kelvano {
namespace {

const char* executableName(ProductChoice product) {
    // Only the claude choice is called kelvano; every other choice, java included, is brannock.
    return product == ProductChoice::claude ? "kelvano" : "brannock";
}

std::string usage(ProductChoice product) {
    const std::string name = executableName(product);
    std::string text = "Usage:\n";
    // Each entry is the program's name plus its synopsis, followed by description lines that come
    // already indented and newline-terminated.
    const auto entry = [&](const std::string& synopsis, const std::string& description) {
        text += "  " + name + synopsis + "\n" + description;
    };
    entry(" [--root DIR | --demo] [--user NAME]",
          "      Open the window. Off a Mac it opens on a freshly made simulated Mac (--demo)\n"
          "      unless --root names a system root.\n");
    entry(" check [--json] [--root DIR | --demo] [--user NAME]",
          "      Check whether this Mac is ready and print what was found (--json: one JSON\n"
          "      object). --root DIR checks the Mac whose system root is DIR; --demo checks a\n"
          "      freshly made simulated Mac. Exits 0 when everything is ready, 1 otherwise.\n");
    entry(
        " plan check FILE [--json] [--root DIR | --demo] [--user NAME]",
        "      Say, for each item of the plan FILE (TOML: the state this Mac should be in), "
        "whether\n"
        "      the Mac matches it already and what would change; changes nothing. Exits 0 when it\n"
        "      matches, 1 otherwise, 2 when the plan is wrong.\n");
    entry(" plan apply FILE [--json] [--dry-run] [--root DIR | --demo] [--user NAME]",
          "      Make the Mac match the plan: runs only what does not match yet, in the setup's\n"
          "      order. --json prints one JSON object a line (each item, then a summary) and the\n"
          "      transcript on standard error. Exits 0 when the Mac matches now, 1 when something\n"
          "      failed, 2 when the plan is wrong (and nothing was changed).\n");
    entry(" --screenshot FILE [--screen NAME] [--root DIR]",
          "      Render a screen (consent, welcome, audit-report, ...) to a PNG, offscreen.\n");
    entry(" --drive [--root DIR | --demo] [--user NAME]",
          "      Drive the screens from standard input by accessibility identifier: press ID,\n"
          "      type ID TEXT, toggle ID, select ID VALUE, choose-folder PATH, open SCREEN,\n"
          "      wait, back.\n");
    entry(" changes [--json] [--root DIR] [--user NAME]",
          "      List what the app changed on this Mac, newest first, each with its number.\n");
    entry(" restore N [--root DIR] [--user NAME]",
          "      Put back what change N changed, while the file is still as the app left it.\n");
    entry(" report [--output FILE] [--root DIR | --demo] [--user NAME]",
          "      Write a report to share when asking for help (Markdown): the Mac, the check,\n"
          "      the last visit's changes and the last failed step, with the secrets the app\n"
          "      knows of masked: read it before you share it.\n");
    entry(" demo-mac DIR",
          "      Make a demo Mac (simulated) at DIR that stays, to use with --root DIR.\n");
    // The apply entry differs by product. Java fixes take --dry-run, while the other product's
    // remediations take git identity, keys and a project folder.
    if (product == ProductChoice::java) {
        entry(" apply FIX... [--root DIR | --demo] [--dry-run] [--user NAME]",
              "      Run Java fixes by id (brew:temurin@25, pkg:21, zprofile:JDK_HOME, homebrew,\n"
              "      ...), one after another, printing what they do and a start-up file's change\n"
              "      before it is written; stops at the first failure and exits with its code\n"
              "      (130 when interrupted). --dry-run prints every change and command and runs\n"
              "      and writes nothing.\n");
    } else {
        entry(
            " apply ID... [--root DIR | --demo] [--git-name N --git-email E]\n"
            "          [--api-key SLUG=KEY | --api-key SLUG=-] [--project-folder DIR]\n"
            "          [--user NAME]",
            "      Run remediations by id, one after another, printing what they do; stops at the\n"
            "      first failure and exits with its code (130 when interrupted). An MCP server's\n"
            "      key is read from standard input with SLUG=-, or from KELVANO_API_KEY_SLUG "
            "(upper\n"
            "      case, - as _), so it need not stand on the command line where ps shows it.\n");
    }
    text +=
        "  --user NAME\n"
        "      For a program run as root, as device management tools run scripts: it works\n"
        "      for the person at the Mac, NAME. Steps and the programs they start run as\n"
        "      NAME, so what is made in the home folder is theirs; administrator steps (a\n"
        "      Java package install) run as root without asking for a password. Needed as\n"
        "      root on this Mac (the person at the Mac owns /dev/console); refused when not\n"
        "      root.\n";
    // --help gets an empty description and closes the text.
    entry(" --help", "");
    return text;
}

struct Options {
    // Which of changes, restore or report came first on the line; none when no journal command was
    // given.
    enum class Journal { none, changes, restore, report };
    Journal journal = Journal::none;
    // The argument after restore, kept as text; runRestore checks that it is a number.
    std::string restoreID;
    // Set only by --output, which is recognised only after report.
    std::optional<std::string> output;
    // Set by demo-mac, after which only one more argument, the folder, may stand on the line.
    std::optional<std::string> demoMacFolder;
    bool apply = false;
    // Set only for plan apply, or for the Java product's apply; for the other product's apply,
    // --dry-run is an unknown argument.
    bool dryRun = false;
    enum class PlanCommand { none, check, apply };
    PlanCommand plan = PlanCommand::none;
    // The first argument not starting with '-' after plan check or plan apply.
    std::string planFile;
    ApplyOptions applying;
    bool check = false;
    bool json = false;
    bool demo = false;
    bool drive = false;
    std::optional<std::string> root;
    std::optional<std::string> screenshot;
    std::optional<std::string> screen;
    std::optional<std::string> user;  // --user: whom a program run as root works for
    std::string program;              // the executable's name, for messages
};

// A simulated Mac in a temporary folder that is removed again when the command ends.
class TemporaryDemoMac {
public:
    // Makes a unique folder with mkdtemp under TMPDIR, or under /tmp when TMPDIR is unset or
    // empty, then builds the demo Mac in it.
    static std::optional<TemporaryDemoMac> make(std::ostream& err) {
        const char* temporary = std::getenv("TMPDIR");
        std::string folder =
            std::string(temporary && *temporary ? temporary : "/tmp") + "/kelvano-demo-XXXXXX";
        if (!::mkdtemp(folder.data())) {
            err << "Couldn't make a folder for the demo Mac: " << std::strerror(errno) << "\n";
            return std::nullopt;
        }
        // The folder is wrapped before the build, so if the build fails and nullopt is returned,
        // the destructor removes the folder.
        TemporaryDemoMac demo(folder);
        const SimulatedMac mac = SimulatedMac::demo(folder);
        if (!mac.ok()) {
            err << "Couldn't build the demo Mac: " << mac.error()->message << "\n";
            return std::nullopt;
        }
        return demo;
    }
    // Makes the demo Mac the Mac of `user`, whom a program run as root works for.
    bool handTo(const UserIdentity& user, std::ostream& err) const {
        // Opens the Mac already built in the folder and gives it to the user's uid and gid. On
        // failure it reports the error with the user's name and returns false.
        SimulatedMac mac = SimulatedMac::at(folder_);
        if (!mac.handTo(user.uid, user.gid).ok()) {
            err << "Couldn't give the demo Mac to " << user.name << ": " << mac.error()->message
                << "\n";
            return false;
        }
        return true;
    }
    TemporaryDemoMac(TemporaryDemoMac&& other) noexcept
        : folder_(std::exchange(other.folder_, {})) {}
    TemporaryDemoMac& operator=(TemporaryDemoMac&& other) noexcept {
        // Swapping hands this object's old folder to other, whose destructor then removes it.
        std::swap(folder_, other.folder_);
        return *this;
    }
    ~TemporaryDemoMac() {
        if (folder_.empty())
            return;
        // When the program acts for a user who isn't root, the folder is removed by running rm as
        // administrator, and the result is ignored.
        if (const UserIdentity* user = runAs::actingFor(); user && !user->isRoot()) {
            // The folder holds root's files and the user's: it goes as root, which is what made it.
            LiveProcessRunner runner;
            (void)runner.run({.executable = "/bin/rm",
                              .arguments = {"-rf", "--", folder_},
                              .asAdministrator = true});
            return;
        }
        // Errors are ignored: a folder that can't be removed stays behind, with no message.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& folder() const { return folder_; }

private:
    explicit TemporaryDemoMac(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

// The Mac a command works on and the services on it. A simulated Mac (the demo Mac, or a folder
// holding one) answers Adoptium itself for as long as this lives.
struct ChosenMac {
    // Declared before adoptium so that, as members are destroyed in reverse order, the simulated
    // service stops before the demo folder is removed.
    std::optional<TemporaryDemoMac> demo;
    std::unique_ptr<SimulatedAdoptium> adoptium;  // stops before the demo Mac's folder goes
    AppServices services;

    const SystemRoot& root() const { return services.root; }
};

// The Mac the options name: a fresh demo Mac, a given folder, or the machine's own. Nothing
// (after saying why on `err`) when it cannot be had; `exitCode` says how to exit.
std::optional<ChosenMac> chooseMac(const Options& options, std::ostream& err, int& exitCode) {
    ChosenMac chosen;
    // Stays at its default when neither --demo nor --root is given; the steps below tell that case
    // apart through isMachineRoot.
    SystemRoot root;
    if (options.demo) {
        chosen.demo = TemporaryDemoMac::make(err);
        if (!chosen.demo) {
            exitCode = 1;
            return std::nullopt;
        }
        root = SystemRoot(chosen.demo->folder());
    } else if (options.root) {
        std::error_code error;
        const auto folder = std::filesystem::absolute(*options.root, error);
        // A --root that can't be made absolute, or isn't a folder, exits 2 as a wrong argument,
        // whereas failing to make the demo Mac exits 1.
        if (error || !std::filesystem::is_directory(folder, error)) {
            err << "There is no folder at " << *options.root << " to use as the system root.\n";
            exitCode = 2;
            return std::nullopt;
        }
        // Stored absolute and normalized, so messages and the --root that plan output repeats name
        // the same folder.
        root = SystemRoot(folder.lexically_normal().string());
    }
    // Whom the program works for: --user, weighed against who runs it and on which Mac. The ids
    // change here, before anything looks at the Mac or writes to it.
    const auto user = runAs::resolveUser(options.user, root);
    if (!user) {
        err << options.program << ": " << user.error().message << "\n";
        exitCode = 2;
        return std::nullopt;
    }
    if (*user) {
        const UserIdentity& identity = **user;
        // Only the machine's own root is remade, from the user's home folder; a demo or --root Mac
        // keeps its folder.
        if (root.isMachineRoot())
            root = SystemRoot::machineFor(identity.home);
        // The demo Mac is handed over before actAs switches ids, while the program still runs as
        // itself; a root user needs no handing over.
        if (chosen.demo && !identity.isRoot() && !chosen.demo->handTo(identity, err)) {
            exitCode = 1;
            return std::nullopt;
        }
        if (auto acting = runAs::actAs(identity); !acting) {
            err << options.program << ": " << acting.error().message << "\n";
            exitCode = 1;
            return std::nullopt;
        }
    }
    // The services and the journal are made only after the ids have switched, and the journal
    // follows the current product.
    chosen.services = AppServices::live(root);
    chosen.services.journal = changeJournal(ProductConfig::current(), chosen.services);
    std::error_code error;
    // A folder root holding .simulated-mac counts as a simulated Mac. A simulated service is
    // started for it, and its base address replaces adoptiumBase for as long as the ChosenMac
    // lives.
    if (!root.isMachineRoot() &&
        std::filesystem::is_directory(root.directory() + "/.simulated-mac", error)) {
        auto adoptium = SimulatedAdoptium::start(root);
        if (!adoptium) {
            err << adoptium.error().message << "\n";
            exitCode = 1;
            return std::nullopt;
        }
        chosen.adoptium = std::move(adoptium).value();
        chosen.services.adoptiumBase = chosen.adoptium->base();
    }
    return chosen;
}

int runCheckCommand(const Options& options, std::ostream& out, std::ostream& err) {
    int exitCode = 0;
    const auto chosen = chooseMac(options, err, exitCode);
    if (!chosen)
        return exitCode;
    const SystemRoot& root = chosen->root();

    const ProductConfig& product = ProductConfig::current();
    // Standard output holds only the report; what went wrong on the way goes to standard error.
    auto previous = diagnostics::setSink([&err](std::string_view line) { err << line << "\n"; });
    const CheckResult result = runCheck(chosen->services, product);
    diagnostics::setSink(std::move(previous));

    if (options.json) {
        out << jsonText(checkReportJSON(result), 2) << "\n";
    } else {
        out << product.displayName() << " — "
            << (options.demo   ? "the demo Mac (simulated; nothing on this machine was looked at)"
                : options.root ? "the Mac at " + root.directory()
                               : std::string("this Mac"))
            << "\n\n"
            << checkReportText(result, product);
    }
    // Exit 1 means only that something isn't ready; the report is printed in either case.
    return result.allReady(product) ? 0 : 1;
}

// `plan check` and `plan apply`: the plan and its keys are read first, so that a wrong one changes
// nothing and is said before anything is looked at.
int runPlanCommand(const Options& options, std::ostream& out, std::ostream& err,
                   const Console& console) {
    const ProductConfig& product = ProductConfig::current();
    // The diagnose flow means the Java product's plans; any other flow means the other product's.
    const std::string productName = product.flow() == SetupFlow::diagnose ? "java" : "claude";
    // In JSON mode a refusal also goes out on standard output as one JSON error line with code 2,
    // so standard output stays JSON.
    const auto refuse = [&](const std::string& message) {
        if (options.json)
            out << planErrorJSONLine(message, 2) << "\n";
        err << message << "\n";
        return 2;
    };
    // Plan and keys are checked before chooseMac, so a wrong plan is refused without making a demo
    // Mac or switching ids.
    auto plan = loadPlan(options.planFile, productName);
    if (!plan)
        return refuse(plan.error().message);
    auto keys = readPlanKeys(*plan);
    if (!keys)
        return refuse(keys.error().message);
    // Only a real apply changes the Mac; plan check and --dry-run may run anywhere.
    const bool changes = options.plan == Options::PlanCommand::apply && !options.dryRun;
#ifndef __APPLE__
    // The installs are macOS ones: off a Mac they only run against a simulated one.
    if (changes && !options.root && !options.demo)
        return refuse(std::string(executableName(product.flow() == SetupFlow::diagnose
                                                     ? ProductChoice::java
                                                     : ProductChoice::claude)) +
                      ": plan apply changes the Mac it runs on, and this machine isn't a Mac. "
                      "Give --root DIR (a simulated Mac) or --demo to try it.");
#endif
    int exitCode = 0;
    // chooseMac's messages are collected here so that, in JSON mode, they can also go out as one
    // JSON error line carrying chooseMac's exit code.
    std::ostringstream why;
    const auto chosen = chooseMac(options, why, exitCode);
    if (!chosen) {
        if (options.json)
            out << planErrorJSONLine(std::string(text::trimWhitespace(why.str())), exitCode)
                << "\n";
        err << why.str();
        return exitCode;
    }
    // macOptions repeats --root and --user for the output, each value quoted as a shell word;
    // macShown names the Mac the same way the check command does.
    const PlanRunOptions running{
        .apply = options.plan == Options::PlanCommand::apply,
        .dryRun = options.dryRun,
        .json = options.json,
        .macShown = options.demo   ? "the demo Mac (simulated; nothing on this machine was "
                                     "looked at)"
                    : options.root ? "the Mac at " + chosen->root().directory()
                                   : std::string("this Mac"),
        .macOptions =
            (options.root ? " --root " + text::shellWord(chosen->root().directory()) : "") +
            (options.user ? " --user " + text::shellWord(*options.user) : "")};
    return runPlan(product, chosen->services, *plan, *keys, running,
                   InstallAddresses::on(chosen->services), out, err, console);
}

}  // namespace

int runCommandLine(ProductChoice product, const std::vector<std::string>& arguments,
                   std::ostream& out, std::ostream& err, std::istream& in,
                   const WindowRunner& window, const Console& console) {
    Options options;
    const std::string name = executableName(product);
    options.program = name;
    // `plan … --json` promises JSON on standard output, a wrong argument included.
    const bool planJSON =
        !arguments.empty() && arguments.front() == "plan" &&
        std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
    const auto wrong = [&](const std::string& message) {
        if (planJSON)
            out << planErrorJSONLine(name + ": " + message, 2) << "\n";
        err << name << ": " << message << "\n\n" << usage(product);
        return 2;
    };
    // Branches are tried in order, so an argument's meaning depends on its position and on what
    // came before it. For example, "apply" is a command only when it comes first, and after apply
    // any word not starting with '-' is an id.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool first = i == 0;
        // The journal commands and demo-mac are recognised only as the first argument.
        if (first && (argument == "changes" || argument == "restore" || argument == "report")) {
            options.journal = argument == "changes"   ? Options::Journal::changes
                              : argument == "restore" ? Options::Journal::restore
                                                      : Options::Journal::report;
            if (options.journal == Options::Journal::restore) {
                if (i + 1 == arguments.size()) {
                    err << name << ": restore needs the number of a change.\n\n" << usage(product);
                    return 2;
                }
                // Takes the next argument whatever it is, even one starting with '-'.
                options.restoreID = arguments[++i];
            }
        } else if (first && argument == "demo-mac") {
            if (i + 1 == arguments.size()) {
                err << name << ": demo-mac needs a folder.\n\n" << usage(product);
                return 2;
            }
            options.demoMacFolder = arguments[++i];
        } else if (options.journal == Options::Journal::report && argument == "--output") {
            if (i + 1 == arguments.size()) {
                err << name << ": --output needs a file.\n\n" << usage(product);
                return 2;
            }
            options.output = arguments[++i];
        } else if (first && argument == "plan") {
            // For example, `plan FILE` takes "FILE" as the word after plan and is refused, since
            // only check or apply may follow.
            const std::string what = i + 1 < arguments.size() ? arguments[i + 1] : "";
            if (what != "check" && what != "apply") {
                return wrong("plan takes check or apply, then the plan's file.");
            }
            options.plan =
                what == "check" ? Options::PlanCommand::check : Options::PlanCommand::apply;
            // Skips check or apply, so the loop's own step lands on the argument after it.
            ++i;
        } else if (options.plan != Options::PlanCommand::none && options.planFile.empty() &&
                   !argument.starts_with("-")) {
            // Only the first plain word becomes the plan file. This branch comes before the apply
            // and check ones, so a file named apply or check is still read as the file.
            options.planFile = argument;
        } else if (options.plan == Options::PlanCommand::apply && argument == "--dry-run") {
            options.dryRun = true;
        } else if (argument == "apply" && !options.apply && !options.check && i == 0) {
            // Guarded by i == 0, so apply is a command only as the first argument.
            options.apply = true;
        } else if (options.apply && product == ProductChoice::java && argument == "--dry-run") {
            // Only the Java product takes --dry-run after apply; for the other product it reaches
            // the unknown-argument branch.
            options.dryRun = true;
        } else if (options.apply && product == ProductChoice::claude &&
                   (argument == "--git-name" || argument == "--git-email" ||
                    argument == "--api-key" || argument == "--project-folder")) {
            if (i + 1 == arguments.size()) {
                err << name << ": " << argument << " needs a value.\n\n" << usage(product);
                return 2;
            }
            const std::string& value = arguments[++i];
            if (argument == "--git-name") {
                options.applying.gitName = value;
            } else if (argument == "--git-email") {
                options.applying.gitEmail = value;
            } else if (argument == "--project-folder") {
                // A folder given relative to where the command runs; a trailing slash is not
                // part of its name.
                std::string folder = std::filesystem::absolute(value).lexically_normal().string();
                while (folder.size() > 1 && folder.back() == '/')
                    folder.pop_back();
                options.applying.projectFolder = std::move(folder);
            } else {
                const auto equals = value.find('=');
                // A value with no '=' or an empty slug is refused with 2; an empty key after '='
                // is accepted.
                if (equals == std::string::npos || equals == 0) {
                    err << name << ": --api-key takes SLUG=KEY, or SLUG=- to read the key from "
                        << "standard input.\n";
                    return 2;
                }
                const std::string slug = value.substr(0, equals);
                std::string key = value.substr(equals + 1);
                if (key == "-") {
                    // One line of standard input: the key never appears in the process list.
                    if (!std::getline(in, key)) {
                        err << name << ": --api-key " << slug
                            << "=- found no key on standard input.\n";
                        return 2;
                    }
                    // A carriage return left by a CRLF line ending is not part of the key.
                    if (!key.empty() && key.back() == '\r')
                        key.pop_back();
                }
                // A slug given twice keeps its last key.
                options.applying.apiKeys[slug] = key;
            }
        } else if (options.apply && !argument.starts_with("-")) {
            options.applying.ids.push_back(argument);
        } else if (argument == "check" && !options.check && !options.apply) {
            // check is taken wherever it appears, but never after apply and never twice.
            options.check = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--demo") {
            options.demo = true;
        } else if (argument == "--drive") {
            options.drive = true;
        } else if (argument == "--screenshot" || argument == "--screen") {
            if (i + 1 == arguments.size()) {
                err << name << ": " << argument << " needs a value.\n\n" << usage(product);
                return 2;
            }
            (argument == "--screenshot" ? options.screenshot : options.screen) = arguments[++i];
        } else if (argument == "--user") {
            if (i + 1 == arguments.size())
                return wrong("--user needs the name of a user.");
            options.user = arguments[++i];
        } else if (argument == "--root") {
            if (i + 1 == arguments.size())
                return wrong("--root needs a folder.");
            options.root = arguments[++i];
        } else if (argument == "--help" || argument == "-h") {
            out << usage(product);
            return 0;
        } else {
            return wrong("unknown argument \"" + argument + "\".");
        }
    }
    // Conflicts are checked only after every argument has been read, so their order on the line
    // doesn't matter.
    if (options.demo && options.root)
        return wrong("--demo and --root can't be used together.");
    // The flags add up as integers, so any two or all three of them is a conflict.
    if (options.check + options.drive + options.screenshot.has_value() > 1) {
        err << name << ": check, --drive and --screenshot can't be used together.\n\n"
            << usage(product);
        return 2;
    }
    if (options.screen && !options.screenshot) {
        err << name << ": --screen goes with --screenshot.\n\n" << usage(product);
        return 2;
    }
    if (options.demoMacFolder) {
        // With demo-mac first and its folder second, any third argument is refused.
        if (arguments.size() > 2) {
            err << name << ": demo-mac takes only the folder.\n\n" << usage(product);
            return 2;
        }
        return makeDemoMac(*options.demoMacFolder, out, err);
    }
    if (options.journal != Options::Journal::none) {
        if (options.drive || options.screenshot || options.check) {
            err << name << ": changes, restore and report stand alone.\n\n" << usage(product);
            return 2;
        }
        int exitCode = 0;
        const auto chosen = chooseMac(options, err, exitCode);
        if (!chosen)
            return exitCode;
        // Changes and restore return from the switch; report falls through to runReport below, and
        // none can't reach here.
        switch (options.journal) {
            case Options::Journal::changes:
                return runChanges(chosen->services, options.json, out, err);
            case Options::Journal::restore:
                return runRestore(chosen->services, options.restoreID, out, err);
            case Options::Journal::report:
            case Options::Journal::none:
                break;
        }
        return runReport(ProductConfig::current(), chosen->services, options.output, out, err);
    }
    if (options.plan != Options::PlanCommand::none) {
        // A missing plan file is found only after parsing, and goes through wrong so that JSON
        // mode still gets its JSON line.
        if (options.planFile.empty())
            return wrong(std::string("plan ") +
                         (options.plan == Options::PlanCommand::check ? "check" : "apply") +
                         " needs the plan's file.");
        if (options.drive || options.screenshot)
            return wrong("plan stands alone.");
        return runPlanCommand(options, out, err, console);
    }
    if (options.check)
        return runCheckCommand(options, out, err);
    if (options.apply) {
        if (options.applying.ids.empty()) {
            err << name << ": apply needs at least one remediation id.\n\n" << usage(product);
            return 2;
        }
#ifndef __APPLE__
        // The installs are macOS ones: off a Mac they only run against a simulated one.
        if (!options.root && !options.demo) {
            err << name << ": apply changes the Mac it runs on, and this machine isn't a Mac. "
                << "Give --root DIR (a simulated Mac) or --demo to try it.\n";
            return 2;
        }
#endif
        // The Java product's fixes go to runJavaApply with the dry-run flag; the environment keys
        // below are read only for the other product.
        if (product == ProductChoice::java) {
            int exitCode = 0;
            const auto chosen = chooseMac(options, err, exitCode);
            if (!chosen)
                return exitCode;
            return runJavaApply(ProductConfig::current(), chosen->services,
                                {options.applying.ids, options.dryRun},
                                InstallAddresses::on(chosen->services), out, err, console);
        }
        // A key not given on the command line may come from the environment.
        for (const auto& server : MCPServer::catalog()) {
            if (options.applying.apiKeys.count(server.slug))
                continue;
            std::string variable = "KELVANO_API_KEY_";
            for (const char c : server.slug)
                variable +=
                    c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (const char* key = std::getenv(variable.c_str()); key && *key)
                options.applying.apiKeys[server.slug] = key;
        }
        int exitCode = 0;
        const auto chosen = chooseMac(options, err, exitCode);
        if (!chosen)
            return exitCode;
        return runApply(ProductConfig::current(), chosen->services, options.applying,
                        InstallAddresses::on(chosen->services), out, err, console);
    }

    // A window opens links through the desktop, outside the programs the app starts for the
    // user: as root it would open them as root.
    if (options.user && !options.drive && !options.screenshot) {
        // The refusal covers only the window; --drive and --screenshot still take --user.
        err << name << ": the window doesn't take --user: it would open links as root. Run it as "
            << "the person at the Mac, or use check, apply or plan with --user.\n";
        return 2;
    }
    const ProductConfig& config = ProductConfig::current();
#ifndef __APPLE__
    // Off a Mac the screens run on the demo Mac: the installs they offer are macOS ones and must
    // not run against this machine. `check` only reads, so it looks at the machine itself.
    if (!options.root)
        options.demo = true;
#else
    // A screenshot never touches the user's own preferences.
    if (options.screenshot && !options.root)
        options.demo = true;
#endif
    // On a Mac, the window and --drive work on the machine itself unless --root or --demo is
    // given.
    int exitCode = 0;
    const auto chosen = chooseMac(options, err, exitCode);
    if (!chosen)
        return exitCode;
    // --drive reads its commands from the same standard input that --api-key SLUG=- uses.
    if (options.drive)
        return runDrive(config, chosen->services, in, out);
    // An empty WindowRunner means a build without a window; --drive still works in it.
    if (!window) {
        err << name << ": this build has no window; use `" << name << " check` or `" << name
            << " --drive`.\n";
        return 2;
    }
    // With no --screen, a screenshot renders the welcome screen.
    return window(WindowRequest{.product = &config,
                                .services = chosen->services,
                                .onDemoMac = options.demo,
                                .screenshotFile = options.screenshot,
                                .screenName = options.screen.value_or("welcome")});
}

int commandLineMain(ProductChoice product, int argc, char** argv, const WindowRunner& window) {
    // The product is chosen once, before anything reads it.
    ProductConfig::setCurrent(product == ProductChoice::claude ? ProductConfig::claude()
                                                               : ProductConfig::java());
    // argv[0], the program's own name, is left out of the arguments.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The real standard streams are passed in here; runCommandLine itself writes only to the
    // streams it is given.
    const int status = runCommandLine(product, arguments, std::cout, std::cerr, std::cin, window,
                                      Console::standardStreams());
    // Whatever still runs in the background (a program behind a stream nobody reads any more)
    // is stopped, its process group killed if it must be, before the program ends.
    TaskGroup::shutDown();
    return status;
}

}  // namespace kelvano
