// A block of text under a bold title, with an optional picture at the top
// right and a gradient behind, that measures the height its text needs at a
// given width. The stripe stack uses one to fill the space under its last
// stripe; a stripe may hold one as content and then grows with its text.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNStripeStackNoticeView : public platform::View {
 public:
  using Text = std::optional<platform::AttributedString>;

  explicit QNStripeStackNoticeView(platform::Rect frame = {});
  // The frame, then the title and body in that control size (black), the image.
  static std::shared_ptr<QNStripeStackNoticeView> noticeViewWithFrame(
      platform::Rect frame, const std::optional<std::string>& title,
      const std::optional<std::string>& body, std::shared_ptr<platform::Image> image,
      platform::ControlSize controlSize);

  // A missing string keeps the current text; black when no colour is given.
  void setTitle(const std::optional<std::string>& title, platform::ControlSize controlSize,
                std::shared_ptr<const platform::Color> color);
  void setBody(const std::optional<std::string>& body, platform::ControlSize controlSize,
               std::shared_ptr<const platform::Color> color);

  // The text column's width in a view of `width`.
  double maxTextWidthForTotalWidth(double width) const;
  // The height that shows all the text (and the image) at `width`.
  double heightForWidth(double width) const;

  // Plain accessors; none redraws.
  const Text& title() const { return title_; }
  void setTitle(Text title) { title_ = std::move(title); }
  const Text& body() const { return body_; }
  void setBody(Text body) { body_ = std::move(body); }
  const std::shared_ptr<platform::Image>& image() const { return image_; }
  void setImage(std::shared_ptr<platform::Image> image) { image_ = std::move(image); }
  const std::shared_ptr<const platform::Gradient>& backgroundGradient() const {
    return backgroundGradient_;
  }
  void setBackgroundGradient(std::shared_ptr<const platform::Gradient> gradient) {
    backgroundGradient_ = std::move(gradient);
  }
  double bottomPadding() const { return bottomPadding_; }
  void setBottomPadding(double padding) { bottomPadding_ = padding; }

  void drawRect(const platform::Rect& dirtyRect) override;

 private:
  void applyPaddingDefaults();
  static Text styledText(const std::string& string, platform::ControlSize controlSize, bool bold,
                         std::shared_ptr<const platform::Color> color);
  // The wrapped height of a text at `width`; 0 for none or empty.
  static double textHeight(const Text& text, double width);

  Text title_;
  Text body_;
  std::shared_ptr<platform::Image> image_;
  std::shared_ptr<const platform::Gradient> backgroundGradient_;
  double verticalPadding_ = 17;
  double horizontalPadding_ = 17;
  double titleBodyPadding_ = 8;
  double textImagePadding_ = 20;
  double bottomPadding_ = 0;
};
