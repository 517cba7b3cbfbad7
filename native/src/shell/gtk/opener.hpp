// The desktop's default handlers through GIO.
#pragma once

#include "shell/opener.hpp"

namespace quarvine::shell::gtk {

class GioOpener final : public OpenerBackend {
public:
    Expected<void> open_url(const std::string& url, const std::optional<std::string>& with) override;
    Expected<void> open_path(const std::string& path, const std::optional<std::string>& with) override;
};

}  // namespace quarvine::shell::gtk
