/*
 * Runs a product's screens without a window and answers text commands with JSON. The constructor
 * builds the telemetry service, the recorded parts that point at it, and the root flow made from
 * their context, in that order. `handle` splits a command line into words and checks it. It acts
 * on the root flow, the platform's folder chooser or an element found by id in a freshly rendered
 * tree. It then drains the main queue and reports the new state. `runDrive` feeds it one line of a
 * stream at a time.
 */
#include "app/drive.h"

#include <iostream>
#include <sstream>

#include "app/changes_command.h"
#include "host/json_text.h"
#include "product/telemetry_setup.h"
#include "screens/recording.h"
#include "screens/screens.h"

namespace kelvano {

ScreenDriver::ScreenDriver(const ProductConfig& product, const AppServices& services)
    : telemetryService_(telemetryConfiguration(product, services)),
      parts_(&telemetryService_),
      root_([&] {
          AppContext context = parts_.context(services, product);
          context.makeReport = reportMaker(product, services);
          return context;
      }()) {
    // Showing the root queues work on the main queue; draining it here means the first state
    // already reflects that work.
    root_.appear();
    parts_.main.drain();
}

nlohmann::ordered_json ScreenDriver::handle(const std::string& line) {
    std::istringstream words(line);
    std::string command, id;
    words >> command;
    if (command == "wait") {
        waitForWork();
        return state();
    }
    if (command == "back") {
        if (!root_.canGoBack())
            return error("There is no screen to go back to.");
        root_.goBack();
        return settled();
    }
    if (command == "open") {
        std::string name, offerID;
        words >> name >> offerID;
        // A missing second word leaves `offerID` empty, so only `contentOffer` needs it.
        const auto screen = screenAfterTheFlow(name, offerID);
        if (!screen)
            return error("There is no screen \"" + name +
                         "\" to open. Screens: audit, nextStep, contentOffer OFFER_ID, "
                         "guidedHelpOffer, aiCodingOffer.");
        // Every screen opened this way lies past consent, so the flow refuses until the consent
        // screen has been passed.
        if (!root_.hasConsented())
            return error("Consent comes first: press consent-continue.");
        root_.context().navigation->push(*screen);
        return settled();
    }
    if (command == "choose-folder") {
        std::string path;
        // The rest of the line, leading blanks skipped, is the path, so it may hold spaces; an
        // empty rest answers the chooser with no folder.
        std::getline(words >> std::ws, path);
        if (!parts_.platform.answerFolderChooser(path.empty() ? std::nullopt : std::optional(path)))
            return error("No folder chooser is open.");
        return settled();
    }
    // The verbs left from here all act on an element named by the second word.
    if (command != "press" && command != "type" && command != "toggle" && command != "select")
        return error("Unknown command \"" + command +
                     "\". Commands: press ID, type ID TEXT, toggle ID, select ID VALUE, "
                     "choose-folder PATH, open SCREEN, wait, back.");
    words >> id;
    std::string argument;
    std::getline(words >> std::ws, argument);
    // The tree is rendered anew for each command so ids match the screen shown now; `element`
    // points into it, so its handlers run while `tree` is still alive.
    const Element tree = root_.render();
    const Element* element = findElement(tree, id);
    if (!element)
        return error("No element \"" + id + "\" on this screen.");
    if (!element->enabled)
        return error("\"" + id + "\" is disabled.");
    if (command == "press" &&
        (element->kind == Element::Kind::button || element->kind == Element::Kind::link) &&
        element->onPress) {
        element->onPress();
    } else if (command == "type" && element->kind == Element::Kind::textField && element->onEdit) {
        element->onEdit(argument);
    } else if (command == "toggle" && element->kind == Element::Kind::checkbox &&
               element->onToggle) {
        // The checkbox's current value is flipped, and an unset value counts as unchecked, so the
        // first toggle sends true.
        element->onToggle(!element->checked.value_or(false));
    } else if (command == "select" && element->kind == Element::Kind::picker && element->onEdit) {
        // Only an exact match with one of the picker's options is accepted: with options "Java"
        // and "Kotlin", "Java" passes and "java" is refused.
        if (std::find(element->options.begin(), element->options.end(), argument) ==
            element->options.end())
            return error("\"" + argument + "\" is not one of the choices of \"" + id + "\".");
        element->onEdit(argument);
    } else {
        return error("\"" + id + "\" is a " + kindName(element->kind) + "; it can't take \"" +
                     command + "\".");
    }
    return settled();
}

// What is already on the main queue runs before the screen is shown again.
nlohmann::ordered_json ScreenDriver::settled() {
    parts_.main.drain();
    return state();
}

void ScreenDriver::waitForWork() {
    parts_.settle();
}

nlohmann::ordered_json ScreenDriver::state() {
    const Element tree = root_.render();
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    // Taking the events empties the recording, so each event appears in exactly one state.
    for (const auto& event : parts_.telemetry.takeEvents())
        events.push_back({{"name", event.name}, {"data", JSONValue(event.data).toJSON()}});
    nlohmann::ordered_json line;
    line["title"] = root_.windowTitle();
    line["screen"] = toJSON(tree);
    line["platform"] = parts_.platform.takeActions();
    line["events"] = std::move(events);
    return line;
}

nlohmann::ordered_json ScreenDriver::error(const std::string& message) {
    return nlohmann::ordered_json{{"error", message}};
}

int runDrive(const ProductConfig& product, const AppServices& services, std::istream& in,
             std::ostream& out) {
    ScreenDriver driver(product, services);
    std::string line;
    while (std::getline(in, line)) {
        // Lines holding only spaces, tabs or a carriage return get no reply, so each reply still
        // answers one command.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // Flushing after each reply lets a program reading through a pipe see it before sending
        // the next command.
        out << jsonText(driver.handle(line)) << "\n" << std::flush;
    }
    return 0;
}

}  // namespace kelvano
