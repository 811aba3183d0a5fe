// Adoptium's answer to the look-up of the newest Temurin release, which comes off the network. The
// app downloads what it names and checks the download against the checksum it gives, so it takes
// an answer only when its first asset's installer has a web address and a SHA-256 in hexadecimal;
// this reads that with JSON pointers and holds the app to it.
#include <optional>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "mac/pkg_installer.h"

using namespace kelvano;

namespace {

// Answers every look-up with the same body.
class CannedAnswer final : public HTTPFetching {
public:
    explicit CannedAnswer(std::string body) : body_(std::move(body)) {}
    Result<HTTPBody> fetch(const HTTPRequest&) override {
        return HTTPBody{.bytes = body_, .response = {.statusCode = 200}};
    }
    Result<HTTPDownload> download(const HTTPRequest&, const std::string&,
                                  DownloadProgress) override {
        return Error{.message = "The look-up downloads nothing."};
    }

private:
    std::string body_;
};

std::optional<std::string> textAt(const nlohmann::json& json, const char* pointer) {
    const nlohmann::json::json_pointer at(pointer);
    if (!json.contains(at) || !json.at(at).is_string())
        return std::nullopt;
    return json.at(at).get<std::string>();
}

bool isSHA256Hex(const std::string& text) {
    return text.size() == 64 &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string lowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The asset the app should take from `body`, if any.
std::optional<AssetMetadata> expectedAsset(std::string_view body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_array() || json.empty())
        return std::nullopt;
    const auto link = textAt(json, "/0/binary/installer/link");
    const auto checksum = textAt(json, "/0/binary/installer/checksum");
    // Plain http is what the tests' loopback servers speak; the fetcher refuses it elsewhere.
    if (!link || !(link->starts_with("https://") || link->starts_with("http://")))
        return std::nullopt;
    if (!checksum || !isSHA256Hex(*checksum))
        return std::nullopt;
    return AssetMetadata{.downloadURL = *link,
                         .checksum = lowercased(*checksum),
                         .filename = textAt(json, "/0/binary/installer/name").value_or(""),
                         .releaseName = textAt(json, "/0/release_name").value_or("")};
}

std::string describe(const Result<AssetMetadata>& asset) {
    if (!asset)
        return "refused: " + asset.error().message;
    return "taken: " + asset->downloadURL + " " + asset->checksum + " " + asset->filename + " " +
           asset->releaseName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(fuzz::text(data, size));
    const AdoptiumAPI adoptium{.http = std::make_shared<CannedAnswer>(body),
                               .base = "https://api.adoptium.net/v3/assets/latest/"};
    const auto asset = adoptium.latestInstaller(21, "aarch64");
    const auto expected = expectedAsset(body);
    fuzz::expect(asset.ok() == expected.has_value(),
                 "an answer is taken exactly when its first installer has a web address and a "
                 "SHA-256 in hexadecimal",
                 body + "\n" + describe(asset));
    if (asset)
        fuzz::expect(*asset == *expected, "the asset taken is the first installer's",
                     body + "\n" + describe(asset));
    const auto again = adoptium.latestInstaller(21, "aarch64");
    fuzz::expect(describe(again) == describe(asset), "the same answer is read the same way", body);
    return 0;
}
