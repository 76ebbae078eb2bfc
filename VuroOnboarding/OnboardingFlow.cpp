#include "VuroOnboarding/OnboardingFlow.hpp"

#include <QCoreApplication>
#include <algorithm>

namespace vuro {

OnboardingFlow::OnboardingFlow(int count, int startAt)
    : count_(std::max(count, 0)), index_(std::clamp(startAt, 0, std::max(count_ - 1, 0))) {}

OnboardingFlow::Advance OnboardingFlow::advance() {
  if (isLast()) return Advance::finished;
  ++index_;
  return Advance::moved;
}

OnboardingLook onboardingLook(const OnboardingFlow& flow, const QString& finishTitle, std::optional<bool> isComplete) {
  OnboardingLook look;
  look.dots = flow.count();
  look.currentDot = flow.index();
  look.mainTitle = flow.isLast() ? finishTitle : continueTitle();
  look.showsSkip = isComplete.has_value() && !*isComplete;
  return look;
}

// The main button's title on the steps before the last is the kit's own
// wording, shown as written; only the skip link is translated.
QString continueTitle() { return QStringLiteral("Continue"); }

QString skipTitle() { return QCoreApplication::translate("VuroOnboarding", "Skip for now"); }

}  // namespace vuro
