// The scroll view: a clip view showing a document, with optional vertical
// and horizontal scrollers along its right and bottom edges. Scroll-wheel
// events move the clip view (10 points per line); with autohiding, a
// scroller hides while the document fits along its axis.
#pragma once

#include <memory>

#include "platform/ui/ClipView.h"
#include "platform/ui/Scroller.h"
#include "platform/ui/View.h"

namespace platform {

// The frame around a scroll view's content (1 point for line and bezel, 2 for groove).
enum class BorderType : int { None = 0, Line = 1, Bezel = 2, Groove = 3 };
// Whether scrolling may go past the document's edge and spring back.
enum class ScrollElasticity : int { Automatic = 0, None = 1, Allowed = 2 };

class ScrollView : public View {
 public:
  explicit ScrollView(Rect frame = {});

  // The clip view's size in a scroll view of `frameSize` with those
  // scrollers shown and that border.
  static Size contentSizeForFrameSize(Size frameSize, bool hasHorizontalScroller,
                                      bool hasVerticalScroller, BorderType borderType);
  static double borderWidth(BorderType borderType);

  const std::shared_ptr<ClipView>& contentView() const { return contentView_; }
  // The clip view keeps the document view it had.
  void setContentView(std::shared_ptr<ClipView> clipView);
  std::shared_ptr<View> documentView() const { return contentView_->documentView(); }
  void setDocumentView(std::shared_ptr<View> view);

  bool hasVerticalScroller() const { return hasVerticalScroller_; }
  void setHasVerticalScroller(bool has);
  bool hasHorizontalScroller() const { return hasHorizontalScroller_; }
  void setHasHorizontalScroller(bool has);
  // The scrollers exist from the start; they show only while the view has
  // them and (with autohiding) the document does not fit.
  const std::shared_ptr<Scroller>& verticalScroller() const { return verticalScroller_; }
  const std::shared_ptr<Scroller>& horizontalScroller() const { return horizontalScroller_; }
  void setVerticalScroller(std::shared_ptr<Scroller> scroller);
  void setHorizontalScroller(std::shared_ptr<Scroller> scroller);
  bool autohidesScrollers() const { return autohidesScrollers_; }
  void setAutohidesScrollers(bool autohides);
  bool drawsBackground() const { return contentView_->drawsBackground(); }
  void setDrawsBackground(bool draws) { contentView_->setDrawsBackground(draws); }
  const std::shared_ptr<const Color>& backgroundColor() const {
    return contentView_->backgroundColor();
  }
  void setBackgroundColor(std::shared_ptr<const Color> color) {
    contentView_->setBackgroundColor(std::move(color));
  }
  BorderType borderType() const { return borderType_; }
  // The clip view and scrollers sit inside the border.
  void setBorderType(BorderType borderType);
  // Kept for callers that ask; scrolling here never goes past the edges.
  ScrollElasticity verticalScrollElasticity() const { return verticalElasticity_; }
  void setVerticalScrollElasticity(ScrollElasticity e) { verticalElasticity_ = e; }

  // The clip view's content insets (ClipView.h).
  const EdgeInsets& contentInsets() const { return contentView_->contentInsets(); }
  void setContentInsets(const EdgeInsets& insets);
  // Kept for the platform's contract: insets change only when set.
  bool automaticallyAdjustsContentInsets() const { return automaticallyAdjustsInsets_; }
  void setAutomaticallyAdjustsContentInsets(bool adjusts) { automaticallyAdjustsInsets_ = adjusts; }

  // Lays out the clip view and scrollers in the bounds.
  void tile();
  // Brings the scrollers' values up to the clip view's position.
  void reflectScrolledClipView();

  void setFrame(const Rect& frame) override;
  void scrollWheel(const UIEvent& event) override;

 private:
  void placeScroller(const std::shared_ptr<Scroller>& scroller);
  void followSizeChanges();

  std::shared_ptr<ClipView> contentView_;
  std::shared_ptr<Scroller> verticalScroller_;
  std::shared_ptr<Scroller> horizontalScroller_;
  bool hasVerticalScroller_ = false;
  bool hasHorizontalScroller_ = false;
  bool autohidesScrollers_ = false;
  bool automaticallyAdjustsInsets_ = true;
  BorderType borderType_ = BorderType::None;
  ScrollElasticity verticalElasticity_ = ScrollElasticity::Automatic;
};

}  // namespace platform
