#pragma once

#include "TempTree.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace quarnel {

// A state folder of the test's own (XDG_STATE_HOME) for as long as it lives, so that journals
// land there; the variable is put back as it was afterwards.
class StateHome {
public:
    StateHome() {
        const char* before = std::getenv("XDG_STATE_HOME");
        saved_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("XDG_STATE_HOME", folder.root().c_str(), 1);
    }
    ~StateHome() {
        if (saved_) {
            ::setenv("XDG_STATE_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
    }
    StateHome(const StateHome&) = delete;
    StateHome& operator=(const StateHome&) = delete;

    TempTree folder;

private:
    std::optional<std::string> saved_;
};

} // namespace quarnel
