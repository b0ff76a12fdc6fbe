/*
 * Draws a string from settings held as keyed values of the layer. The accessors are thin wrappers
 * over valueForKey and setValueForKey, and defaultValueForKey supplies this class's own defaults,
 * passing other keys on to Layer. When the layer is drawn, drawOwnContent reads the settings back,
 * turns them into a font, a colour and a paragraph style, and draws the string in the bounds.
 */
#include "platform/ui/TextLayer.h"

#include "platform/core/ClassBuilder.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/graphics/StringDrawing.h"

namespace platform {

std::shared_ptr<TextLayer> TextLayer::layer() { return std::make_shared<TextLayer>(); }

// Makes sure the runtime class is built by the time the first layer exists.
TextLayer::TextLayer() { runtimeClass(); }

const std::shared_ptr<Class>& TextLayer::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<TextLayer>("TextLayer", Layer::runtimeClass()).commit();
  return cls;
}

// The key strings in these accessors must match those in defaultValueForKey and isAnimatableKey; a
// key spelled differently would lose its default or its animation without any error.
std::string TextLayer::string() const { return valueForKey("string").asString(); }
void TextLayer::setString(std::string_view string) { setValueForKey("string", Value(string)); }
std::string TextLayer::fontName() const { return valueForKey("font").asString(); }
void TextLayer::setFontName(std::string_view name) { setValueForKey("font", Value(name)); }
double TextLayer::fontSize() const { return valueForKey("fontSize").doubleValue(); }
void TextLayer::setFontSize(double size) { setValueForKey("fontSize", size); }
std::shared_ptr<Color> TextLayer::foregroundColor() const {
  return valueForKey("foregroundColor").asObject<Color>();
}
void TextLayer::setForegroundColor(std::shared_ptr<const Color> color) {
  // A null colour is stored as an explicit null value. Drawing stops when no colour comes back.
  setValueForKey("foregroundColor", color ? Value(std::move(color)) : Value::null());
}
std::string TextLayer::alignmentMode() const { return valueForKey("alignmentMode").asString(); }
void TextLayer::setAlignmentMode(std::string_view mode) {
  // The mode is not checked here: drawing treats an unknown string as natural alignment.
  setValueForKey("alignmentMode", Value(mode));
}
bool TextLayer::isWrapped() const { return valueForKey("wrapped").boolValue(); }
void TextLayer::setWrapped(bool wrapped) { setValueForKey("wrapped", wrapped); }
std::string TextLayer::truncationMode() const { return valueForKey("truncationMode").asString(); }
void TextLayer::setTruncationMode(std::string_view mode) {
  // Not checked either; an unknown string ends up as clipping.
  setValueForKey("truncationMode", Value(mode));
}

// Each default has to be of the kind its accessor reads: a number for fontSize, a bool for
// wrapped, a colour object for foregroundColor.
Value TextLayer::defaultValueForKey(std::string_view key) const {
  if (key == "font") return Value("Helvetica");
  if (key == "fontSize") return 36.0;
  if (key == "foregroundColor") return Value(Color::whiteColor());
  if (key == "alignmentMode") return Value(kAlignmentNatural);
  if (key == "wrapped") return false;
  if (key == "truncationMode") return Value(kTruncationNone);
  return Layer::defaultValueForKey(key);
}

bool TextLayer::isAnimatableKey(std::string_view key) const {
  // Adds the two keys to those Layer animates. Text, font name, alignment, wrapping and truncation
  // are left to Layer's answer.
  return key == "fontSize" || key == "foregroundColor" || Layer::isAnimatableKey(key);
}

std::shared_ptr<Layer> TextLayer::makeLayerOfSameClass() const {
  // The new layer carries none of this one's settings. A subclass with state or drawing of its own
  // needs its own override, or it would get a plain TextLayer here.
  return std::make_shared<TextLayer>();
}

void TextLayer::drawOwnContent(GraphicsContext& context) {
  std::string text = string();
  auto color = foregroundColor();
  // Leaves before any font or style is made when there is nothing to show.
  if (text.empty() || !color) return;
  auto font = Font::fontWithName(fontName(), fontSize());
  // An unknown font name still draws, in the system font at the same size.
  if (!font) font = Font::systemFontOfSize(fontSize());
  std::string alignment = alignmentMode(), truncation = truncationMode();
  auto style = std::make_shared<ParagraphStyle>();
  style->setAlignment(alignment == kAlignmentLeft        ? TextAlignment::Left
                      : alignment == kAlignmentRight     ? TextAlignment::Right
                      : alignment == kAlignmentCenter    ? TextAlignment::Center
                      : alignment == kAlignmentJustified ? TextAlignment::Justified
                                                         : TextAlignment::Natural);
  // Wrapping wins over truncation: a wrapped layer with truncation "end" breaks its lines by words
  // and the mode is ignored. The truncation modes matter only for a single line, and "none" clips
  // it.
  style->setLineBreakMode(isWrapped()                       ? LineBreakMode::WordWrapping
                          : truncation == kTruncationStart  ? LineBreakMode::TruncatingHead
                          : truncation == kTruncationMiddle ? LineBreakMode::TruncatingMiddle
                          : truncation == kTruncationEnd    ? LineBreakMode::TruncatingTail
                                                            : LineBreakMode::Clipping);
  Value attributes = Value::dictionary({{kFontAttributeName, Value(font)},
                                        {kParagraphStyleAttributeName, Value(style)},
                                        {kForegroundColorAttributeName, Value(color)}});
  // StringDrawing takes no context and draws into the current one, so the given context is made
  // current for the rest of the method. The object must stay alive past the drawing call, and the
  // context must be owned by a shared pointer for shared_from_this to work.
  GraphicsContext::Scope scope(
      std::static_pointer_cast<GraphicsContext>(context.shared_from_this()));
  StringDrawing::drawInRect(text, bounds(), attributes);
}

}  // namespace platform
