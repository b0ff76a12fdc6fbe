// The ten arrangements of a stack view cell as visual formats over the
// content view, with the views that are centred vertically in it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/lists/QNStackViewCell.h"
#include "platform/ui/LayoutConstraint.h"

namespace {

// Recipe for one arrangement. A bracketed name in a format must be a key of the views map, and a
// name in parentheses a key of the metrics map, both built in addConstraintsToArray. Each key in
// `centred` gives that view an equal vertical centre with the content view.
struct Arrangement {
  std::vector<std::string> formats;
  std::vector<std::string> centred;
};

// These spell the bracketed names inside the format strings, so a change here has to be made in
// the formats too.
constexpr const char* kText = "textField";
constexpr const char* kDetail = "secondaryTextField";
constexpr const char* kImage = "imageView";
constexpr const char* kAccessory = "accessoryView";

Arrangement textOnly(bool accessory) {
  if (accessory) {
    // The text's vertical margins have priority 600 because the accessory's margins, added at the
    // end of arrangementFor, are required. With margins of 10, a text 20 high and an accessory 30
    // high, the text asks for a height of 40 and the accessory for at least 50; the text's margins
    // yield and the centring keeps it in the middle.
    return {
        {"H:|-(marginLeft)-[textField]-(textAccessoryViewMargin)-[accessoryView]-(marginRight)-|",
         "V:|-(marginTop@600)-[textField]-(marginBottom@600)-|"},
        {kText}};
  }
  return {{"H:|-(marginLeft)-[textField]-(marginRight)-|",
           "V:|-(marginTop)-[textField]-(marginBottom)-|"},
          {}};
}

Arrangement textOverDetail(bool accessory) {
  Arrangement a;
  if (accessory) {
    a.formats = {
        "H:|-(marginLeft)-[textField]-(textAccessoryViewMargin)-[accessoryView]-(marginRight)-|",
        "H:|-(marginLeft)-[secondaryTextField]-(textAccessoryViewMargin)-[accessoryView]-("
        "marginRight)-|"};
  } else {
    a.formats = {"H:|-(marginLeft)-[textField]-(marginRight)-|",
                 "H:|-(marginLeft)-[secondaryTextField]-(marginRight)-|"};
  }
  // One unbroken chain from top to bottom, so the texts determine the height: with the default
  // margins, texts of 17 and 14 give 10 + 17 + 2 + 14 + 10 = 53.
  a.formats.push_back(
      "V:|-(marginTop)-[textField]-(textSecondaryTextMargin)-[secondaryTextField]-(marginBottom)-"
      "|");
  return a;
}

// Types 3 and 7: the text and the detail side by side, or with an accessory
// the detail under the accessory. `lead` is what stands before the text.
Arrangement sideBySide(bool accessory, const std::string& lead, bool image) {
  Arrangement a;
  if (accessory) {
    // The accessory and the detail share the right-hand column and fix the height together, so the
    // text is only centred beside them. `lead` is spliced in directly before the text and must be
    // empty or end with a hyphen.
    a.formats = {"H:|-(marginLeft)-" + lead +
                     "[textField]-(>=textAccessoryViewMargin)-[accessoryView]-(marginRight)-|",
                 "V:|-(marginTop)-[accessoryView]-(secondaryTextAccessoryViewMargin)-["
                 "secondaryTextField]-(marginBottom)-|"};
    a.centred = {kText};
  } else {
    a.formats = {"V:|-(marginTop)-[textField]-(marginBottom)-|"};
    a.centred = {kDetail};
  }
  // Used with and without an accessory. With one, the text has to keep clear of both the accessory
  // and the detail, so the wider of the two limits it. The gap of 10 is fixed here and follows no
  // metric.
  a.formats.push_back("H:|-(marginLeft)-" + lead +
                      "[textField]-(>=10)-[secondaryTextField]-(marginRight)-|");
  if (image) a.formats.push_back("V:|-(marginTop)-[imageView]-(marginBottom)-|");
  return a;
}

Arrangement imageAndText(bool accessory) {
  Arrangement a;
  if (accessory) {
    a.formats = {
        "H:|-(marginLeft)-[imageView]-(imageTextSpacing)-[textField]-(textAccessoryViewMargin)-["
        "accessoryView]-(marginRight)-|"};
  } else {
    a.formats = {"H:|-(marginLeft)-[imageView]-(imageTextSpacing)-[textField]-(marginRight)-|"};
  }
  a.formats.push_back("V:|-(marginTop)-[imageView]-(marginBottom)-|");
  // The image sets the height and the text floats within it. With an image 32 high and margins of
  // 10 the content is 52 high, and a text 17 high has 17.5 above and below. The minimum margin
  // matters only once the text is nearly as high as the content.
  a.formats.push_back(
      "V:|-(>=minimumVerticalTextMargin)-[textField]-(>=minimumVerticalTextMargin)-|");
  a.centred = {kImage, kText};
  return a;
}

Arrangement imageTextOverDetail(bool accessory) {
  Arrangement a;
  if (accessory) {
    a.formats = {
        "H:|-(marginLeft)-[imageView]-(imageTextSpacing)-[textField]-(textAccessoryViewMargin)-["
        "accessoryView]-(marginRight)-|",
        "H:|-(marginLeft)-[imageView]-(imageTextSpacing)-[secondaryTextField]-("
        "textAccessoryViewMargin)-[accessoryView]-(marginRight)-|"};
  } else {
    a.formats = {
        "H:|-(marginLeft)-[imageView]-(imageTextSpacing)-[textField]-(marginRight)-|",
        "H:|-(marginLeft)-[imageView]-(imageTextSpacing)-[secondaryTextField]-(marginRight)-|"};
  }
  // The image and the text column both run from margin to margin, so the image is as high as the
  // text, the spacing and the detail together, for example 17 + 2 + 14 = 33.
  a.formats.push_back("V:|-(marginTop)-[imageView]-(marginBottom)-|");
  a.formats.push_back(
      "V:|-(marginTop)-[textField]-(textSecondaryTextMargin)-[secondaryTextField]-(marginBottom)-"
      "|");
  return a;
}

Arrangement message(bool accessory, bool image) {
  Arrangement a;
  if (image) {
    a.formats = {"H:|-(marginLeft)-[textField]-(imageTextSpacing)-[imageView]-(marginRight)-|",
                 "H:|-(marginLeft)-[secondaryTextField]-(imageTextSpacing)-[imageView]-("
                 "marginRight)-|"};
    // The gap after the accessory is a minimum, so a button keeps its own width instead of being
    // stretched across the text column.
    if (accessory) {
      a.formats.push_back(
          "H:|-(marginLeft)-[accessoryView]-(>=imageTextSpacing)-[imageView]-(marginRight)-|");
    }
    a.formats.push_back("V:|-(marginTop)-[imageView]-(marginBottom)-|");
  } else {
    a.formats = {"H:|-(marginLeft)-[textField]-(marginRight)-|",
                 "H:|-(marginLeft)-[secondaryTextField]-(marginRight)-|"};
    if (accessory) a.formats.push_back("H:|-(marginLeft)-[accessoryView]-(>=marginRight)-|");
  }
  if (accessory) {
    a.formats.push_back(
        "V:|-(marginTop)-[textField]-(textSecondaryTextMargin)-[secondaryTextField]-("
        "textAccessoryViewMargin)-[accessoryView]-(marginBottom)-|");
  } else {
    a.formats.push_back(
        "V:|-(marginTop)-[textField]-(textSecondaryTextMargin)-[secondaryTextField]-("
        "marginBottom)-|");
  }
  return a;
}

// Types that place the accessory vertically themselves return at once; the others break and get
// the shared accessory rule at the end. Type 1 with an accessory, for instance, ends with three
// formats and two centred views.
Arrangement arrangementFor(std::uint64_t type, bool accessory, bool image) {
  Arrangement a;
  switch (type) {
    case 0:
      return a;
    case 1:
      a = textOnly(accessory);
      break;
    case 2:
      a = textOverDetail(accessory);
      break;
    case 3:
      return sideBySide(accessory, "", false);
    case 4:
      // The text takes the full width whether or not there is an accessory. The accessory is tied
      // only to the right margin, with nothing between it and the text, which is why the two can
      // overlap.
      a.formats = {"H:|-(marginLeft)-[textField]-(marginRight)-|",
                   "V:|-(marginTop)-[textField]-(marginBottom)-|"};
      if (accessory) a.formats.push_back("H:[accessoryView]-(marginRight)-|");
      break;
    case 5:
      a = imageAndText(accessory);
      break;
    case 6:
      a = imageTextOverDetail(accessory);
      break;
    case 7:
      return sideBySide(accessory, "[imageView]-(imageTextSpacing)-", true);
    case 8:
      if (accessory) {
        a.formats = {"V:|-(marginTop)-[accessoryView]-(marginBottom)-|",
                     "H:|-(marginLeft)-[accessoryView]-(marginRight)-|"};
      }
      return a;
    case 9:
      return message(accessory, image);
    default:
      break;
  }
  // Types 1, 2, 4, 5, 6 and unknown ones keep the accessory within the
  // margins, centred.
  if (accessory) {
    a.formats.push_back("V:|-(>=marginTop)-[accessoryView]-(>=marginBottom)-|");
    a.centred.push_back(kAccessory);
  }
  return a;
}

}  // namespace

// Appends to `constraints` without clearing or activating anything; that is left to the caller.
// Spacings and insets are read on each call, so a changed value shows only in constraints built
// afterwards.
void QNStackViewCell::addConstraintsToArray(platform::LayoutConstraints& constraints) {
  std::map<std::string, std::shared_ptr<platform::View>> views;
  auto name = [&](const char* key, const std::shared_ptr<platform::View>& view) {
    // Only a direct subview of the content view takes part. An accessory that is set but sits
    // elsewhere counts as absent, and the variant without an accessory is chosen.
    if (view && view->superview() == contentView_.get()) views[key] = view;
  };
  name(kText, textField_);
  name(kDetail, secondaryTextField_);
  name(kImage, imageView_);
  name(kAccessory, accessoryView_);
  const platform::EdgeInsets& inner = cellContentInnerInsets_;
  const std::map<std::string, double> metrics = {
      {"imageTextSpacing", imageTextSpacing_},
      {"minimumVerticalTextMargin", minimumVerticalTextMargin_},
      {"marginLeft", inner.left},
      {"marginRight", inner.right},
      {"marginTop", inner.top},
      {"marginBottom", inner.bottom},
      {"textSecondaryTextMargin", textSecondaryTextMargin_},
      {"textAccessoryViewMargin", textAccessoryViewMargin_},
      {"secondaryTextAccessoryViewMargin", secondaryTextAccessoryViewMargin_},
  };
  // Only the accessory and the image select a variant. A type whose formats name the text or the
  // detail needs those views in the content view.
  const Arrangement a =
      arrangementFor(type_, views.count(kAccessory) != 0, views.count(kImage) != 0);
  for (const std::string& format : a.formats) {
    for (auto& c :
         platform::LayoutConstraint::constraintsWithVisualFormat(format, metrics, views)) {
      constraints.push_back(std::move(c));
    }
  }
  for (const std::string& key : a.centred) {
    auto it = views.find(key);
    // The centred keys follow from the type, not from the views at hand, so a key without a view
    // is passed over.
    if (it == views.end()) continue;
    if (auto c = platform::LayoutConstraint::constraintWithItem(
            it->second, platform::LayoutAttribute::CenterY, platform::LayoutRelation::Equal,
            contentView_, platform::LayoutAttribute::CenterY, 1, 0)) {
      constraints.push_back(std::move(c));
    }
  }
}
