/*
 * Hosts one source-object cell in a control of its own and tracks whether the mouse is over it.
 * Rebuilding the tracking areas also rebuilds the set of areas the mouse is in; enter and exit
 * events then keep that set current, and a change of the resulting flag asks for a redraw. Events
 * without source row and column data go on to Control.
 */
#include "QNKit/sourcelist/QNSourceObjectView.h"

#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/sourcelist/QNSourceViewCategory.h"
#include "platform/graphics/Color.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/ViewCoding.h"

QNSourceObjectView::QNSourceObjectView(platform::Rect frame)
    : Control(frame, std::make_shared<QNSourceObjectCell>()) {
  _sharedInit();
}

std::shared_ptr<QNSourceObjectView> QNSourceObjectView::initWithCoder(
    platform::KeyedUnarchiver& coder) {
  return platform::makeViewWithCoder<QNSourceObjectView>(coder);
}

void QNSourceObjectView::registerArchiveClass() {
  platform::registerViewClassArchivingOnce<QNSourceObjectView>("QNSourceObjectView");
}

// Uses the cell unchecked, so it must run after Control has been given a QNSourceObjectCell, as
// the constructor does.
void QNSourceObjectView::_sharedInit() {
  auto cell = sourceObjectCell();
  cell->setEditable(false);
  cell->setDrawsBackground(false);
  cell->setBordered(false);
  cell->setBezeled(false);
  cell->setBackgroundColor(platform::Color::clearColor());
  cell->setTitle("");
}

// Null if the control holds a cell of another class.
std::shared_ptr<QNSourceObjectCell> QNSourceObjectView::sourceObjectCell() const {
  return std::dynamic_pointer_cast<QNSourceObjectCell>(cell());
}

void QNSourceObjectView::setMouseCurrentlyHovering(bool hovering) {
  if (hovering == mouseCurrentlyHovering_) return;
  mouseCurrentlyHovering_ = hovering;
  setNeedsDisplay(true);
}

bool QNSourceObjectView::sourceUpdateTrackingAreas() {
  QNSourceViewCategory::removeSourceTrackingAreas(*this);
  // The set holds bare pointers used as identities. It is emptied with the old areas, since a new
  // area could reuse an old address.
  enteredAreas_.clear();
  const platform::Point mouse = QNViewTools::currentMousePositionRelativeToView(*this);
  if (auto cell = sourceObjectCell()) {
    cell->addTrackingAreasForSourceView(*this, bounds(), mouse,
                                        QNSourceViewCategory::sourceUserInfo(0, 0));
  }
  // The areas the mouse is in already count as entered, so the window does
  // not report (and count) them again.
  for (const auto& area : trackingAreas()) {
    if (QNSourceViewCategory::isSourceTrackingArea(*area, *this) &&
        mouseInRect(mouse, area->rect())) {
      area->setMouseInside(true);
      enteredAreas_.insert(area.get());
    }
  }
  setMouseCurrentlyHovering(mouseInRect(mouse, bounds()));
  return true;
}

// True means the event is not a source event, and mouseEntered then passes it to Control.
bool QNSourceObjectView::sourceMouseEntered(const platform::UIEvent& event) {
  std::int64_t row = 0, column = 0;
  if (!QNSourceViewCategory::rowAndColumnOfUserInfo(event.userData(), &row, &column)) return true;
  enteredAreas_.insert(event.trackingArea().get());
  setMouseCurrentlyHovering(true);
  return false;
}

bool QNSourceObjectView::sourceMouseExited(const platform::UIEvent& event) {
  std::int64_t row = 0, column = 0;
  if (!QNSourceViewCategory::rowAndColumnOfUserInfo(event.userData(), &row, &column)) return true;
  enteredAreas_.erase(event.trackingArea().get());
  // Areas may overlap, so leaving one ends the hover only when no other entered area remains.
  setMouseCurrentlyHovering(!enteredAreas_.empty());
  return false;
}

void QNSourceObjectView::updateTrackingAreas() {
  sourceUpdateTrackingAreas();
  Control::updateTrackingAreas();
}

void QNSourceObjectView::mouseEntered(const platform::UIEvent& event) {
  if (sourceMouseEntered(event)) Control::mouseEntered(event);
}

void QNSourceObjectView::mouseExited(const platform::UIEvent& event) {
  if (sourceMouseExited(event)) Control::mouseExited(event);
}
