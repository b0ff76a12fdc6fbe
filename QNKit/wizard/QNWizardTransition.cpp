/*
 * Maps wizard transition codes to platform animation styles and to their reverse codes. Both
 * lookups share one range check and index their tables with the code less one.
 */
#include "QNKit/wizard/QNWizardTransition.h"

#include <array>

#include "platform/ui/Transition.h"

namespace {

constexpr QNWizardTransition kLastCode = kQNWizardTransitionMoveInFromTop;

// Rejects 0 and negative codes, which would index before the tables, and codes above 12, which
// would index past them.
bool isAnimatedCode(QNWizardTransition code) { return code >= 1 && code <= kLastCode; }

}  // namespace

std::optional<QNWizardTransitionStyle> QNWizardTransitionStyleForCode(QNWizardTransition code) {
  using namespace platform;
  static constexpr std::array<QNWizardTransitionStyle, kLastCode> kStyles = {{
      {kTransitionPush, kTransitionFromRight},
      {kTransitionPush, kTransitionFromLeft},
      {kTransitionPush, kTransitionFromBottom},
      {kTransitionPush, kTransitionFromTop},
      {kTransitionReveal, kTransitionFromLeft},
      {kTransitionReveal, kTransitionFromRight},
      {kTransitionReveal, kTransitionFromBottom},
      {kTransitionReveal, kTransitionFromTop},
      {kTransitionMoveIn, kTransitionFromLeft},
      {kTransitionMoveIn, kTransitionFromRight},
      {kTransitionMoveIn, kTransitionFromBottom},
      {kTransitionMoveIn, kTransitionFromTop},
  }};
  if (!isAnimatedCode(code)) return std::nullopt;
  return kStyles[code - 1];
}

std::optional<QNWizardTransition> QNWizardReverseTransition(QNWizardTransition code) {
  // Entry i belongs to code i + 1, and reversing twice gives the code back: 5 (reveal from left)
  // gives 10 (move in from right), and 10 gives 5.
  static constexpr std::array<QNWizardTransition, kLastCode> kReverse = {
      2, 1, 4, 3, 10, 9, 12, 11, 6, 5, 8, 7,
  };
  if (!isAnimatedCode(code)) return std::nullopt;
  return kReverse[code - 1];
}
