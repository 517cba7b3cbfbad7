#include "app/commands.hpp"
#include "share/state.hpp"

namespace quarvine::app {

std::shared_ptr<ManagedState> make_managed_state() {
    auto state = std::make_shared<ManagedState>();
    share::manage_share_state(*state);  // the share-service session and its settings
    return state;
}

}  // namespace quarvine::app
