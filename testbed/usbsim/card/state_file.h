// SPDX-License-Identifier: Apache-2.0
#pragma once
// A token's state file. Every access holds an exclusive flock() on the file for
// the whole load-change-save, so processes sharing a token see one card.
#include <functional>
#include <optional>
#include <string>

#include "card/card_state.h"

namespace usbsim {

class StateFile {
public:
    explicit StateFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // Creates or overwrites the file with this state.
    bool write(const CardState& state, std::string* error) const;

    // Loads the state, runs change and saves the state when change returns true.
    bool update(const std::function<bool(CardState&)>& change, std::string* error) const;

    std::optional<CardState> read(std::string* error) const;

private:
    std::string path_;
};

}  // namespace usbsim
