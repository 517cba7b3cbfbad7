#include "commands/call.hpp"

namespace quarvine {

std::shared_ptr<ManagedState> make_managed_state() {
    auto state = std::make_shared<ManagedState>();
    // The share-service session state is registered here once its client exists.
    return state;
}

}  // namespace quarvine
