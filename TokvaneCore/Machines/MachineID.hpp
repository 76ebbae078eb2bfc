#pragma once

#include <string>
#include <string_view>

namespace tokvane::MachineID {

// A machine's identity in the shared folder: 32 lowercase hex digits (128
// random bits), made once and kept in the settings. It names the machine's
// file and says nothing about the machine.
std::string make();
// Exactly 32 lowercase hex digits.
bool isValid(std::string_view id);

}  // namespace tokvane::MachineID
