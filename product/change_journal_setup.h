#pragma once

#include <memory>

#include "host/app_services.h"
#include "journal/change_journal.h"
#include "product/product_config.h"

namespace kelvano {

// The product's change journal on the services' Mac: `changes.jsonl` in its data folder, beside
// the event queue. The app's caches and preferences are its own, not the user's files.
std::shared_ptr<ChangeJournal> changeJournal(const ProductConfig& product,
                                             const AppServices& services);

}  // namespace kelvano
