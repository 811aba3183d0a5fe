#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/system_root.h"

namespace kelvano {

enum class KelvanoLanguage { python, node, java, ruby, rust };
inline constexpr std::array<KelvanoLanguage, 5> kAllLanguages = {
    KelvanoLanguage::python, KelvanoLanguage::node, KelvanoLanguage::java, KelvanoLanguage::ruby,
    KelvanoLanguage::rust};

const char* rawValue(KelvanoLanguage language);        // "python", …
const char* displayName(KelvanoLanguage language);     // "JavaScript (Node)", …
const char* versionCommand(KelvanoLanguage language);  // "node --version", …
std::optional<KelvanoLanguage> languageFromRawValue(const std::string& text);

// How a language is installed on the Mac, as far as its usual folders tell.
struct LanguageDetection {
    enum class Kind { ours, otherManager, systemInstall, notFound };
    Kind kind = Kind::notFound;
    std::string manager;  // ours: the manager this app uses; otherManager: the other one

    static LanguageDetection ours(std::string manager) { return {Kind::ours, std::move(manager)}; }
    static LanguageDetection otherManager(std::string name) {
        return {Kind::otherManager, std::move(name)};
    }
    static LanguageDetection systemInstall() { return {Kind::systemInstall, {}}; }
    static LanguageDetection notFound() { return {Kind::notFound, {}}; }
    bool operator==(const LanguageDetection&) const = default;

    // What the language choice shows beside the language; nothing when it wasn't found.
    std::optional<std::string> statusText() const;
    const char* code() const;  // "ours", "otherManager", "systemInstall", "notFound"
};

// Looks at each language's usual install folders; runs no commands.
struct LanguageDetector {
    std::shared_ptr<FileSystemOperating> fs;
    SystemRoot root;

    LanguageDetection detect(KelvanoLanguage language) const;

private:
    bool hasEntries(const std::string& homeRelative) const;
    bool homeExists(const std::string& homeRelative) const;
    bool exists(const std::string& macPath) const { return fs->exists(root.path(macPath)); }
};

}  // namespace kelvano
