#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screens/app_context.h"
#include "screens/offers.h"
#include "screens/scaffold.h"
#include "screens/view.h"

namespace kelvano {

// Asked once per Mac: what the app does and what it records.
class ConsentScreen final : public ScreenModel {
public:
    ConsentScreen(AppContext context, std::function<void()> onContinue)
        : context_(std::move(context)), onContinue_(std::move(onContinue)) {}
    std::string windowTitle() const override { return context_.product->displayName(); }
    Element render() override;

private:
    void proceed();
    AppContext context_;
    std::function<void()> onContinue_;
};

// The base of the stack: the product's headline and its start button.
// A product with a goal question asks it there instead of the start button.
class WelcomeScreen final : public ScreenModel {
public:
    explicit WelcomeScreen(AppContext context);
    ~WelcomeScreen() override;
    std::string windowTitle() const override { return context_.product->displayName(); }
    Element render() override;

private:
    // The product's flow: the setup workflow, or the Java diagnosis.
    static void start(const AppContext& context);
    AppContext context_;
    std::unique_ptr<GoalPromptView> goal_;
};

// The window's root: consent until it is given, then the stack of screens on the welcome screen.
// Profiles the Mac in the background once the stack appears and reports the launch.
class RootFlow {
public:
    explicit RootFlow(AppContext context);
    RootFlow(const RootFlow&) = delete;
    RootFlow& operator=(const RootFlow&) = delete;

    bool hasConsented() const { return hasConsented_; }
    ScreenModel& current();
    std::string windowTitle() { return current().windowTitle(); }
    Element render() { return current().render(); }
    // The window has been shown.
    void appear();
    bool canGoBack() const { return hasConsented_ && !context_.navigation->path().empty(); }
    // Back one step of the screen on top, or off it when it has none left.
    void goBack() {
        if (!current().back())
            context_.navigation->pop();
    }
    // Whether the window offers its Back: the screen on top shows none of its own.
    bool showsWindowBack() { return canGoBack() && !current().showsOwnBack(); }
    const AppContext& context() const { return context_; }

    // What each entry of the stack shows.
    std::unique_ptr<ScreenModel> makeScreen(const Screen& screen);

private:
    void consented();
    void stackAppeared();
    void syncStack();

    AppContext context_;
    Lifetime life_;
    bool hasConsented_ = false;
    bool stackShown_ = false;
    std::unique_ptr<ConsentScreen> consent_;
    std::unique_ptr<WelcomeScreen> welcome_;
    std::vector<std::unique_ptr<ScreenModel>> stack_;
};

}  // namespace kelvano
