#pragma once

#include <QString>
#include <optional>

namespace vuro {

// Where the first-run window stands in its list of steps, and what its
// bottom row shows there. Forward only: the dots do not navigate and
// nothing goes back.
class OnboardingFlow {
 public:
  // `startAt` clamped into the list: below 0 is the first step, past the
  // end the last (0 for an empty list).
  OnboardingFlow(int count, int startAt);

  int count() const { return count_; }
  int index() const { return index_; }
  bool isLast() const { return index_ >= count_ - 1; }

  // What the main button (and the skip link, and Return) does.
  enum class Advance { moved, finished };
  Advance advance();

 private:
  int count_;
  int index_;
};

// The bottom row as values: one dot per step with the current one marked,
// the main button's title ("Continue" until the last step, then the finish
// title), and the skip link only while the current step says it is not
// complete (`isComplete` absent: the step has no check).
struct OnboardingLook {
  int dots = 0;
  int currentDot = 0;
  QString mainTitle;
  bool showsSkip = false;
  friend bool operator==(const OnboardingLook&, const OnboardingLook&) = default;
};
OnboardingLook onboardingLook(const OnboardingFlow& flow, const QString& finishTitle, std::optional<bool> isComplete);

// The texts the kit owns.
QString continueTitle();  // "Continue"
QString skipTitle();      // "Skip for now"

}  // namespace vuro
