#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "host/result.h"
#include "host/system_root.h"
#include "simulated/loopback_http_server.h"

namespace kelvano {

// Adoptium as a simulated Mac answers it itself, on 127.0.0.1: the release look-up
// (`/v3/assets/latest/MAJOR/hotspot?…`) for the Temurin majors Adoptium publishes, each naming a
// package file and its SHA-256, and the package files themselves, written into the Mac's
// `.simulated-mac/adoptium` folder on first use. The simulated Mac's installer reads the Java
// version from the package it is given. The download comes in pieces with short pauses, so its
// progress can be watched.
class SimulatedAdoptium {
public:
    static Result<std::unique_ptr<SimulatedAdoptium>> start(const SystemRoot& root);

    // What `InstallAddresses::adoptiumBase` is on this Mac.
    std::string base() const;
    // http://127.0.0.1:PORT
    std::string origin() const;

    SimulatedAdoptium(const SimulatedAdoptium&) = delete;
    SimulatedAdoptium& operator=(const SimulatedAdoptium&) = delete;

private:
    explicit SimulatedAdoptium(std::string folder) : folder_(std::move(folder)) {}
    LoopbackHTTPServer::Response answer(const LoopbackHTTPServer::Request& request);

    std::string folder_;  // the packages
    mutable std::mutex mutex_;
    std::string origin_;  // set once the server listens; its thread reads it
    std::unique_ptr<LoopbackHTTPServer> server_;
};

}  // namespace kelvano
