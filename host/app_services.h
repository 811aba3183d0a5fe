#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "host/file_system.h"
#include "host/http.h"
#include "host/key_value_store.h"
#include "host/process_runner.h"
#include "host/system_root.h"

namespace kelvano {

class ChangeJournal;  // journal/change_journal.h, a layer above

// Everything the engine needs from the machine, created once per window and handed down.
// Components take only the services they use, never the whole record.
struct AppServices {
    std::shared_ptr<ProcessRunning> processRunner;
    std::shared_ptr<HTTPFetching> http;
    std::shared_ptr<FileSystemOperating> fs;
    std::shared_ptr<KeyValueStoring> store;
    // Part of the record, false in every record the app builds, and read by nothing: screens meet
    // a different Mac through the observer they are handed (a snapshot in the tests).
    bool isFixtureMode = false;
    SystemRoot root;
    // Where a simulated Mac answers Adoptium's release API itself (on 127.0.0.1); the package
    // installs use it in place of Adoptium's. Empty on a real Mac.
    std::string adoptiumBase;
    // Where the changes made to the user's files are written down; none: they are not.
    std::shared_ptr<ChangeJournal> journal;

    // The live services on a system root (the machine's own by default). With another root,
    // programs the root holds are launched from it and the per-user folders are its own.
    static AppServices live(SystemRoot root = SystemRoot());

    // The record for the machine root, made once on first use.
    static const AppServices& shared();

    // The same services, except that every program started through them ends once `stop` is
    // stopped. Background work uses it, so its owner never waits for a program.
    AppServices stoppingAt(std::stop_token stop) const;
};

// The name of the preferences file inside the root's preferences folder.
inline constexpr const char* kPreferencesFileName = "kelvano/preferences.json";

}  // namespace kelvano
