#pragma once

#include <string.h>

#include <string>

namespace quarvine {

// Clears a buffer that holds a secret (a password, a body carrying one) when
// it goes out of scope, so that the freed memory keeps no copy.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& s) : s_(s) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() {
        if (!s_.empty()) explicit_bzero(s_.data(), s_.size());
    }

private:
    std::string& s_;
};

}  // namespace quarvine
