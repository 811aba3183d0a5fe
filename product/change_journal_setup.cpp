#include "product/change_journal_setup.h"

namespace kelvano {

std::shared_ptr<ChangeJournal> changeJournal(const ProductConfig& product,
                                             const AppServices& services) {
    return std::make_shared<ChangeJournal>(
        services.fs->applicationSupportDirectory() + "/" + product.appSupportDirName(),
        product.appID(), services.fs->homeDirectory(),
        std::vector<std::string>{services.root.cachesDirectory(),
                                 services.root.preferencesDirectory()});
}

}  // namespace kelvano
