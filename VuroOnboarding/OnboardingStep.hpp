#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vuro {

// One page of the first-run window.
//
// `id` names the step and its content: moving to another step replaces the
// shown content rather than updating it. `content` builds the step's body,
// a new widget each time the step comes into view (the window owns it).
// `isComplete` is optional: without one the step needs nothing of the user;
// with one the step can tell whether the user did what it asks, and the
// window asks again at least once a second, offering "Skip for now" while
// the answer is no.
struct OnboardingStep {
  QString id;
  std::function<QWidget*()> content;
  std::function<bool()> isComplete;
};

}  // namespace vuro
