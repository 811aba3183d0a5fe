/*
 * Finds the running executable's path, then looks beside its folder for the resource folder. On
 * Apple platforms the path comes from the dyld loader and is made canonical; elsewhere it is the
 * target of /proc/self/exe. A candidate counts when it holds a "skills" or "example-projects"
 * folder, and the first that does is returned normalised.
 */
#include "host/app_resources.h"

#include <filesystem>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace kelvano {
namespace {

std::optional<std::filesystem::path> executablePath() {
    std::error_code error;
#ifdef __APPLE__
    uint32_t size = 0;
    // Called first with no buffer and a size of zero, it only reports the size needed, so the
    // second call fills a buffer that large.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0)
        return std::nullopt;
    // canonical resolves symbolic links and "..", and sets the error when the path does not exist.
    auto path = std::filesystem::canonical(buffer.c_str(), error);
#else
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
#endif
    if (error)
        return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::string> locateAppResources() {
    const auto executable = executablePath();
    if (!executable)
        return std::nullopt;
    const auto folder = executable->parent_path();
    for (const auto& candidate :
         {folder / ".." / "Resources", folder / ".." / "share" / "kelvano"}) {
        std::error_code error;
        // is_directory gives false when it fails, so a candidate that cannot be checked is simply
        // passed over.
        if (std::filesystem::is_directory(candidate / "skills", error) ||
            std::filesystem::is_directory(candidate / "example-projects", error))
            return candidate.lexically_normal().string();
    }
    return std::nullopt;
}

}  // namespace kelvano
