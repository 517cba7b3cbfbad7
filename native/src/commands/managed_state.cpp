#include "commands/call.hpp"

#if __has_include("share/state.hpp")
#include "share/state.hpp"
#define QV_HAVE_SHARE_STATE 1
#endif

namespace quarvine {

std::shared_ptr<ManagedState> make_managed_state() {
    auto state = std::make_shared<ManagedState>();
#ifdef QV_HAVE_SHARE_STATE
    share::manage_share_state(*state);  // the share-service session and its settings
#endif
    return state;
}

}  // namespace quarvine
