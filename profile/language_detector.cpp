#include "profile/language_detector.h"

#include <algorithm>

#include "host/text.h"

namespace kelvano {
namespace {

struct LanguageFacts {
    KelvanoLanguage language;
    const char* raw;
    const char* display;
    const char* version;
};

constexpr LanguageFacts kFacts[] = {
    {KelvanoLanguage::python, "python", "Python", "python3 --version"},
    {KelvanoLanguage::node, "node", "JavaScript (Node)", "node --version"},
    {KelvanoLanguage::java, "java", "Java", "java -version"},
    {KelvanoLanguage::ruby, "ruby", "Ruby", "ruby --version"},
    {KelvanoLanguage::rust, "rust", "Rust", "cargo --version"},
};

const LanguageFacts& facts(KelvanoLanguage language) {
    return kFacts[static_cast<size_t>(language)];
}

}  // namespace

const char* rawValue(KelvanoLanguage language) {
    return facts(language).raw;
}
const char* displayName(KelvanoLanguage language) {
    return facts(language).display;
}
const char* versionCommand(KelvanoLanguage language) {
    return facts(language).version;
}

std::optional<KelvanoLanguage> languageFromRawValue(const std::string& text) {
    for (const auto& entry : kFacts) {
        if (text == entry.raw)
            return entry.language;
    }
    return std::nullopt;
}

std::optional<std::string> LanguageDetection::statusText() const {
    switch (kind) {
        case Kind::ours:
            return "already set up (" + manager + ")";
        case Kind::otherManager:
            return "managed by " + manager + " — installing ours may conflict";
        case Kind::systemInstall:
            return "a system install was found";
        case Kind::notFound:
            break;
    }
    return std::nullopt;
}

const char* LanguageDetection::code() const {
    static const char* const codes[] = {"ours", "otherManager", "systemInstall", "notFound"};
    return codes[static_cast<int>(kind)];
}

bool LanguageDetector::hasEntries(const std::string& homeRelative) const {
    const auto entries = fs->contentsOfDirectory(root.homePath(homeRelative));
    return entries && !entries->empty();
}

bool LanguageDetector::homeExists(const std::string& homeRelative) const {
    return fs->exists(root.homePath(homeRelative));
}

LanguageDetection LanguageDetector::detect(KelvanoLanguage language) const {
    using D = LanguageDetection;
    switch (language) {
        case KelvanoLanguage::python:
            if (hasEntries(".local/share/uv/python"))
                return D::ours("uv");
            if (hasEntries(".pyenv/versions"))
                return D::otherManager("pyenv");
            if (homeExists(".asdf/installs/python"))
                return D::otherManager("asdf");
            if (homeExists("miniconda3") || homeExists("anaconda3"))
                return D::otherManager("conda");
            if (exists("/opt/homebrew/bin/python3") || exists("/usr/local/bin/python3") ||
                exists("/usr/bin/python3"))
                return D::systemInstall();
            return D::notFound();
        case KelvanoLanguage::node:
            if (hasEntries(".local/share/mise/installs/node"))
                return D::ours("mise");
            if (hasEntries(".nvm/versions/node"))
                return D::otherManager("nvm");
            if (homeExists(".volta/bin/node"))
                return D::otherManager("volta");
            if (homeExists(".asdf/installs/nodejs"))
                return D::otherManager("asdf");
            if (homeExists(".local/share/fnm") || homeExists("Library/Application Support/fnm"))
                return D::otherManager("fnm");
            if (exists("/opt/homebrew/bin/node") || exists("/usr/local/bin/node"))
                return D::systemInstall();
            return D::notFound();
        case KelvanoLanguage::java: {
            const auto jdks =
                fs->contentsOfDirectory(root.path("/Library/Java/JavaVirtualMachines"));
            const auto anyJDK = [&](bool temurinOnly) {
                if (!jdks)
                    return false;
                return std::any_of(jdks->begin(), jdks->end(), [&](const std::string& name) {
                    return text::endsWith(name, ".jdk") &&
                           (!temurinOnly || text::startsWith(name, "temurin-"));
                });
            };
            if (anyJDK(true))
                return D::ours("Temurin");
            if (hasEntries(".sdkman/candidates/java"))
                return D::otherManager("SDKMAN");
            if (hasEntries(".jenv/versions"))
                return D::otherManager("jenv");
            if (anyJDK(false))
                return D::systemInstall();
            return D::notFound();
        }
        case KelvanoLanguage::ruby:
            if (hasEntries(".local/share/mise/installs/ruby"))
                return D::ours("mise");
            if (hasEntries(".rbenv/versions"))
                return D::otherManager("rbenv");
            if (hasEntries(".rvm/rubies"))
                return D::otherManager("rvm");
            if (hasEntries(".rubies"))
                return D::otherManager("chruby");
            if (homeExists(".asdf/installs/ruby"))
                return D::otherManager("asdf");
            if (exists("/opt/homebrew/opt/ruby/bin/ruby") || exists("/usr/bin/ruby"))
                return D::systemInstall();
            return D::notFound();
        case KelvanoLanguage::rust:
            if (hasEntries(".rustup/toolchains") || homeExists(".cargo/bin/rustc"))
                return D::ours("rustup");
            if (exists("/opt/homebrew/bin/rustc"))
                return D::systemInstall();
            return D::notFound();
    }
    return D::notFound();
}

}  // namespace kelvano
