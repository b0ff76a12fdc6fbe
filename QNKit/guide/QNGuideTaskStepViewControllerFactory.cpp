/*
 * Turns a guide step's texts, image and accessory view into a view controller whose root view lays
 * them out with auto-layout constraints. viewControllerForStep first looks the texts up if needed,
 * then makes the labels and image view, and then picks an arrangement by step type. VerticalStack
 * chains the views from top to bottom, and constraints for side views are added by hand. Types 1
 * to 3 stack directly in the root; types 4 to 7 stack in an inner container that is then placed in
 * the root. Spacings, insets and text attributes come from the factory's fields at build time.
 */
#include "QNKit/guide/QNGuideTaskStepViewControllerFactory.h"

#include <optional>

#include "QNKit/NSCategories/QNTextFieldTools.h"
#include "QNKit/NSCategories/QNViewLayoutTools.h"
#include "QNKit/controls/QNContainerView.h"
#include "QNKit/guide/QNGuideTaskStepViewController.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/LayoutConstraint.h"

namespace {

using platform::LayoutConstraintOrientation;
using platform::View;
using ViewPtr = std::shared_ptr<View>;

constexpr platform::LayoutPriority kRequired = platform::kLayoutPriorityRequired;
constexpr platform::LayoutPriority kLow = platform::kLayoutPriorityDefaultLow;
// Lets centred texts wrap before they push their container wider.
constexpr platform::LayoutPriority kCentredTextCompression = 490;
constexpr double kDescriptionSizeFactor = 1.25;
constexpr double kDescriptionLineSpacing = 2;

void activate(const std::shared_ptr<platform::LayoutConstraint>& constraint) {
  constraint->setActive(true);
}

platform::Value defaultTitleAttributes() {
  return platform::Value::dictionary(
      {{platform::kFontAttributeName, platform::Value(platform::Font::boldSystemFontOfSize(24))},
       {platform::kForegroundColorAttributeName, platform::Value(platform::Color::blackColor())}});
}

platform::Value defaultDescriptionAttributes() {
  auto paragraph = std::make_shared<platform::ParagraphStyle>();
  paragraph->setLineSpacing(kDescriptionLineSpacing);
  paragraph->setLineBreakMode(platform::LineBreakMode::WordWrapping);
  const double size = kDescriptionSizeFactor *
                      platform::Font::systemFontSizeForControlSize(platform::ControlSize::Regular);
  return platform::Value::dictionary(
      {{platform::kFontAttributeName, platform::Value(platform::Font::systemFontOfSize(size))},
       {platform::kForegroundColorAttributeName,
        platform::Value(platform::Color::secondaryLabelColor())},
       {platform::kParagraphStyleAttributeName, platform::Value(paragraph)}});
}

// Attributes that are not a dictionary are replaced by an empty value, so the result then carries
// just the centred paragraph style.
platform::Value centeredCopyOfTextAttributes(const platform::Value& attributes) {
  platform::Value copy = attributes.isDictionary() ? attributes : platform::Value();
  auto stored =
      attributes[platform::kParagraphStyleAttributeName].asObject<platform::ParagraphStyle>();
  // Alignment is set on a mutable copy, because the stored style is shared with the factory's own
  // attributes and centring it would affect the other step types. Settings such as line spacing
  // survive the copy; without a stored style a fresh one is used.
  auto paragraph = stored ? stored->mutableCopy() : std::make_shared<platform::ParagraphStyle>();
  paragraph->setAlignment(platform::TextAlignment::Center);
  copy.set(platform::kParagraphStyleAttributeName, platform::Value(paragraph));
  return copy;
}

std::shared_ptr<platform::TextField> makeLabel(const std::string& text,
                                               const platform::Value& attributes) {
  // The label starts without text or font; both arrive with the attributed string below.
  auto label = QNTextFieldTools::labelWithText(std::nullopt, std::shared_ptr<platform::Font>(),
                                               nullptr, false, true);
  label->setAttributedStringValue(platform::AttributedString(text, attributes));
  // Vertically the label keeps exactly the height of its text, so it is neither clipped nor
  // stretched. Horizontally both priorities are low, so the edge constraints decide the width and
  // the text wraps to fit it.
  label->setContentHuggingPriority(kRequired, LayoutConstraintOrientation::Vertical);
  label->setContentCompressionResistancePriority(kRequired, LayoutConstraintOrientation::Vertical);
  label->setContentHuggingPriority(kLow, LayoutConstraintOrientation::Horizontal);
  label->setContentCompressionResistancePriority(kLow, LayoutConstraintOrientation::Horizontal);
  return label;
}

// Stacks views from the top of a container; a view that is missing passes
// its own gap on in place of the gap of the view before it.
struct VerticalStack {
  ViewPtr container;
  platform::EdgeInsets insets;
  // Top of the first view that is present, and bottom of the latest one. Both stay empty until a
  // view is added, and close() uses them to tie the chain to the container.
  std::optional<platform::LayoutYAxisAnchor> firstTop;
  std::optional<platform::LayoutYAxisAnchor> lastBottom;
  // Distance from lastBottom to the next view; it has no effect while lastBottom is empty.
  double pendingGap = 0;
  // The horizontal flags are read at each add(), so a caller may change them between views;
  // looseBottom is read in close() alone. A loose edge may lie further inside than the inset, a
  // tight one sits exactly on it.
  bool centerHorizontally = true;
  bool looseLeft = true;
  bool looseRight = true;
  bool looseBottom = false;

  // Call in order from top to bottom. With gaps of 20 after the title and 40 after the
  // description, a missing description leaves the accessory 40 below the title, since pendingGap
  // is overwritten even when view is null.
  void add(const ViewPtr& view, double gapAfter) {
    if (view) {
      // Views already in the root stay where they are (moving them would
      // drop their constraints).
      if (view->superview() != container.get()) container->addSubview(view);
      if (!firstTop) firstTop = view->topAnchor();
      if (lastBottom) activate(view->topAnchor().constraintEqualToAnchor(*lastBottom, pendingGap));
      lastBottom = view->bottomAnchor();
      if (centerHorizontally) {
        activate(view->centerXAnchor().constraintEqualToAnchor(container->centerXAnchor()));
      }
      auto left = container->leftAnchor();
      activate(looseLeft
                   ? view->leftAnchor().constraintGreaterThanOrEqualToAnchor(left, insets.left)
                   : view->leftAnchor().constraintEqualToAnchor(left, insets.left));
      // Offsets grow to the right, so the inset is negated: in a container 400 wide with an inset
      // of 20, the right edge may reach 380.
      auto right = container->rightAnchor();
      activate(looseRight
                   ? view->rightAnchor().constraintLessThanOrEqualToAnchor(right, -insets.right)
                   : view->rightAnchor().constraintEqualToAnchor(right, -insets.right));
    }
    pendingGap = gapAfter;
  }

  // Call once after the last add(), as the chain has no vertical tie to the container before that.
  // With a tight bottom the container's height follows its content; with a loose one the content
  // may end higher. An empty stack adds no constraint.
  void close() {
    if (firstTop) {
      activate(firstTop->constraintEqualToAnchor(container->topAnchor(), insets.top));
    }
    if (lastBottom) {
      auto bottom = container->bottomAnchor();
      activate(looseBottom ? lastBottom->constraintLessThanOrEqualToAnchor(bottom, -insets.bottom)
                           : lastBottom->constraintEqualToAnchor(bottom, -insets.bottom));
    }
  }
};

}  // namespace

QNGuideTaskStepViewControllerFactory::QNGuideTaskStepViewControllerFactory()
    : localizationBundle_(platform::Bundle::mainBundle()),
      localizationTable_("Localizable"),
      titleTextAttributes_(defaultTitleAttributes()),
      descriptionTextAttributes_(defaultDescriptionAttributes()),
      titleDescriptionSpacing_(20),
      verticalTextImageSpacing_(40),
      horizontalTextImageSpacing_(20),
      bodyInsets_(platform::EdgeInsets{20, 20, 20, 20}) {}

// Centring is applied on each request and not stored, so attributes set later on the factory are
// centred too.
platform::Value QNGuideTaskStepViewControllerFactory::titleTextAttributesForType(
    QNGuideTaskStepType type) const {
  auto attributes = titleTextAttributes();
  return type == kQNGuideTaskStepTypeCentered ? centeredCopyOfTextAttributes(attributes)
                                              : attributes;
}

platform::Value QNGuideTaskStepViewControllerFactory::descriptionTextAttributesForType(
    QNGuideTaskStepType type) const {
  auto attributes = descriptionTextAttributes();
  return type == kQNGuideTaskStepTypeCentered ? centeredCopyOfTextAttributes(attributes)
                                              : attributes;
}

std::string QNGuideTaskStepViewControllerFactory::localize(const std::string& text) const {
  // A null bundle turns the look-up off.
  auto bundle = localizationBundle();
  if (!bundle) return text;
  return bundle->localizedStringForKey(text, "", localizationTable());
}

std::shared_ptr<platform::ViewController>
QNGuideTaskStepViewControllerFactory::viewControllerForStep(
    const std::shared_ptr<QNGuideTaskStep>& step) {
  if (!step) return nullptr;
  const QNGuideTaskStepType type = step->type();
  std::optional<std::string> title = step->bodyTitle();
  std::optional<std::string> description = step->bodyDescription();
  auto image = step->bodyImage();
  ViewPtr accessory = step->accessoryView();
  if (!step->bodyTextsLocalized()) {
    if (title) title = localize(*title);
    if (description) description = localize(*description);
  }

  auto root = QNViewLayoutTools::newForAutoLayout<QNContainerView>();
  if (!root) return nullptr;

  std::shared_ptr<platform::TextField> titleLabel;
  std::shared_ptr<platform::TextField> descriptionLabel;
  std::shared_ptr<platform::ImageView> imageView;
  // Presence counts, not content: a title that is set but empty still gets a label and takes part
  // in the spacing.
  if (title) {
    titleLabel = makeLabel(*title, titleTextAttributesForType(type));
    root->addSubview(titleLabel);
  }
  if (description) {
    descriptionLabel = makeLabel(*description, descriptionTextAttributesForType(type));
    root->addSubview(descriptionLabel);
  }
  if (image) {
    imageView = QNViewLayoutTools::newForAutoLayout<platform::ImageView>();
    imageView->setImage(image);
    // Required priorities on both axes hold the image view at the natural size of its image, so
    // that the texts give way instead.
    for (auto orientation :
         {LayoutConstraintOrientation::Horizontal, LayoutConstraintOrientation::Vertical}) {
      imageView->setContentHuggingPriority(kRequired, orientation);
      imageView->setContentCompressionResistancePriority(kRequired, orientation);
    }
    root->addSubview(imageView);
  }
  if (accessory) root->addSubview(accessory);

  // Types 4 to 7 use the inner container; types 1 to 3 put a column beside a side view in the
  // root.
  const bool centredStack = type >= kQNGuideTaskStepTypeImageTop && type <= 7;
  if (centredStack) {
    // Type 5 ties the image view to both sides of the inner container. With required hugging it
    // would hold that container, and the texts with it, to the width of the image.
    if (imageView)
      imageView->setContentHuggingPriority(kLow, LayoutConstraintOrientation::Horizontal);
    for (const auto& label : {titleLabel, descriptionLabel}) {
      if (label) {
        label->setContentCompressionResistancePriority(kCentredTextCompression,
                                                       LayoutConstraintOrientation::Horizontal);
      }
    }
  }

  // For a type outside 1 to 7 the views are still in the root, but no constraints are made to
  // place them.
  if (type >= kQNGuideTaskStepTypeImageLeft && type <= 7) {
    const double T = titleDescriptionSpacing();
    const double V = verticalTextImageSpacing();
    const double H = horizontalTextImageSpacing();
    const platform::EdgeInsets insets = bodyInsets();
    VerticalStack stack;
    stack.insets = insets;
    // The views were first added to the root. For the centred types add() moves them into this
    // inner container, which happens before the constraints of this layout are made for them.
    stack.container = centredStack ? ViewPtr(QNViewLayoutTools::newForAutoLayout<QNContainerView>())
                                   : ViewPtr(root);
    // The first text view of the left column, for side views whose anchor
    // text is missing. Decision: a side view follows the title when there is
    // no description, the description when there is no title (type 1), and
    // the body's top inset when there is neither.
    const ViewPtr firstText = titleLabel ? ViewPtr(titleLabel) : ViewPtr(descriptionLabel);
    // Types 2 and 3 hang the side view on this text, while type 1 uses firstText for the top of
    // its image.
    const ViewPtr lastText = descriptionLabel ? ViewPtr(descriptionLabel) : ViewPtr(titleLabel);

    switch (type) {
      case kQNGuideTaskStepTypeImageLeft: {
        stack.centerHorizontally = false;
        // With an image, the labels get their left edge from the image constraints below, so the
        // stack sets just a minimum; without one they start at the left inset.
        stack.looseLeft = imageView != nullptr;
        stack.looseRight = false;
        stack.looseBottom = true;
        stack.add(titleLabel, T);
        stack.add(descriptionLabel, V);
        // The labels fill the space up to the right inset, whereas the accessory may be narrower.
        stack.looseRight = true;
        stack.add(accessory, 0);
        if (imageView) {  // already in the root
          activate(
              firstText
                  ? imageView->topAnchor().constraintEqualToAnchor(firstText->topAnchor())
                  : imageView->topAnchor().constraintEqualToAnchor(root->topAnchor(), insets.top));
          activate(imageView->bottomAnchor().constraintLessThanOrEqualToAnchor(root->bottomAnchor(),
                                                                               -insets.bottom));
          activate(
              imageView->leftAnchor().constraintEqualToAnchor(root->leftAnchor(), insets.left));
          // Both labels are tied to the image's right edge and so share one left edge. With an
          // inset of 20, an image 100 wide and H at 20, the image ends at 120 and the texts start
          // at 140.
          for (const auto& text : {ViewPtr(titleLabel), ViewPtr(descriptionLabel)}) {
            if (text) {
              activate(imageView->rightAnchor().constraintEqualToAnchor(text->leftAnchor(), -H));
            }
          }
        }
        break;
      }
      case kQNGuideTaskStepTypeImageRight:
      case kQNGuideTaskStepTypeAccessoryRight: {
        const bool accessorySide = type == kQNGuideTaskStepTypeAccessoryRight;
        const ViewPtr side = accessorySide ? accessory : ViewPtr(imageView);
        stack.centerHorizontally = false;
        stack.looseLeft = false;
        // With a side view, the column's right edge is a limit and the side view's left constraint
        // sets the width of lastText; without one the labels run to the right inset.
        stack.looseRight = side != nullptr;
        stack.looseBottom = true;
        stack.add(titleLabel, T);
        stack.add(descriptionLabel, V);
        if (!accessorySide) {
          stack.looseRight = true;
          stack.add(accessory, 0);
        }
        if (side) {  // already in the root
          if (accessorySide) {
            // Pinning top and bottom exactly makes the accessory fill the height between the
            // insets.
            activate(side->topAnchor().constraintEqualToAnchor(root->topAnchor(), insets.top));
            activate(
                side->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor(), -insets.bottom));
          } else {
            // The image starts level with the description when there is one, which leaves a title
            // above it free to run on over the image.
            activate(lastText ? side->topAnchor().constraintEqualToAnchor(lastText->topAnchor())
                              : side->topAnchor().constraintEqualToAnchor(root->topAnchor(),
                                                                          insets.top));
            activate(side->bottomAnchor().constraintLessThanOrEqualToAnchor(root->bottomAnchor(),
                                                                            -insets.bottom));
          }
          // In a root 600 wide with insets and H at 20, a side view 200 wide spans 380 to 580, so
          // the last text spans 20 to 360. Without texts the side view keeps to the right and has
          // only a minimum on its left.
          activate(lastText ? side->leftAnchor().constraintEqualToAnchor(lastText->rightAnchor(), H)
                            : side->leftAnchor().constraintGreaterThanOrEqualToAnchor(
                                  root->leftAnchor(), insets.left));
          activate(side->rightAnchor().constraintEqualToAnchor(root->rightAnchor(), -insets.right));
        }
        break;
      }
      case kQNGuideTaskStepTypeImageTop:
        stack.add(imageView, V);
        stack.add(titleLabel, T);
        stack.add(descriptionLabel, V);
        stack.add(accessory, 0);
        break;
      case kQNGuideTaskStepTypeCentered:
        // Exact left and right edges already fix the position, and a centre constraint would clash
        // with unequal insets: 20 and 40 in a width of 600 put the middle at 290, not 300.
        stack.centerHorizontally = false;
        stack.looseLeft = false;
        stack.looseRight = false;
        stack.add(imageView, V);
        stack.add(titleLabel, T);
        stack.add(descriptionLabel, V);
        stack.add(accessory, 0);
        break;
      case kQNGuideTaskStepTypeImageBottom:
        stack.add(titleLabel, T);
        stack.add(descriptionLabel, T);
        // The gap before the image belongs to the accessory's entry. Without an accessory the
        // image still gets V, 40 by default, below the description, not the T given there.
        stack.add(accessory, V);
        stack.add(imageView, 0);
        break;
      default:  // kQNGuideTaskStepTypeImageBetween
        // V is used throughout, so title and description stay 40 apart by default even without an
        // image.
        stack.add(titleLabel, V);
        stack.add(imageView, V);
        stack.add(descriptionLabel, V);
        stack.add(accessory, 0);
        break;
    }
    stack.close();

    if (centredStack) {
      const ViewPtr& inner = stack.container;
      // The inner container must be in the root before the two are tied together, because auto
      // layout needs a common ancestor. The stack has already applied the body insets inside it,
      // so these constraints add none.
      root->addSubview(inner);
      activate(inner->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()));
      activate(inner->leftAnchor().constraintGreaterThanOrEqualToAnchor(root->leftAnchor()));
      activate(inner->rightAnchor().constraintLessThanOrEqualToAnchor(root->rightAnchor()));
      if (type == kQNGuideTaskStepTypeCentered) {
        // Centred vertically, with the top and bottom limits keeping the block inside the root.
        activate(inner->centerYAnchor().constraintEqualToAnchor(root->centerYAnchor()));
        activate(inner->topAnchor().constraintGreaterThanOrEqualToAnchor(root->topAnchor()));
      } else {
        activate(inner->topAnchor().constraintEqualToAnchor(root->topAnchor()));
      }
      activate(inner->bottomAnchor().constraintLessThanOrEqualToAnchor(root->bottomAnchor()));
    }
  }

  auto controller = std::make_shared<QNGuideTaskStepViewController>();
  // The controller refers to the labels, image view and accessory weakly, so they must be in the
  // root's view tree by now; that tree keeps them alive once the local pointers are gone.
  controller->setView(root);
  controller->setTitleLabel(titleLabel);
  controller->setDescriptionLabel(descriptionLabel);
  controller->setImageView(imageView);
  controller->setAccessoryView(accessory);
  return controller;
}
