// A line of the change journal, `changes.jsonl`, which any program of the user's may have edited.
// The journal reads its own records without building a JSON document and leaves every other line
// to the full parser: where the quick reading takes a line, it must read exactly the record the
// full parser reads, and it must take the lines the journal itself writes.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "journal/change_journal.h"

using namespace kelvano;

namespace {

std::optional<ChangeRecord> fullReading(std::string_view line) {
    return ChangeRecord::fromJSON(nlohmann::json::parse(line, nullptr, false));
}

std::string describe(const std::optional<ChangeRecord>& record) {
    return record ? record->toJSON().dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)
                  : "nothing";
}

// The record the input names: a first part whose first byte says which of the five optional
// fields are null (one bit each), then the eleven fields in the order they are written, each
// part ended by U+001E.
ChangeRecord recordFrom(std::string_view input) {
    std::vector<std::string> parts;
    while (true) {
        const auto [part, rest] = fuzz::splitAt(input, "\x1e");
        parts.emplace_back(part);
        if (part.size() == input.size())
            break;
        input = rest;
    }
    parts.resize(12);
    const unsigned nulls = parts[0].empty() ? 0 : static_cast<unsigned char>(parts[0][0]);
    const auto optional = [&](int index) -> std::optional<std::string> {
        if (nulls & (1u << (index - 7)))
            return std::nullopt;
        return parts[index];
    };
    return ChangeRecord{.time = parts[1],
                        .visit = parts[2],
                        .product = parts[3],
                        .step = parts[4],
                        .file = parts[5],
                        .kind = parts[6],
                        .backup = optional(7),
                        .before = optional(8),
                        .after = optional(9),
                        .mode = optional(10),
                        .command = optional(11)};
}

// Whether the journal's JSON writes `value` with nothing but the short escapes (\" \\ \b \f \n
// \r \t): the rest of the control characters become \u00XX, which the quick reading leaves to the
// full parser.
bool shortEscapesOnly(const std::string& value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\b' && c != '\f' && c != '\n' && c != '\r' && c != '\t')
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Any line: declining it is allowed, reading it differently is not.
    const auto line = fuzz::text(data, size);
    if (const auto quick = detail::readRecordQuickly(line)) {
        const auto full = fullReading(line);
        fuzz::expect(
            full == quick, "the quick reading of a line is the full parser's",
            std::string(line) + "\nquick: " + describe(quick) + "\nfull:  " + describe(full));
    }

    // A record as the journal writes it (ChangeJournal::append) is taken by the quick reading.
    const ChangeRecord record = recordFrom(line);
    const std::string written =
        record.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto full = fullReading(written);
    fuzz::expect(full.has_value(), "a record the journal writes reads back", written);
    const auto quick = detail::readRecordQuickly(written);
    if (quick)
        fuzz::expect(quick == full, "the quick reading of a written record is the full parser's",
                     written + "\nquick: " + describe(quick) + "\nfull:  " + describe(full));
    bool plain = true;
    for (const auto* field :
         {&record.time, &record.visit, &record.product, &record.step, &record.file, &record.kind})
        plain = plain && shortEscapesOnly(*field);
    for (const auto* field :
         {&record.backup, &record.before, &record.after, &record.mode, &record.command})
        plain = plain && shortEscapesOnly(field->value_or(""));
    fuzz::expect(!plain || quick.has_value(),
                 "the quick reading takes every record the journal writes without a \\u escape",
                 written);
    return 0;
}
