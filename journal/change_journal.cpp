#include "journal/change_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include "host/diagnostic_log.h"
#include "host/text.h"

namespace kelvano {
namespace {

std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool within(const std::string& path, const std::string& folder) {
    return !folder.empty() && (path == folder || path.starts_with(folder + "/"));
}

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Writes all of `bytes` to `fd`, a piece at a time if the system takes less; whether it did.
bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

nlohmann::ordered_json textOrNull(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A JSON string at `at` (just past its opening quote), decoded; `at` ends past its closing quote.
// Nothing for anything this reader does not take.
std::optional<std::string> readString(std::string_view line, size_t& at) {
    std::string value;
    while (at < line.size()) {
        const char c = line[at++];
        if (c == '"')
            return value;
        if (static_cast<unsigned char>(c) < 0x20)
            return std::nullopt;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (at >= line.size())
            return std::nullopt;
        switch (const char escaped = line[at++]) {
            case '"':
            case '\\':
            case '/':
                value += escaped;
                break;
            case 'b':
                value += '\b';
                break;
            case 'f':
                value += '\f';
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            default:
                return std::nullopt;  // \u and the like: left to the full parser
        }
    }
    return std::nullopt;
}

}  // namespace

namespace detail {

// The records this journal writes: one flat object of strings and nulls. Read without building a
// document, since `changes` reads thousands of them; nothing when the line is anything else, which
// then goes to the full parser.
std::optional<ChangeRecord> readRecordQuickly(std::string_view line) {
    ChangeRecord record;
    std::optional<std::string> ignored;  // a key of a later version
    const auto field = [&](std::string_view key) -> std::optional<std::string>* {
        if (key == "backup")
            return &record.backup;
        if (key == "before")
            return &record.before;
        if (key == "after")
            return &record.after;
        if (key == "mode")
            return &record.mode;
        if (key == "command")
            return &record.command;
        return key == "time" || key == "visit" || key == "product" || key == "step" ||
                       key == "file" || key == "kind"
                   ? nullptr
                   : &ignored;
    };
    // The six keys every record has, each with its bit.
    const std::pair<const char*, std::string*> texts[] = {
        {"time", &record.time}, {"visit", &record.visit}, {"product", &record.product},
        {"step", &record.step}, {"file", &record.file},   {"kind", &record.kind}};
    const auto text = [&](std::string_view key) -> std::pair<int, std::string*> {
        for (int bit = 0; bit < 6; ++bit)
            if (key == texts[bit].first)
                return {bit, texts[bit].second};
        return {-1, nullptr};
    };
    // JSON is UTF-8 text: a line that is not is no record, for the full parser too.
    if (!text::isValidUtf8(line))
        return std::nullopt;
    unsigned seen = 0;
    size_t at = 0;
    if (line.empty() || line[at++] != '{')
        return std::nullopt;
    for (bool first = true;; first = false) {
        if (at < line.size() && line[at] == '}' && first)
            break;
        if (at >= line.size() || line[at++] != '"')
            return std::nullopt;
        const auto key = readString(line, at);
        if (!key || at >= line.size() || line[at++] != ':')
            return std::nullopt;
        if (line.substr(at, 4) == "null") {
            at += 4;
            if (auto* optional = field(*key))
                optional->reset();
            else
                return std::nullopt;  // a required field that is null
        } else if (at < line.size() && line[at] == '"') {
            ++at;
            auto value = readString(line, at);
            if (!value)
                return std::nullopt;
            if (const auto [bit, required] = text(*key); required) {
                *required = std::move(*value);
                seen |= 1u << bit;
            } else {
                *field(*key) = std::move(*value);
            }
        } else {
            return std::nullopt;
        }
        if (at < line.size() && line[at] == ',') {
            ++at;
            continue;
        }
        if (at < line.size() && line[at] == '}')
            break;
        return std::nullopt;
    }
    if (at + 1 != line.size() || seen != 0x3f)
        return std::nullopt;
    return record;
}

}  // namespace detail

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return text::lowerHex({reinterpret_cast<const char*>(digest), length});
}

Result<std::string> sha256OfFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error::fromErrno(errno);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    char buffer[1 << 16];
    std::optional<Error> failure;
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            failure = Error::fromErrno(errno);
        if (count <= 0)
            break;
        EVP_DigestUpdate(context, buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    if (failure)
        return *failure;
    return text::lowerHex({reinterpret_cast<const char*>(digest), length});
}

std::string modeText(unsigned permissions) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", permissions & 07777);
    return text;
}

std::optional<unsigned> modeFromText(std::string_view text) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("01234567") != std::string::npos)
        return std::nullopt;
    unsigned value = 0;
    for (const char digit : text)
        value = value * 8 + static_cast<unsigned>(digit - '0');
    return value;
}

// MARK: Records

nlohmann::ordered_json ChangeRecord::toJSON() const {
    return {{"time", time},
            {"visit", visit},
            {"product", product},
            {"step", step},
            {"file", file},
            {"kind", kind},
            {"backup", textOrNull(backup)},
            {"before", textOrNull(before)},
            {"after", textOrNull(after)},
            {"mode", textOrNull(mode)},
            {"command", textOrNull(command)}};
}

std::optional<ChangeRecord> ChangeRecord::fromJSON(const nlohmann::json& json) {
    if (!json.is_object())
        return std::nullopt;
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    ChangeRecord record;
    for (auto [key, field] :
         {std::pair{"time", &record.time}, std::pair{"visit", &record.visit},
          std::pair{"product", &record.product}, std::pair{"step", &record.step},
          std::pair{"file", &record.file}, std::pair{"kind", &record.kind}}) {
        auto value = text(key);
        if (!value)
            return std::nullopt;
        *field = std::move(*value);
    }
    record.backup = text("backup");
    record.before = text("before");
    record.after = text("after");
    record.mode = text("mode");
    record.command = text("command");
    return record;
}

// MARK: Journal

ChangeJournal::ChangeJournal(std::string folder, std::string product, std::string home,
                             std::vector<std::string> ownFolders)
    : folder_(std::move(folder)),
      product_(std::move(product)),
      home_(std::move(home)),
      ownFolders_(std::move(ownFolders)),
      visit_(utcNow()) {}

bool ChangeJournal::isOwnData(const std::string& path) const {
    if (within(path, folder_))
        return true;
    return std::any_of(ownFolders_.begin(), ownFolders_.end(),
                       [&](const std::string& folder) { return within(path, folder); });
}

std::string ChangeJournal::tilde(const std::string& path) const {
    if (path == home_)
        return "~";
    if (path.starts_with(home_ + "/"))
        return "~" + path.substr(home_.size());
    return path;
}

std::string ChangeJournal::expand(const std::string& path) const {
    if (path == "~")
        return home_;
    if (path.starts_with("~/"))
        return home_ + path.substr(1);
    return path;
}

Result<void> ChangeJournal::append(ChangeRecord record) {
    record.time = utcNow();
    record.visit = visit_;
    record.product = product_;
    // A name that is not UTF-8 is written with replacement characters rather than failing.
    std::string line =
        record.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const int fd =
        ::open(path().c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Error::fromErrno(errno);
    // Another copy of the app appends under the same lock, so the size read here is where this
    // record starts.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat status {};
    const off_t start = ::fstat(fd, &status) == 0 ? status.st_size : 0;
    char last = '\n';
    if (start > 0 && ::pread(fd, &last, 1, start - 1) == 1 && last != '\n')
        line.insert(0, "\n");  // the record before was cut short: it stays a line of its own
    // One write, so a record is never interleaved with another; then to the disk.
    const ssize_t written = ::write(fd, line.data(), line.size());
    const int writeError = errno;
    if (written != static_cast<ssize_t>(line.size())) {
        // Half a record would glue the next one onto it: take it back.
        if (written > 0)
            (void)::ftruncate(fd, start);
        ::close(fd);
        return Error::fromErrno(written < 0 ? writeError : ENOSPC);
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced)
        return Error{.message = "The journal couldn't be synced to the disk."};
    return {};
}

Result<std::string> ChangeJournal::keep(std::string_view content) {
    const std::string folder = copiesFolder();
    const std::string path = folder + "/" + sha256Hex(content);
    std::lock_guard lock(mutex_);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 &&
        static_cast<size_t>(existing.st_size) == content.size())
        return tilde(path);  // the same content is kept once
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Error::fromErrno(errno);
    if (!writeAll(fd, content)) {
        const Error failure = Error::fromErrno(errno ? errno : EIO);
        ::close(fd);
        ::unlink(temporary.c_str());
        return failure;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return Error{.message = "The copy of the file before the change couldn't be saved."};
    }
    return tilde(path);
}

bool ChangeJournal::keeps(std::string_view content) const {
    struct stat existing;
    return ::stat((copiesFolder() + "/" + sha256Hex(content)).c_str(), &existing) == 0;
}

Result<ChangeJournal::Contents> ChangeJournal::read() const {
    Contents contents;
    const int fd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT)
        return contents;
    if (fd < 0)
        return Error{.message = "The journal at " + path() + " couldn't be read."};
    std::string text;
    char buffer[1 << 16];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ::close(fd);
            if (count < 0)
                return Error{.message = "The journal at " + path() + " couldn't be read."};
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    // Changes are numbered by their line, the marks' lines left out, so that the numbers
    // `changes` shows stay those of the journal's changes alone.
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = std::string_view(text).substr(at, end - at);
        const bool last = end == text.size();
        at = end + 1;
        if (line.empty()) {
            ++number;
            continue;
        }
        auto record = detail::readRecordQuickly(line);
        if (!record)
            record = ChangeRecord::fromJSON(nlohmann::json::parse(line, nullptr, false));
        if (record && record->isMark())
            contents.entries.push_back({0, std::move(*record)});
        else if (record)
            contents.entries.push_back({++number, std::move(*record)});
        else if (last)
            contents.unfinishedLine = ++number;  // no line feed yet: a record cut short
        else
            contents.skippedLines.push_back(++number);
    }
    return contents;
}

namespace {

bool sameRun(const ChangeRecord& a, const ChangeRecord& b) {
    return a.visit == b.visit && a.step == b.step && a.product == b.product;
}

// Whether a later record settles the step `entry` marks.
bool settledAfter(const std::vector<ChangeJournal::Entry>& entries, size_t index) {
    const ChangeRecord& mark = entries[index].record;
    for (size_t later = index + 1; later < entries.size(); ++later) {
        const ChangeRecord& record = entries[later].record;
        if (!sameRun(record, mark))
            continue;
        if (record.kind == "settled")
            return true;
        if (record.kind == "started")
            return false;  // the same step again, in the same visit: this one never ended
    }
    return false;
}

}  // namespace

std::vector<const ChangeJournal::Entry*> ChangeJournal::Contents::unsettledSteps(
    const std::string& visit) const {
    std::vector<const Entry*> unsettled;
    for (size_t index = 0; index < entries.size(); ++index) {
        const ChangeRecord& record = entries[index].record;
        if (record.kind == "started" && record.visit != visit && !settledAfter(entries, index))
            unsettled.push_back(&entries[index]);
    }
    return unsettled;
}

const ChangeJournal::Entry* ChangeJournal::Contents::halfMadeFolder(const std::string& file) const {
    for (size_t index = entries.size(); index-- > 0;) {
        const ChangeRecord& record = entries[index].record;
        if (record.file != file || record.kind != "folder-started")
            continue;
        bool finished = false;
        for (size_t later = index + 1; later < entries.size() && !finished; ++later) {
            const ChangeRecord& next = entries[later].record;
            finished =
                sameRun(next, record) &&
                ((next.kind == "folder-created" && next.file == file) || next.kind == "settled");
        }
        return finished ? nullptr : &entries[index];
    }
    return nullptr;
}

Result<void> ChangeJournal::recordFailure(const std::string& step,
                                          const std::vector<std::string>& lines) {
    const nlohmann::ordered_json failure = {{"time", utcNow()}, {"step", step}, {"lines", lines}};
    const std::string path = folder_ + "/last-failure.json";
    std::lock_guard lock(mutex_);
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    // A name of its own, so two copies of the app never write the same temporary file.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Error::fromErrno(errno);
    const std::string text = failure.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return Error{.message = "The failed step's transcript couldn't be kept."};
    }
    return {};
}

std::optional<ChangeJournal::Failure> ChangeJournal::lastFailure() const {
    const int fd =
        ::open((folder_ + "/last-failure.json").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[1 << 14];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        text.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.value("step", nlohmann::json()).is_string() ||
        !json.value("lines", nlohmann::json()).is_array())
        return std::nullopt;
    Failure failure{.time = json.value("time", ""), .step = json.at("step").get<std::string>()};
    for (const auto& line : json.at("lines"))
        if (line.is_string())
            failure.lines.push_back(line.get<std::string>());
    return failure;
}

// MARK: Journaling file system

std::shared_ptr<FileSystemOperating> JournalingFileSystem::forStep(
    std::shared_ptr<FileSystemOperating> inner, std::shared_ptr<ChangeJournal> journal,
    std::string step, std::vector<std::string> alsoWatched) {
    if (!journal)
        return inner;
    return std::make_shared<JournalingFileSystem>(std::move(inner), std::move(journal),
                                                  std::move(step), false, std::move(alsoWatched));
}

JournalingFileSystem::~JournalingFileSystem() {
    settle();
}

void JournalingFileSystem::settle() {
    std::vector<std::string> folders;
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(settled_, true))
            return;
        folders = createdFolders_;
    }
    for (const auto& folder : folders) {
        if (!inner_->isDirectory(folder))
            continue;
        const auto digest = folderDigest(*inner_, folder);
        if (!digest)
            continue;
        record({.step = step_,
                .file = journal_->tilde(folder),
                .kind = "folder-created",
                .after = *digest});
    }
    if (started_)
        record({.step = step_, .kind = "settled"});
}

std::vector<std::string> JournalingFileSystem::unrecorded() const {
    std::lock_guard lock(unrecordedMutex_);
    return unrecorded_;
}

void JournalingFileSystem::record(const ChangeRecord& record) {
    auto appended = journal_->append(record);
    if (appended || record.isMark())
        return;
    const std::string what = record.kind == "edited"           ? " was edited"
                             : record.kind == "created"        ? " was created"
                             : record.kind == "folder-created" ? " was created"
                                                               : " was removed";
    const std::string sentence = "The journal couldn't record that " + record.file + what + " (" +
                                 appended.error().message +
                                 "), so that change can't be undone from the app.";
    diagnostics::log(sentence);
    std::lock_guard lock(unrecordedMutex_);
    unrecorded_.push_back(sentence);
}

void JournalingFileSystem::start(const std::string& path) {
    {
        std::lock_guard lock(unrecordedMutex_);
        if (std::exchange(started_, true))
            return;
    }
    record({.step = step_, .file = journal_->tilde(path), .kind = "started"});
    // The folders outside the home folder the step may change, so that undoing its changes there
    // is allowed, and only there.
    for (const auto& folder : alsoWatched_)
        record({.step = step_, .file = folder, .kind = "folder-chosen"});
}

bool JournalingFileSystem::inUsersHome(const std::string& path) const {
    if (journal_->isOwnData(path))
        return false;
    if (path.starts_with(inner_->homeDirectory() + "/"))
        return true;
    return std::any_of(alsoWatched_.begin(), alsoWatched_.end(),
                       [&](const std::string& folder) { return within(path, folder); });
}

std::vector<std::string> settleStep(const std::shared_ptr<FileSystemOperating>& fs) {
    const auto journaling = std::dynamic_pointer_cast<JournalingFileSystem>(fs);
    if (!journaling)
        return {};
    journaling->settle();
    return journaling->unrecorded();
}

Stream<StepEvent> withUnrecordedChanges(Stream<StepEvent> events,
                                        std::shared_ptr<FileSystemOperating> fs) {
    auto journaling = std::dynamic_pointer_cast<JournalingFileSystem>(fs);
    if (!journaling)
        return events;
    return std::move(events).flatMap<StepEvent>(
        [journaling = std::move(journaling)](StepEvent event) {
            std::vector<StepEvent> out;
            if (event.kind == StepEvent::Kind::ended) {
                // The step is over: what it made is recorded now, before its end is told.
                journaling->settle();
                for (auto& line : journaling->unrecorded())
                    out.push_back(StepEvent::output(std::move(line)));
            }
            out.push_back(std::move(event));
            return out;
        });
}

bool JournalingFileSystem::watched(const std::string& path) const {
    return inUsersHome(path) && (backupsToo_ || !path.ends_with(".bak"));
}

void JournalingFileSystem::keepBackup(const std::string& path, std::string_view content) {
    // A backup the app writes is known by its content from then on, even when the step is killed
    // before the change it backs up is recorded: the next run does not take it for someone else's.
    if (!path.ends_with(".bak") || !inUsersHome(path))
        return;
    if (auto kept = journal_->keep(content); !kept)
        diagnostics::log("Couldn't keep a copy of a backup: " + kept.error().message);
}

bool JournalingFileSystem::journaledWrite(const std::string& path) const {
    if (insideCreatedFolder(path))
        return false;
    if (watched(path))
        return true;
    // The backup written where someone else's was: recorded, so that it can be undone first.
    if (std::find(displacedBackups_.begin(), displacedBackups_.end(), path) !=
        displacedBackups_.end())
        return true;
    return othersBackup(path);
}

bool JournalingFileSystem::othersBackup(const std::string& path) const {
    if (!path.ends_with(".bak") || !inUsersHome(path))
        return false;
    const auto attributes = inner_->attributesOfItem(path);
    if (!attributes || attributes->type != FileAttributes::Type::regular)
        return false;
    const auto content = inner_->readBytes(path);
    return content && !journal_->keeps(*content);
}

bool JournalingFileSystem::insideCreatedFolder(const std::string& path) const {
    return std::any_of(createdFolders_.begin(), createdFolders_.end(),
                       [&](const std::string& folder) { return within(path, folder); });
}

Result<void> JournalingFileSystem::createDirectory(const std::string& path) {
    std::optional<std::string> created;
    {
        std::lock_guard lock(mutex_);
        if (watched(path) && !insideCreatedFolder(path) && !inner_->exists(path)) {
            // The outermost folder this creates.
            std::string top = path;
            while (watched(parentOf(top)) && !inner_->exists(parentOf(top)))
                top = parentOf(top);
            created = top;
        }
    }
    if (created) {
        // Known before anything is in it: a step stopped half-way leaves a folder the next run
        // can tell from the user's.
        start(*created);
        record({.step = step_, .file = journal_->tilde(*created), .kind = "folder-started"});
    }
    auto made = inner_->createDirectory(path);
    if (made && created) {
        std::lock_guard lock(mutex_);
        createdFolders_.push_back(*created);
    }
    return made;
}

Result<void> JournalingFileSystem::removeItem(const std::string& path) {
    std::optional<ChangeRecord> record;
    {
        std::lock_guard lock(mutex_);
        const auto created = std::find(createdFolders_.begin(), createdFolders_.end(), path);
        if (created != createdFolders_.end()) {
            // A folder the step made and takes back (a half-made copy): nothing to record.
            createdFolders_.erase(created);
        } else if ((watched(path) || othersBackup(path)) && !insideCreatedFolder(path) &&
                   inner_->exists(path)) {
            const bool others = !watched(path);
            if (inner_->isDirectory(path)) {
                if (const auto digest = folderDigest(*inner_, path))
                    record = ChangeRecord{.step = step_,
                                          .file = journal_->tilde(path),
                                          .kind = "folder-removed",
                                          .before = *digest};
            } else if (const auto content = inner_->readBytes(path)) {
                const auto copy = journal_->keep(*content);
                // Someone else's backup goes only once the journal holds its content.
                if (others && !copy)
                    return Error{.message = "no copy of " + journal_->tilde(path) +
                                            ", which the app didn't make, could be kept (" +
                                            copy.error().message + "), so it was left as it is"};
                const auto permissions = inner_->permissionsOf(path);
                record = ChangeRecord{
                    .step = step_,
                    .file = journal_->tilde(path),
                    .kind = "removed",
                    .backup = copy ? std::optional(*copy) : std::nullopt,
                    .before = sha256Hex(*content),
                    .mode = permissions ? std::optional(modeText(*permissions)) : std::nullopt};
            }
            if (others)
                displacedBackups_.push_back(path);
        }
    }
    if (record)
        start(path);
    auto removed = inner_->removeItem(path);
    if (removed && record)
        this->record(*record);
    return removed;
}

Result<void> JournalingFileSystem::moveItem(const std::string& from, const std::string& to) {
    // Moves are the app's own bookkeeping (caches, temporary folders), never a user's file.
    return inner_->moveItem(from, to);
}

JournalingFileSystem::Before JournalingFileSystem::takeBefore(const std::string& path) {
    start(path);
    Before before;
    if (!inner_->exists(path) || inner_->isDirectory(path))
        return before;
    auto content = inner_->readBytes(path);
    if (!content)
        return before;
    if (auto copy = journal_->keep(*content))
        before.copy = *copy;
    else
        diagnostics::log("Couldn't keep a copy before a change: " + copy.error().message);
    before.content = std::move(*content);
    if (const auto permissions = inner_->permissionsOf(path))
        before.mode = modeText(*permissions);
    return before;
}

Result<void> JournalingFileSystem::keptIfOthers(const std::string& path, const Before& before) {
    // Someone else's backup is replaced only once the journal holds its content.
    if (before.content && !before.copy && !watched(path))
        return Error{.message = "no copy of " + journal_->tilde(path) +
                                ", which the app didn't make, could be kept, so it was left as it "
                                "is"};
    return {};
}

void JournalingFileSystem::recordWrite(const std::string& path, const Before& before,
                                       std::string_view after) {
    ChangeRecord record{
        .step = step_,
        .file = journal_->tilde(path),
        .kind = before.content ? "edited" : "created",
        .backup = before.copy,
        .before = before.content ? std::optional(sha256Hex(*before.content)) : std::nullopt,
        .after = sha256Hex(after),
        .mode = before.mode};
    this->record(record);
}

Result<void> JournalingFileSystem::writeTextAtomically(const std::string& path,
                                                       std::string_view text,
                                                       std::optional<unsigned> newFilePermissions) {
    std::unique_lock lock(mutex_);
    const bool journaled = journaledWrite(path);
    lock.unlock();
    if (!journaled) {
        keepBackup(path, text);
        return inner_->writeTextAtomically(path, text, newFilePermissions);
    }
    const Before before = takeBefore(path);
    if (auto kept = keptIfOthers(path, before); !kept)
        return kept;
    auto written = inner_->writeTextAtomically(path, text, newFilePermissions);
    if (written)
        recordWrite(path, before, text);
    return written;
}

Result<void> JournalingFileSystem::writeBytes(const std::string& path, std::string_view bytes) {
    std::unique_lock lock(mutex_);
    const bool journaled = journaledWrite(path);
    lock.unlock();
    if (!journaled) {
        keepBackup(path, bytes);
        return inner_->writeBytes(path, bytes);
    }
    const Before before = takeBefore(path);
    if (auto kept = keptIfOthers(path, before); !kept)
        return kept;
    auto written = inner_->writeBytes(path, bytes);
    if (written)
        recordWrite(path, before, bytes);
    return written;
}

ProgramChangeRecord::ProgramChangeRecord(std::shared_ptr<ChangeJournal> journal,
                                         std::shared_ptr<FileSystemOperating> fs, std::string path,
                                         std::string step, std::string kind)
    : journal_(std::move(journal)),
      fs_(std::move(fs)),
      path_(std::move(path)),
      step_(std::move(step)),
      kind_(std::move(kind)) {
    if (!journal_)
        return;
    if (auto* step = dynamic_cast<JournalingFileSystem*>(fs_.get()))
        step->aboutToChange(path_);
    if (auto content = fs_->readBytes(path_)) {
        before_ = sha256Hex(*content);
        if (auto copy = journal_->keep(*content))
            backup_ = *copy;
        if (const auto permissions = fs_->permissionsOf(path_))
            mode_ = modeText(*permissions);
    }
}

std::optional<std::string> ProgramChangeRecord::finish() {
    if (!journal_)
        return std::nullopt;
    const auto content = fs_->readBytes(path_);
    const std::optional<std::string> after =
        content ? std::optional(sha256Hex(*content)) : std::nullopt;
    if (after == before_)
        return std::nullopt;  // nothing changed
    const std::string kind = !kind_.empty() ? kind_
                             : !before_     ? "created"
                             : !after       ? "removed"
                                            : "edited";
    if (auto appended = journal_->append({.step = step_,
                                          .file = journal_->tilde(path_),
                                          .kind = kind,
                                          .backup = backup_,
                                          .before = before_,
                                          .after = after,
                                          .mode = mode_});
        !appended) {
        const std::string sentence = "The journal couldn't record what the step's program did to " +
                                     journal_->tilde(path_) + " (" + appended.error().message +
                                     "), so that change can't be undone from the app.";
        diagnostics::log(sentence);
        return sentence;
    }
    return std::nullopt;
}

Result<std::string> folderDigest(const FileSystemOperating& fs, const std::string& folder) {
    std::string listing;
    std::function<Result<void>(const std::string&, const std::string&)> walk =
        [&](const std::string& path, const std::string& relative) -> Result<void> {
        auto names = fs.contentsOfDirectory(path);
        if (!names)
            return names.error();
        std::sort(names->begin(), names->end());
        for (const auto& name : *names) {
            const std::string child = path + "/" + name;
            const std::string childRelative = relative.empty() ? name : relative + "/" + name;
            if (fs.isDirectory(child)) {
                listing += childRelative + "/\n";
                if (auto walked = walk(child, childRelative); !walked)
                    return walked;
            } else {
                auto digest = sha256OfFile(child);
                if (!digest)
                    return digest.error();
                listing += childRelative + "\t" + *digest + "\n";
            }
        }
        return {};
    };
    if (auto walked = walk(folder, ""); !walked)
        return walked.error();
    return sha256Hex(listing);
}

// MARK: Restore

namespace {

std::optional<std::string> realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// The path a record may act on: a file or folder inside the home folder, or inside a folder
// outside it that the same step was asked to change (its "folder-chosen" mark comes first), named
// without `.` or `..`, whose folder, and the file a link there leads to, lie inside that folder
// once links are followed. A record that names anything else was not written by the app, and
// restore must not be turned into a way to remove or overwrite files elsewhere.
struct Confined {
    std::string path;
    std::string realRoot;             // the folder it must stay in, links followed
    std::vector<std::string> chosen;  // the folder outside the home folder it is in, if it is
};

Result<Confined> confinedPath(const ChangeJournal& journal,
                              const std::vector<ChangeJournal::Entry>& entries,
                              const ChangeJournal::Entry& entry) {
    const ChangeRecord& record = entry.record;
    const auto refuse = [&](const std::string& why) {
        return Error{.message = "Change " + std::to_string(entry.id) + " names " + record.file +
                                ", " + why + ", so nothing was done."};
    };
    const std::string path = journal.expand(record.file);
    std::string root = journal.expand("~");
    std::optional<std::string> chosenFolder;
    const std::string where =
        path.starts_with(root + "/") ? "your home folder" : "the folder you chose";
    if (!path.starts_with(root + "/")) {
        const auto end = entries.begin() + (&entry - entries.data());  // the marks before it
        const auto chosen = std::find_if(entries.begin(), end, [&](const auto& mark) {
            return mark.record.kind == "folder-chosen" && mark.record.visit == record.visit &&
                   mark.record.step == record.step && mark.record.file.starts_with("/") &&
                   (path == mark.record.file || path.starts_with(mark.record.file + "/"));
        });
        if (chosen == end)
            return refuse("which is not in your home folder");
        // Only a folder of the user's own, never one that holds the home folder: a mark is only
        // text in a file the user can edit.
        struct stat owner;
        const std::string& folder = chosen->record.file;
        if (folder == "/" || within(journal.expand("~"), folder) ||
            ::stat(folder.c_str(), &owner) != 0 || owner.st_uid != ::geteuid())
            return refuse("which is not in a folder of yours that the app was asked to change");
        chosenFolder = folder;
        // The chosen folder itself, when the step made it, is checked from the folder it is in.
        root = path == chosen->record.file ? parentOf(path) : chosen->record.file;
    }
    // The system cuts a name at a NUL: what it acted on would not be what was checked.
    if (std::any_of(path.begin(), path.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return refuse("which is not a name the app writes");
    for (std::string_view rest = std::string_view(path).substr(1);;) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return refuse("which is not in " + where);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    const auto realRoot = realPath(root);
    const auto realFolder = realPath(parentOf(path));
    if (!realRoot || !realFolder)
        return refuse("whose folder is no longer there");
    if (!within(*realFolder, *realRoot))
        return refuse("whose folder is a link that leads out of " + where);
    // A start-up file kept as a link (to a dotfiles folder, say) is written through; the file it
    // leads to must be inside too.
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        const auto target = realPath(path);
        if (!target || !within(*target, *realRoot))
            return refuse("which is a link that leads out of " + where);
    }
    return Confined{path, *realRoot,
                    chosenFolder ? std::vector{*chosenFolder} : std::vector<std::string>()};
}

// The file system a restore acts through: the one file or folder it changes is reached from the
// folder it is confined to, one folder at a time and never through a link (`openat`,
// `O_NOFOLLOW`), at the moment it is written or removed, so a link planted after the checks is
// not followed; everything else goes to the file system underneath.
class ConfinedTarget final : public ForwardingFileSystem {
public:
    // `path`: what the restore names; `root`: the real folder it must stay in. A write goes
    // through a link at `path` (to the file it leads to, itself checked to be inside); a removal
    // takes the link itself.
    ConfinedTarget(std::shared_ptr<FileSystemOperating> inner, std::string path, std::string root)
        : ForwardingFileSystem(std::move(inner)), path_(std::move(path)), root_(std::move(root)) {}

    Result<void> removeItem(const std::string& path) override {
        if (path != path_)
            return inner_->removeItem(path);
        const auto real = realPath(parentOf(path));
        if (!real)
            return Error::fromErrno(ENOENT);
        auto folder = openInside(*real);
        if (!folder)
            return folder.error();
        const std::string name = path.substr(path.rfind('/') + 1);
        auto removed = removeAt(*folder, name);
        ::close(*folder);
        return removed;
    }
    Result<void> writeTextAtomically(const std::string& path, std::string_view text,
                                     std::optional<unsigned> newFilePermissions = {}) override {
        if (path != path_)
            return inner_->writeTextAtomically(path, text, newFilePermissions);
        // A start-up file kept as a link is written where the link leads (checked to be inside).
        std::string target = path;
        struct stat status;
        if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            const auto real = realPath(path);
            if (!real || !within(*real, root_))
                return Error{.message = "it is a link that leads out of the folder it belongs in"};
            target = *real;
        } else if (const auto real = realPath(parentOf(path))) {
            target = *real + path.substr(path.rfind('/'));
        } else {
            return Error::fromErrno(ENOENT);
        }
        auto folder = openInside(parentOf(target));
        if (!folder)
            return folder.error();
        auto written = writeAt(*folder, target.substr(target.rfind('/') + 1), text,
                               newFilePermissions.value_or(0600));
        ::close(*folder);
        return written;
    }
    Result<void> writeBytes(const std::string& path, std::string_view bytes) override {
        return writeTextAtomically(path, bytes);
    }

private:
    // The folder `folder` (a real path inside the root), opened from the root one folder at a
    // time, none of them a link.
    Result<int> openInside(const std::string& folder) const {
        if (!within(folder, root_))
            return Error{.message = "its folder is not inside the folder it belongs in"};
        int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return Error::fromErrno(errno);
        std::string_view rest = std::string_view(folder).substr(root_.size());
        while (!rest.empty()) {
            rest.remove_prefix(1);  // the slash
            const size_t slash = rest.find('/');
            const std::string part(rest.substr(0, slash));
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
            const int next =
                ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int error = errno;
            ::close(fd);
            if (next < 0)
                return error == ELOOP || error == ENOTDIR
                           ? Error{.message = "a folder on its way became a link"}
                           : Error::fromErrno(error);
            fd = next;
        }
        return fd;
    }

    // Writes `name` in the open folder through a temporary file of its own, keeping the mode (and
    // owner) of the file it replaces; `mode` for a new one.
    static Result<void> writeAt(int folder, const std::string& name, std::string_view text,
                                unsigned mode) {
        struct stat existing;
        const bool replacing = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (replacing && !S_ISREG(existing.st_mode))
            return Error{.message = "it is no longer a plain file"};
        const std::string temporary = "." + name + ".restore-" + text::randomUUID().substr(0, 8);
        const int fd = ::openat(folder, temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return Error::fromErrno(errno);
        const bool complete = writeAll(fd, text);
        if (replacing)
            (void)::fchown(fd, existing.st_uid, existing.st_gid);
        const bool whole = complete &&
                           ::fchmod(fd, replacing ? existing.st_mode & 07777 : mode) == 0 &&
                           ::fsync(fd) == 0;
        const int error = errno;
        ::close(fd);
        if (!whole || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
            const int failure = whole ? errno : error;
            ::unlinkat(folder, temporary.c_str(), 0);
            return Error::fromErrno(failure ? failure : EIO);
        }
        return {};
    }

    // Removes `name` in the open folder, a folder with all it holds, following no link.
    static Result<void> removeAt(int folder, const std::string& name) {
        struct stat status;
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Error::fromErrno(errno);
        if (!S_ISDIR(status.st_mode))
            return ::unlinkat(folder, name.c_str(), 0) == 0 ? Result<void>()
                                                            : Error::fromErrno(errno);
        const int fd =
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return Error::fromErrno(errno);
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            return Error::fromErrno(errno);
        }
        std::vector<std::string> children;
        while (const dirent* child = ::readdir(listing)) {
            const std::string childName = child->d_name;
            if (childName != "." && childName != "..")
                children.push_back(childName);
        }
        Result<void> removed;
        for (const auto& child : children)
            if (removed = removeAt(::dirfd(listing), child); !removed)
                break;
        ::closedir(listing);
        if (!removed)
            return removed;
        return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 ? Result<void>()
                                                                   : Error::fromErrno(errno);
    }

    std::string path_;
    std::string root_;
};

// The copy a record names, when it is one of the journal's own: a SHA-256 name in its folder.
std::optional<std::string> journalCopy(const ChangeJournal& journal, const std::string& backup) {
    const std::string path = journal.expand(backup);
    const std::string folder = journal.copiesFolder() + "/";
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    if (!path.starts_with(folder))
        return std::nullopt;
    const std::string name = path.substr(folder.size());
    if (name.size() != 64 || name.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return path;
}

}  // namespace

Result<std::string> restoreChange(const std::shared_ptr<FileSystemOperating>& fs,
                                  const std::shared_ptr<ChangeJournal>& journal, int id,
                                  const std::optional<std::string>& restoreStep) {
    const auto contents = journal->read();
    if (!contents)
        return contents.error();
    const auto& entries = contents->entries;
    const auto found =
        std::find_if(entries.begin(), entries.end(),
                     [&](const ChangeJournal::Entry& e) { return id > 0 && e.id == id; });
    if (found == entries.end())
        return Error{.message = "There is no change " + std::to_string(id) + " in the journal."};
    const ChangeRecord& record = found->record;
    const std::string name = record.file;
    if (record.product != journal->product())
        return Error{.message = "Change " + std::to_string(id) + " was made by " + record.product +
                                ", not by this app; it can only be undone there."};
    if (record.kind == "installed")
        return Error{.message = "Change " + std::to_string(id) + " installed " + name + " (" +
                                record.command.value_or("") +
                                "); undoing an install is yours to do."};
    if (record.kind == "folder-started")
        return Error{.message = "Change " + std::to_string(id) +
                                " marks where the app began making " + name +
                                "; undo the change that created it. If the app was stopped before "
                                "it finished, it can't tell what in the folder is its own: move "
                                "the folder to the Trash yourself."};
    if (record.isMark())
        return Error{.message = "Change " + std::to_string(id) + " only marks where " +
                                record.step + (record.kind == "settled" ? " ended" : " began") +
                                "; there is nothing in it to undo."};
    const auto confined = confinedPath(*journal, entries, *found);
    if (!confined)
        return confined.error();
    const std::string& path = confined->path;
    if (!record.kind.starts_with("folder-") && fs->isDirectory(path))
        return Error{.message = name + " is a folder, not the file change " + std::to_string(id) +
                                " made, so nothing was done."};

    // The file (or folder) must still be exactly what the change left.
    std::optional<std::string> now;
    if (fs->exists(path)) {
        if (fs->isDirectory(path)) {
            auto digest = folderDigest(*fs, path);
            if (!digest)
                return Error{.message = "Couldn't read " + name + ": " + digest.error().message};
            now = *digest;
        } else {
            auto digest = sha256OfFile(path);
            if (!digest)
                return Error{.message = "Couldn't read " + name + ": " + digest.error().message};
            now = *digest;
        }
    }
    if (now != record.after) {
        // A later change the app made to the same file explains it, and is the one to undo first.
        for (auto later = entries.rbegin(); later != entries.rend(); ++later) {
            if (later->record.isMark())
                continue;
            if (later->id <= id)
                break;
            if (later->record.file == record.file && later->record.after == now)
                return Error{.message = "Change " + std::to_string(later->id) + " changed " + name +
                                        " after this one: undo it first."};
        }
        return Error{.message = name + " has changed since the app " +
                                (record.after ? "wrote it" : "removed it") +
                                ", so it was left as it is."};
    }

    const std::shared_ptr<FileSystemOperating> step = std::make_shared<JournalingFileSystem>(
        std::make_shared<ConfinedTarget>(fs, path, confined->realRoot), journal,
        restoreStep.value_or("restore " + std::to_string(id)), true, confined->chosen);
    if (record.kind == "folder-created") {
        if (auto removed = step->removeItem(path); !removed)
            return Error{.message = "Couldn't remove " + name + ": " + removed.error().message};
        return "Removed " + name + ", which the app created.";
    }
    if (record.kind == "folder-removed")
        return Error{.message = "The app keeps no copy of the folder " + name +
                                ", so it can't be put back."};
    if (!record.before) {  // the change created the file
        if (auto removed = step->removeItem(path); !removed)
            return Error{.message = "Couldn't remove " + name + ": " + removed.error().message};
        return "Removed " + name + ", which the app created.";
    }
    if (!record.backup)
        return Error{.message = "The journal has no copy of " + name + " from before change " +
                                std::to_string(id) + ", so it can't be put back."};
    const auto copy = journalCopy(*journal, *record.backup);
    if (!copy)
        return Error{.message = "Change " + std::to_string(id) + " names " + *record.backup +
                                " as its copy of " + name +
                                ", which is not one of the journal's copies, so it wasn't used."};
    const auto previous = fs->readBytes(*copy);
    if (!previous)
        return Error{.message = "The copy of " + name + " from before change " +
                                std::to_string(id) + " is missing (" + *record.backup + ")."};
    if (sha256Hex(*previous) != *record.before)
        return Error{.message = "The copy of " + name + " from before change " +
                                std::to_string(id) +
                                " isn't what the journal says it is, so it wasn't used."};
    // A file that is there keeps its mode; one brought back gets the mode it had.
    // Never more than read, write and run bits, whatever a record says.
    const unsigned mode = (record.mode ? modeFromText(*record.mode).value_or(0600) : 0600) & 0777;
    if (auto written = step->writeTextAtomically(path, *previous, mode); !written)
        return Error{.message = "Couldn't write " + name + ": " + written.error().message};
    return "Put back " + name + " as it was before change " + std::to_string(id) + ".";
}

}  // namespace kelvano
