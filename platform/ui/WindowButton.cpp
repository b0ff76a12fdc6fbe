/*
 * Draws a round title bar button from its kind and state, and turns a click that carries no action
 * into the matching window command. The style mask is read once, at construction, and settles
 * whether the button is enabled, which in turn governs its colour and symbol. Hover and key state
 * are read afresh at each draw, so whoever changes them has to ask for a redraw.
 */
#include "platform/ui/WindowButton.h"

#include <cmath>

#include "platform/core/ClassBuilder.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"

namespace platform {

namespace {

// Whether a window of the style offers the button's command.
bool styleOffers(WindowButtonKind kind, WindowStyleMask styleMask) {
  switch (kind) {
    case WindowButtonKind::Close:
      return styleMask & kWindowStyleMaskClosable;
    case WindowButtonKind::Miniaturize:
      return styleMask & kWindowStyleMaskMiniaturizable;
    case WindowButtonKind::Zoom:
      return styleMask & kWindowStyleMaskResizable;
  }
  return false;
}

std::shared_ptr<Color> buttonColor(WindowButtonKind kind) {
  switch (kind) {
    case WindowButtonKind::Close:
      return Color::calibratedRGB(1.0, 0.373, 0.341);
    case WindowButtonKind::Miniaturize:
      return Color::calibratedRGB(0.996, 0.737, 0.180);
    case WindowButtonKind::Zoom:
      return Color::calibratedRGB(0.157, 0.784, 0.251);
  }
  return Color::calibratedWhite(0.8);
}

}  // namespace

WindowButton::WindowButton(WindowButtonKind kind, WindowStyleMask styleMask)
    : Button(Rect{{0, 0}, standardSize()}), kind_(kind) {
  runtimeClass();
  setBordered(false);
  setButtonType(ButtonType::MomentaryChange);
  setImagePosition(CellImagePosition::ImageOnly);
  // A window that is closable but not resizable gets a live close button and a disabled, grey zoom
  // button.
  setEnabled(styleOffers(kind, styleMask));
}

const std::shared_ptr<Class>& WindowButton::runtimeClass() {
  // Built on the first call and shared by all later ones; the parent class is fetched first
  // because the builder needs it.
  static const std::shared_ptr<Class> cls =
      ClassBuilder<WindowButton>("WindowButton", Button::runtimeClass()).commit();
  return cls;
}

bool WindowButton::showsSymbol() const {
  const View* parent = superview();
  return parent && parent->mouseInGroup(*this);
}

void WindowButton::drawRect(const Rect&) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  const Rect b = bounds();
  // A 14 by 16 button gives a circle 12 across, at x 1 and y 2. The point left free on each side
  // keeps the outline, which straddles the circle's edge, inside the bounds.
  const double side = std::min(b.size.width, b.size.height) - 2;
  const Rect circle = makeRect(b.origin.x + (b.size.width - side) / 2,
                               b.origin.y + (b.size.height - side) / 2, side, side);
  auto window = this->window();
  const bool hovered = showsSymbol();
  // Hover lights an enabled button even in a window that is not key; a disabled one stays grey in
  // either case.
  const bool lit = isEnabled() && (hovered || (window && window->isKeyWindow()));
  auto fill = lit ? buttonColor(kind_) : Color::calibratedWhite(0.82);
  // The pressed shade is taken from the fill already chosen, so it follows the lit or grey state:
  // a lit close button goes from 1.0, 0.373, 0.341 to about 0.8, 0.298, 0.273.
  if (isHighlighted())
    fill = Color::calibratedRGB(fill->redComponent() * 0.8, fill->greenComponent() * 0.8,
                                fill->blueComponent() * 0.8);
  context->saveGraphicsState();
  auto oval = BezierPath::oval(circle);
  context->setFillColor(*fill);
  context->fillPath(*oval);
  context->setStrokeColor(*Color::calibratedWhite(0, 0.15));
  context->setLineWidth(0.5);
  context->strokePath(*oval);
  if (hovered && isEnabled()) {
    // The symbol: a cross, a bar or a plus.
    const Point c{midX(circle), midY(circle)};
    // Half the symbol's extent, scaled with the circle: 12 across gives 2.64, so a bar reaches
    // about 3.2 to each side of the centre.
    const double r = side * 0.22;
    auto symbol = BezierPath::make();
    switch (kind_) {
      case WindowButtonKind::Close:
        symbol->moveTo({c.x - r, c.y - r});
        symbol->lineTo({c.x + r, c.y + r});
        symbol->moveTo({c.x - r, c.y + r});
        symbol->lineTo({c.x + r, c.y - r});
        break;
      case WindowButtonKind::Miniaturize:
        symbol->moveTo({c.x - r * 1.2, c.y});
        symbol->lineTo({c.x + r * 1.2, c.y});
        break;
      case WindowButtonKind::Zoom:
        symbol->moveTo({c.x - r * 1.2, c.y});
        symbol->lineTo({c.x + r * 1.2, c.y});
        symbol->moveTo({c.x, c.y - r * 1.2});
        symbol->lineTo({c.x, c.y + r * 1.2});
        break;
    }
    symbol->setLineWidth(1.2);
    context->setStrokeColor(*Color::calibratedWhite(0, 0.55));
    context->strokePath(*symbol);
  }
  context->restoreGraphicsState();
}

bool WindowButton::sendAction(std::string_view action, const std::shared_ptr<Object>& target) {
  // A standard button without an action of its own works its window.
  if (!action.empty()) return Button::sendAction(action, target);
  auto window = this->window();
  // Outside a window there is nothing to work, and false tells the caller that the click was not
  // handled.
  if (!window) return false;
  switch (kind_) {
    case WindowButtonKind::Close:
      window->performClose();
      break;
    case WindowButtonKind::Miniaturize:
      window->miniaturize();
      break;
    case WindowButtonKind::Zoom:
      window->zoom();
      break;
  }
  // True means the command was passed on, not that it took effect: the window's delegate may still
  // refuse a close.
  return true;
}

}  // namespace platform
