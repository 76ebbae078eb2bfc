#pragma once

#include <stdexcept>

#include "VuroSettings/LoginItemService.hpp"

namespace tokvane::testing {

// A login item that reports what the test sets and, when told to, refuses
// every change.
class FakeLoginItem final : public vuro::LoginItemService {
 public:
  bool isEnabled() const override { return reported; }
  void setEnabled(bool enabled) override {
    ++calls;
    if (refuse) throw std::runtime_error("not allowed");
    reported = enabled;
  }
  bool reported = false;
  bool refuse = false;
  int calls = 0;
};

}  // namespace tokvane::testing
