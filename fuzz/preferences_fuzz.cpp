// The preferences file, which the user or another program may have edited. The store reads it,
// and a change rewrites it: every setting that was there must still be there, and a file the
// store could not make sense of must be left exactly as it was.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "host/key_value_store.h"
#include "host/text.h"

using namespace kelvano;

namespace {

const std::string& folder() {
    static const std::string made = fuzz::scratchFolder("kelvano-fuzz-preferences");
    return made;
}

std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [file, value] = fuzz::splitAt(fuzz::text(data, size), "\n\f\n");
    const std::string path = folder() + "/prefs.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;

    auto fs = std::make_shared<LiveFileSystem>(folder(), folder() + "/Support");
    {
        LiveKeyValueStore store(fs, path);
        store.string("tallowby.kelvano.claude.session_id");
        store.boolean("tallowby.kelvano.claude.consent_given");
        store.set("tallowby.kelvano.fuzz", std::string(value));
    }

    const auto before =
        text::jsonNestingWithin(file, text::kMaxJSONNesting) && text::isValidUtf8(file)
            ? nlohmann::json::parse(file, nullptr, false)
            : nlohmann::json();
    const std::string after = contentsOf(path);
    if (!before.is_object()) {
        fuzz::expect(after == file, "a file that isn't a JSON object is never overwritten", file);
        return 0;
    }
    const auto saved = nlohmann::json::parse(after, nullptr, false);
    fuzz::expect(saved.is_object(), "the store writes a JSON object", after);
    for (const auto& [key, old] : before.items()) {
        if (key != "tallowby.kelvano.fuzz")
            fuzz::expect(saved.contains(key) && saved.at(key) == old,
                         "a change keeps every other setting", key);
    }
    if (text::isValidUtf8(value))
        fuzz::expect(saved.value("tallowby.kelvano.fuzz", "") == value, "the new value is saved");
    return 0;
}
