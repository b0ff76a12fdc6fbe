// A small two-step wizard task for a person to look at and for the drawing
// check of the wizard window: a first step with a side panel listing the
// steps and a form in the content panel, a second step without a side view.
#pragma once

#include <memory>
#include <string>

#include "QNKit/wizard/QNWizardTask.h"
#include "platform/graphics/Font.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

// Turns a text field into a static caption by switching off editing, selection, bezel, border and
// background, so that only the text shows. The caller places it by frame, and size applies to both
// the bold and the regular system font.
inline std::shared_ptr<platform::TextField> wizardSampleLabel(const std::string& text,
                                                              platform::Rect frame, double size,
                                                              bool bold = false) {
  auto label = std::make_shared<platform::TextField>(frame);
  label->setStringValue(text);
  label->setEditable(false);
  label->setSelectable(false);
  label->setBezeled(false);
  label->setBordered(false);
  label->setDrawsBackground(false);
  label->setFont(bold ? platform::Font::boldSystemFontOfSize(size)
                      : platform::Font::systemFontOfSize(size));
  return label;
}

inline std::shared_ptr<QNWizardTask> makeWizardSampleTask() {
  using platform::Value;
  auto task = std::make_shared<QNWizardTask>();
  // These identifiers must match the outer keys of the dictionary given to setStepsContent below;
  // rename a step in both places.
  task->setStepIdentifiers({Value("place"), Value("done")});

  auto side = std::make_shared<platform::View>(platform::Rect{{0, 0}, {178, 370}});
  const char* steps[] = {"1  Choose a place", "2  All done"};
  for (int i = 0; i < 2; ++i) {
    // The y origin drops by 26 per row, giving 330 and then 304, which leaves a gap of 6 between
    // the 20-high labels. Only row 0 is bold, because this panel is attached to the first step
    // alone.
    side->addSubview(wizardSampleLabel(steps[i], {{14, 330.0 - i * 26}, {150, 20}}, 13, i == 0));
  }
  auto form = std::make_shared<platform::View>(platform::Rect{{0, 0}, {488, 370}});
  form->addSubview(wizardSampleLabel("Where should new Spaces open?", {{20, 320}, {440, 22}}, 14));
  // Built directly, since wizardSampleLabel would turn off editing and the bezel.
  auto field = std::make_shared<platform::TextField>(platform::Rect{{20, 280}, {300, 24}});
  field->setStringValue("Next to the current one");
  form->addSubview(field);
  auto done = std::make_shared<platform::View>(platform::Rect{{0, 0}, {488, 370}});
  done->addSubview(wizardSampleLabel("Everything is ready.", {{20, 320}, {440, 22}}, 14));

  // Each step identifier maps to its own dictionary of title and views. The "done" entry leaves
  // out the side view key on purpose, to cover a step without a side panel.
  task->setStepsContent(Value::dictionary(
      {{Value("place"),
        Value::dictionary({{Value(kQNWizardTaskStepTitleKey), Value("Choose a place")},
                           {Value(kQNWizardTaskStepSideViewKey), Value(side)},
                           {Value(kQNWizardTaskStepContentViewKey), Value(form)}})},
       {Value("done"),
        Value::dictionary({{Value(kQNWizardTaskStepTitleKey), Value("All done")},
                           {Value(kQNWizardTaskStepContentViewKey), Value(done)}})}}));
  return task;
}
