/*
 * Measures and draws attributed strings with Pango. Each public function turns the attributes into
 * a TextStyle, takes the text mutex, builds a layout with makeLayout, measures or shows it, and
 * releases it. The measuring functions first look in a shared cache under a key of what affects
 * the result. The mutex covers the shared Pango context and the cache and is not recursive, so
 * these functions must not call one another while holding it. Drawing goes through showLayout,
 * which also records the operation.
 */
#include "platform/graphics/StringDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/graphics/Shadow.h"
#include "platform/graphics/TextEngine.h"
#include "platform/graphics/TextMeasurementCache.h"

namespace platform {

namespace {

struct TextStyle {
  std::shared_ptr<Font> font;
  LineBreakMode mode = LineBreakMode::WordWrapping;
  TextAlignment alignment = TextAlignment::Natural;
  double lineSpacing = 0;
  std::shared_ptr<const Color> color;
  std::shared_ptr<const Shadow> shadow;
};

// Attributes that are not a dictionary give the defaults throughout. The font and colour fallbacks
// matter because later code dereferences both without a check, while a missing shadow stays null.
TextStyle styleOf(const Value& attributes) {
  TextStyle style;
  if (attributes.isDictionary()) {
    style.font = attributes[kFontAttributeName].asObject<Font>();
    if (auto paragraph = attributes[kParagraphStyleAttributeName].asObject<ParagraphStyle>()) {
      style.mode = paragraph->lineBreakMode();
      style.alignment = paragraph->alignment();
      style.lineSpacing = paragraph->lineSpacing();
    }
    style.color = attributes[kForegroundColorAttributeName].asObject<Color>();
    style.shadow = attributes[kShadowAttributeName].asObject<Shadow>();
  }
  if (!style.font) style.font = Font::fontWithName("Helvetica", 12);
  if (!style.color) style.color = Color::blackColor();
  return style;
}

enum class Layout { OneLine, Wrapped };

// A layout of the text; the caller holds the text lock and frees it.
PangoLayout* makeLayout(std::string_view text, const TextStyle& style, Layout kind, double width,
                        double height, bool truncateLast) {
  PangoLayout* layout = pango_layout_new(text::sharedContextLocked());
  // The length is passed because a string_view need not end in a zero byte.
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoFontDescription* description =
      text::describeFont(style.font->familyName(), style.font->isBold(), style.font->pointSize());
  pango_layout_set_font_description(layout, description);
  // The layout keeps its own copy of the description.
  pango_font_description_free(description);
  if (style.lineSpacing > 0) {
    // Pango counts in 1024ths of a unit, so 2.5 points become 2560.
    pango_layout_set_spacing(layout, static_cast<int>(style.lineSpacing * PANGO_SCALE));
  }
  if (kind == Layout::Wrapped && width > 0) {
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(
        layout, style.mode == LineBreakMode::CharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD);
    if (truncateLast && height > 0) {
      // Pango applies a height limit only when ellipsizing is on, so the two are set together.
      pango_layout_set_height(layout, static_cast<int>(height * PANGO_SCALE));
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
  } else if (width > 0) {
    // Only the truncating modes give a one-line layout a width. With Clipping, or with a wrapping
    // mode, the line runs to its natural length.
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    if (style.mode == LineBreakMode::TruncatingTail) ellipsize = PANGO_ELLIPSIZE_END;
    if (style.mode == LineBreakMode::TruncatingHead) ellipsize = PANGO_ELLIPSIZE_START;
    if (style.mode == LineBreakMode::TruncatingMiddle) ellipsize = PANGO_ELLIPSIZE_MIDDLE;
    if (ellipsize != PANGO_ELLIPSIZE_NONE) {
      pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
      pango_layout_set_ellipsize(layout, ellipsize);
      // Keeps line breaks in the text from starting further paragraphs, so the result stays on one
      // line.
      pango_layout_set_single_paragraph_mode(layout, TRUE);
    }
  }
  // Pango aligns within a set width; one line without a width aligns by hand.
  if (pango_layout_get_width(layout) >= 0) {
    switch (style.alignment) {
      case TextAlignment::Right:
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        break;
      case TextAlignment::Center:
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        break;
      case TextAlignment::Justified:
        pango_layout_set_justify(layout, TRUE);
        break;
      // Left and Natural keep Pango's default alignment.
      default:
        break;
    }
  }
  return layout;
}

Size layoutSize(PangoLayout* layout) {
  PangoRectangle logical;
  // The logical extents include the font's line height and the spaces, unlike the ink extents, so
  // the height does not depend on which letters occur.
  pango_layout_get_extents(layout, nullptr, &logical);
  return Size{logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

bool isWrapping(LineBreakMode mode) {
  return mode == LineBreakMode::WordWrapping || mode == LineBreakMode::CharWrapping;
}

// Draws the layout with its top left at `origin` (the top is the larger y
// in an unflipped context), clipped to `clip` when given.
void showLayout(PangoLayout* layout, std::string_view text, const TextStyle& style, Point origin,
                double lineWidth, const Rect* clip, const Rect& recordedRect) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  DrawingOp op = context->makeOp(DrawingOpKind::Text);
  op.text = std::string(text);
  op.fontName = style.font->fontName();
  op.fontSize = style.font->pointSize();
  op.fontWeight = style.font->weight();
  op.rect = recordedRect;
  op.color = style.color->rgba();
  op.colorSpace = style.color->colorSpace();
  // Limits the shadow set below to this text; the restore at the end brings back the earlier
  // state.
  context->saveGraphicsState();
  if (style.shadow) {
    context->setShadow(*style.shadow);
    // A shadow without a colour is still passed to the context, where it turns shadows off, but is
    // not recorded.
    if (style.shadow->shadowColor()) {
      op.shadow = RecordedShadow{style.shadow->shadowColor()->rgba(),
                                 style.shadow->shadowBlurRadius(), style.shadow->shadowOffset()};
    }
  }
  context->record(std::move(op));
  // One line aligns by hand: pango aligns only within a set width.
  double dx = 0;
  if (pango_layout_get_width(layout) < 0 && lineWidth > 0) {
    double w = layoutSize(layout).width;
    // A 40-point text in a 100-point line moves by 30 when centred and by 60 when set right. For a
    // text wider than the line the shift is negative, so centred text runs over both sides.
    if (style.alignment == TextAlignment::Center) dx = (lineWidth - w) / 2;
    if (style.alignment == TextAlignment::Right) dx = lineWidth - w;
  }
  bool flipped = context->isFlipped();
  const auto color = style.color->rgba();
  context->render([&](cairo_t* cr) {
    cairo_save(cr);
    // The clip is in the context's coordinates, so it must come before the translation and the
    // mirroring.
    if (clip) {
      cairo_rectangle(cr, clip->origin.x, clip->origin.y, clip->size.width, clip->size.height);
      cairo_clip(cr);
    }
    cairo_translate(cr, origin.x + dx, origin.y);
    // Pango lays lines out with y growing downwards. Where y grows upwards, this mirrors the
    // layout about its top edge; without it the text would be upside down.
    if (!flipped) cairo_scale(cr, 1, -1);
    cairo_set_source_rgba(cr, color[0], color[1], color[2], color[3] * context->alpha());
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  });
  context->restoreGraphicsState();
}

// What a measurement of the text in the style depends on; the paragraph
// settings only count where they can change the lines.
text::MeasurementKey measurementKey(text::MeasurementKey::Operation operation,
                                    std::string_view text, const TextStyle& style) {
  // Colour and shadow are left out, since they do not change the measured size. The fields for
  // mode, alignment and limits are filled in by boundingRectWithSize.
  text::MeasurementKey key;
  key.operation = operation;
  key.text = std::string(text);
  key.family = style.font->familyName();
  key.bold = style.font->isBold();
  key.pointSize = style.font->pointSize();
  key.lineSpacing = style.lineSpacing;
  return key;
}

// For a rect at y 10 with height 20 this gives y 10 in a flipped context and 30 otherwise. Having
// no context counts as not flipped.
Point topLeft(const Rect& rect) {
  auto context = GraphicsContext::currentContext();
  bool flipped = context && context->isFlipped();
  return Point{rect.origin.x, flipped ? rect.origin.y : maxY(rect)};
}

}  // namespace

namespace StringDrawing {

// Measures without a width, so neither wrapping nor truncation applies, whatever the line break
// mode.
Size sizeWithAttributes(std::string_view text, const Value& attributes) {
  TextStyle style = styleOf(attributes);
  auto key = measurementKey(text::MeasurementKey::Operation::Size, text, style);
  std::lock_guard<std::mutex> lock(text::textMutex());
  auto& cache = text::MeasurementCache::sharedLocked();
  // A hit skips building a layout altogether.
  if (auto known = cache.find(key)) return known->size;
  PangoLayout* layout = makeLayout(text, style, Layout::OneLine, -1, -1, false);
  Size size = layoutSize(layout);
  g_object_unref(layout);
  cache.insert(std::move(key), Rect{{0, 0}, size});
  return size;
}

// Text that does not fit is cut at the rect's edges, because the rect is also the clip.
void drawInRect(std::string_view text, const Rect& rect, const Value& attributes) {
  TextStyle style = styleOf(attributes);
  std::lock_guard<std::mutex> lock(text::textMutex());
  bool wraps = isWrapping(style.mode);
  PangoLayout* layout = makeLayout(text, style, wraps ? Layout::Wrapped : Layout::OneLine,
                                   rect.size.width, rect.size.height, false);
  showLayout(layout, text, style, topLeft(rect), rect.size.width, &rect, rect);
  g_object_unref(layout);
}

void drawAtPoint(std::string_view text, Point point, const Value& attributes) {
  TextStyle style = styleOf(attributes);
  std::lock_guard<std::mutex> lock(text::textMutex());
  PangoLayout* layout = makeLayout(text, style, Layout::OneLine, -1, -1, false);
  Size size = layoutSize(layout);
  auto context = GraphicsContext::currentContext();
  bool flipped = context && context->isFlipped();
  Rect rect{point, size};
  // The point is the text box's origin, which is its bottom left when not flipped: at y 5 with
  // height 14 the top is 19. The line width of -1 switches off alignment by hand.
  showLayout(layout, text, style, Point{point.x, flipped ? point.y : point.y + size.height}, -1,
             nullptr, rect);
  g_object_unref(layout);
}

Rect boundingRectWithSize(std::string_view text, Size size, unsigned options,
                          const Value& attributes) {
  TextStyle style = styleOf(attributes);
  const bool fragments = (options & kStringDrawingUsesLineFragmentOrigin) != 0;
  const bool truncates = (options & kStringDrawingTruncatesLastVisibleLine) != 0;
  auto key = measurementKey(text::MeasurementKey::Operation::BoundingRect, text, style);
  // These inputs can change the lines, so each must be in the key, or a result for another width
  // or mode would be returned.
  key.lineBreakMode = static_cast<int>(style.mode);
  key.alignment = static_cast<int>(style.alignment);
  key.wrapped = fragments;
  key.width = size.width;
  key.height = size.height;
  key.truncatesLastLine = truncates;
  std::lock_guard<std::mutex> lock(text::textMutex());
  auto& cache = text::MeasurementCache::sharedLocked();
  if (auto known = cache.find(key)) return *known;
  PangoLayout* layout = makeLayout(text, style, fragments ? Layout::Wrapped : Layout::OneLine,
                                   size.width, size.height, truncates);
  Size measured = layoutSize(layout);
  Rect result{{0, 0}, measured};
  if (!fragments) {
    // One line whose baseline is the origin: the box reaches below it.
    int baseline = pango_layout_get_baseline(layout);
    // With a height of 14 and a baseline 11 below the top, the box starts at -3 and ends at 11.
    result.origin.y = -(measured.height - baseline / double(PANGO_SCALE));
  }
  g_object_unref(layout);
  // The key is moved away here, so it must not be used afterwards.
  cache.insert(std::move(key), result);
  return result;
}

void drawWithRect(std::string_view text, const Rect& rect, unsigned options,
                  const Value& attributes) {
  TextStyle style = styleOf(attributes);
  std::lock_guard<std::mutex> lock(text::textMutex());
  if (options & kStringDrawingUsesLineFragmentOrigin) {
    PangoLayout* layout =
        makeLayout(text, style, Layout::Wrapped, rect.size.width, rect.size.height,
                   (options & kStringDrawingTruncatesLastVisibleLine) != 0);
    // No clip is passed, so lines beyond the rect's height still show.
    showLayout(layout, text, style, topLeft(rect), rect.size.width, nullptr, rect);
    g_object_unref(layout);
    return;
  }
  // Without line fragments the rect's origin is the baseline and its size limits nothing.
  PangoLayout* layout = makeLayout(text, style, Layout::OneLine, -1, -1, false);
  double ascent = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
  auto context = GraphicsContext::currentContext();
  bool flipped = context && context->isFlipped();
  // showLayout wants the top, which lies one ascent above the baseline. For an ascent of 11 and y
  // 20 that is 31, or 9 in a flipped context.
  Point origin{rect.origin.x, flipped ? rect.origin.y - ascent : rect.origin.y + ascent};
  showLayout(layout, text, style, origin, -1, nullptr, rect);
  g_object_unref(layout);
}

}  // namespace StringDrawing

}  // namespace platform
