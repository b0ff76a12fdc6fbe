// The guided tour's nibs in a bundle: "GuidedTourWizard", the wizard's
// window for the tour (no side panel: the pages take the whole width), and
// "GuidedTourWizardTask", the eight step pages, each an illustration with a
// caption, whose views the builder connects to its owner, a
// GuidedTourWizardTask.
#pragma once

#include "platform/core/Value.h"
#include "platform/storage/Bundle.h"

namespace GuidedTourNibs {

// The size of a step page (the wizard window's content container).
platform::Size pageSize();

// Registers both nibs in the bundle, unless it has them already.
void registerNibs(const platform::Bundle& bundle);

}  // namespace GuidedTourNibs
