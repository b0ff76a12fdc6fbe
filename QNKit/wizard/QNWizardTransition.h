// Transition codes of the wizard: which slide a newly staged step comes in
// with, and the slide that undoes a pushed task's own when it is popped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "QNKit/QNKitExport.h"

using QNWizardTransition = std::int32_t;

inline constexpr QNWizardTransition kQNWizardTransitionNone = 0;
inline constexpr QNWizardTransition kQNWizardTransitionPushFromRight = 1;  // Next
inline constexpr QNWizardTransition kQNWizardTransitionPushFromLeft = 2;   // Previous
inline constexpr QNWizardTransition kQNWizardTransitionPushFromBottom = 3;
inline constexpr QNWizardTransition kQNWizardTransitionPushFromTop = 4;
inline constexpr QNWizardTransition kQNWizardTransitionRevealFromLeft = 5;
inline constexpr QNWizardTransition kQNWizardTransitionRevealFromRight = 6;
inline constexpr QNWizardTransition kQNWizardTransitionRevealFromBottom = 7;
inline constexpr QNWizardTransition kQNWizardTransitionRevealFromTop = 8;
inline constexpr QNWizardTransition kQNWizardTransitionMoveInFromLeft = 9;
inline constexpr QNWizardTransition kQNWizardTransitionMoveInFromRight = 10;
inline constexpr QNWizardTransition kQNWizardTransitionMoveInFromBottom = 11;
inline constexpr QNWizardTransition kQNWizardTransitionMoveInFromTop = 12;

// The transition type and subtype (Transition.h names) of an animated code
// (1 to 12); none for 0 and for codes out of the table.
struct QNWizardTransitionStyle {
  std::string_view type;
  std::string_view subtype;
};
QN_KIT_EXPORT std::optional<QNWizardTransitionStyle> QNWizardTransitionStyleForCode(
    QNWizardTransition code);

// The code that undoes `code` (1 to 12): a push by the opposite push, a
// reveal by a move-in from the opposite side and a move-in by a reveal from
// the opposite side. None for 0 and for codes out of the table.
QN_KIT_EXPORT std::optional<QNWizardTransition> QNWizardReverseTransition(QNWizardTransition code);
