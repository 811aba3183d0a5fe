#include "setup/install_output_filter.h"

#include <re2/re2.h>

#include "host/text.h"

namespace kelvano {
namespace {

const RE2& logPrefix() {
    static const RE2 pattern(R"re(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3,} \S+\[\d+:\d+\] )re");
    return pattern;
}

}  // namespace

void InstallOutputFilter::take(const std::string& line) {
    if (skipping_) {
        ++skipped_;
        if (text::contains(line, documentationHost)) {
            skipping_ = false;
            return;
        }
        const auto trimmed = text::trimSpacesAndTabs(line);
        const bool advice = trimmed.empty() || text::startsWith(trimmed, "-") ||
                            text::startsWith(line, " ") || text::startsWith(line, "\t");
        if (skipped_ < 31 && advice)
            return;
        skipping_ = false;
        shown_.push_back(line);
        return;
    }
    if (text::startsWith(text::trimSpacesAndTabs(line), "==> Next steps:")) {
        skipping_ = true;
        skipped_ = 0;
        return;
    }
    if (RE2::PartialMatch(line, logPrefix()))
        return;
    shown_.push_back(line);
    if (text::contains(line, "do not provide support for this old version"))
        shown_.push_back(
            "Note: that Homebrew message is about macOS 13 being an older version. It is not an "
            "error — the install continues normally.");
}

const std::vector<std::string>& InstallOutputFilter::apply(
    const std::vector<std::string>& transcript) {
    const bool extended = transcript.size() >= consumed_ &&
                          (consumed_ == 0 || (transcript.front() == firstConsumed_ &&
                                              transcript[consumed_ - 1] == lastConsumed_));
    if (!extended)
        *this = InstallOutputFilter();
    for (size_t i = consumed_; i < transcript.size(); ++i)
        take(transcript[i]);
    consumed_ = transcript.size();
    if (consumed_ > 0) {
        firstConsumed_ = transcript.front();
        lastConsumed_ = transcript[consumed_ - 1];
    }
    return shown_;
}

std::vector<std::string> InstallOutputFilter::filter(const std::vector<std::string>& transcript) {
    InstallOutputFilter pass;
    return pass.apply(transcript);
}

}  // namespace kelvano
