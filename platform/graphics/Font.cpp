/*
 * Serves fonts from a fixed table of installed faces and measures them with Pango. Names and
 * aliases resolve through one look-up, and the factories build a new Font from the row found.
 * Metrics go the other way: a font's family, boldness and size become a Pango description,
 * measured in one context shared by the process. That context is built on first use and must be
 * used with the text mutex held.
 */
#include "platform/graphics/Font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <array>
#include <filesystem>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/graphics/TextEngine.h"

#ifndef TARNWELL_FONT_DIR
// The build may define another directory; this one applies when it defines none.
#define TARNWELL_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace platform {

namespace {

// One row per face. The font name is the look-up key, while the family is what Pango is asked for
// and what ties a regular face to its bold one.
struct InstalledFont {
  const char* fontName;
  const char* file;
  const char* family;
  bool bold;
};

// The only fonts the program sees (fonts-dejavu-core).
constexpr std::array<InstalledFont, 6> kInstalledFonts = {{
    {"DejaVuSans", "DejaVuSans.ttf", "DejaVu Sans", false},
    {"DejaVuSans-Bold", "DejaVuSans-Bold.ttf", "DejaVu Sans", true},
    {"DejaVuSansMono", "DejaVuSansMono.ttf", "DejaVu Sans Mono", false},
    {"DejaVuSansMono-Bold", "DejaVuSansMono-Bold.ttf", "DejaVu Sans Mono", true},
    {"DejaVuSerif", "DejaVuSerif.ttf", "DejaVu Serif", false},
    {"DejaVuSerif-Bold", "DejaVuSerif-Bold.ttf", "DejaVu Serif", true},
}};

// Platform font names and the installed font standing in for each.
constexpr std::array<std::pair<const char*, const char*>, 18> kFontAliases = {{
    {".AppleSystemUIFont", "DejaVuSans"},
    {".AppleSystemUIFontBold", "DejaVuSans-Bold"},
    {"LucidaGrande", "DejaVuSans"},
    {"LucidaGrande-Bold", "DejaVuSans-Bold"},
    {"Lucida Grande", "DejaVuSans"},
    {"Helvetica", "DejaVuSans"},
    {"Helvetica-Bold", "DejaVuSans-Bold"},
    {"HelveticaNeue", "DejaVuSans"},
    {"HelveticaNeue-Bold", "DejaVuSans-Bold"},
    {"Helvetica Neue", "DejaVuSans"},
    {"Menlo", "DejaVuSansMono"},
    {"Menlo-Regular", "DejaVuSansMono"},
    {"Menlo-Bold", "DejaVuSansMono-Bold"},
    {"Monaco", "DejaVuSansMono"},
    {"Courier", "DejaVuSansMono"},
    {"Times-Roman", "DejaVuSerif"},
    {"Times", "DejaVuSerif"},
    {"Times-Bold", "DejaVuSerif-Bold"},
}};

// Matching is exact and case-sensitive, with installed names tried before aliases. An alias target
// is itself an installed name, so the recursion ends after one step: "Menlo" leads to
// "DejaVuSansMono", which is found in the first loop.
const InstalledFont* installedFont(std::string_view name) {
  for (const InstalledFont& font : kInstalledFonts) {
    if (name == font.fontName) return &font;
  }
  for (const auto& [alias, target] : kFontAliases) {
    if (name == alias) return installedFont(target);
  }
  return nullptr;
}

PangoFontMap* makeFontMap() {
  // A configuration of our own that knows the pinned files and nothing of
  // the machine's fonts or rules, so measurements agree everywhere.
  FcConfig* config = FcConfigCreate();
  for (const InstalledFont& font : kInstalledFonts) {
    std::filesystem::path file = std::filesystem::path(TARNWELL_FONT_DIR) / font.file;
    // A file that fails to load is logged and skipped, so start-up goes on with the remaining
    // faces.
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
      log(format("Fonts: cannot load %s (install fonts-dejavu-core)", file.string()));
    }
  }
  // The FreeType kind is requested because the fontconfig cast on the next line needs a map of
  // that backend.
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  // The map holds its own reference to the configuration, so ours can be dropped here.
  FcConfigDestroy(config);
  return map;
}

}  // namespace

namespace text {

std::mutex& textMutex() {
  static std::mutex mutex;
  return mutex;
}

// The caller must hold textMutex for as long as it uses the context, since the same object serves
// all threads. It is built on the first call and never freed.
PangoContext* sharedContextLocked() {
  static PangoContext* context = [] {
    static PangoFontMap* map = makeFontMap();
    PangoContext* made = pango_font_map_create_context(map);
    // At 72 dots per inch one point equals one unit.
    pango_cairo_context_set_resolution(made, 72);
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinting would round outlines and metrics to whole pixels; with it off, measurements scale
    // smoothly with the size.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(made, options);
    cairo_font_options_destroy(options);
    // Fractional glyph positions are kept, so text widths do not gather rounding errors.
    pango_context_set_round_glyph_positions(made, FALSE);
    return made;
  }();
  return context;
}

// The caller owns the result and frees it with pango_font_description_free.
PangoFontDescription* describeFont(const std::string& family, bool bold, double size) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, family.c_str());
  pango_font_description_set_weight(description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // Pango counts in units of 1/PANGO_SCALE (1024), so 13 points become 13312. An absolute size
  // does not depend on the context's resolution.
  pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  return description;
}

}  // namespace text

Font::Font(std::string fontName, std::string family, bool bold, double pointSize)
    : fontName_(std::move(fontName)),
      family_(std::move(family)),
      bold_(bold),
      pointSize_(pointSize),
      weight_(bold ? kFontWeightBold : kFontWeightRegular) {}

std::shared_ptr<Font> Font::systemFontOfSize(double size) {
  return fontWithName("DejaVuSans", size > 0 ? size : systemFontSize());
}

std::shared_ptr<Font> Font::boldSystemFontOfSize(double size) {
  return fontWithName("DejaVuSans-Bold", size > 0 ? size : systemFontSize());
}

// Overwriting the weight is harmless to other fonts because the factories return a new object per
// call. Weight 0.23 gives the regular face and still reports 0.23.
std::shared_ptr<Font> Font::systemFontOfSize(double size, double weight) {
  std::shared_ptr<Font> font =
      weight >= kFontWeightSemibold ? boldSystemFontOfSize(size) : systemFontOfSize(size);
  font->weight_ = weight;
  return font;
}

// The font reports the installed face's name, not the alias: asking for "Helvetica" gives one
// named "DejaVuSans". A size of 0 or less becomes 12 here, unlike the system font's 13.
std::shared_ptr<Font> Font::fontWithName(std::string_view name, double size) {
  const InstalledFont* font = installedFont(name);
  if (!font) return nullptr;
  if (size <= 0) size = 12;
  return std::make_shared<Font>(font->fontName, font->family, font->bold, size);
}

std::shared_ptr<Font> Font::fontWithFamily(std::string_view family, unsigned traits, int weight,
                                           double size) {
  // The font manager's weights against the -1…1 scale, as the platform
  // pairs them (ultra light, thin, light, regular, medium, semibold, bold,
  // heavy, black).
  static constexpr std::array<double, 16> kWeights = {
      -1, -0.9, -0.8, -0.6, -0.4, 0, 0.23, 0.26, 0.3, 0.4, 0.56, 0.59, 0.62, 0.62, 0.62, 0.62};
  // The range check must come before the cast to an unsigned index.
  if (weight < 0 || weight >= static_cast<int>(kWeights.size())) return nullptr;
  const double scaled = kWeights[static_cast<std::size_t>(weight)];
  const InstalledFont* regular = installedFont(family);
  if (!regular) return nullptr;
  // Weight 8 maps to 0.3, the semibold threshold, so "Menlo" at 8 or above is bold even without
  // the trait.
  const bool bold = (traits & kBoldFontMask) != 0 || scaled >= kFontWeightSemibold;
  std::shared_ptr<Font> font;
  if (bold && !regular->bold) {
    for (const InstalledFont& face : kInstalledFonts) {
      if (face.bold && std::string_view(face.family) == regular->family)
        font = std::make_shared<Font>(face.fontName, face.family, true, size > 0 ? size : 12);
    }
  }
  // Reached when no bold is wanted or the name already meant a bold face. The name comes from the
  // table, so the result is not null.
  if (!font) font = fontWithName(regular->fontName, size);
  font->weight_ = scaled;
  return font;
}

std::shared_ptr<Font> Font::menuFontOfSize(double size) {
  return systemFontOfSize(size > 0 ? size : 14);
}

double Font::systemFontSizeForControlSize(ControlSize size) {
  switch (size) {
    case ControlSize::Small:
      return 11;
    case ControlSize::Mini:
      return 9;
    default:
      return 13;
  }
}

namespace {

struct LineMetrics {
  double ascent, descent;
};

// Takes the text mutex itself, so it must not be called with that mutex held: std::mutex is not
// recursive. Pango's units are divided back into points.
LineMetrics metricsOf(const Font& font) {
  std::lock_guard<std::mutex> lock(text::textMutex());
  PangoFontDescription* description =
      text::describeFont(font.familyName(), font.isBold(), font.pointSize());
  PangoFontMetrics* metrics =
      pango_context_get_metrics(text::sharedContextLocked(), description, nullptr);
  LineMetrics result{pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE),
                     pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE)};
  pango_font_metrics_unref(metrics);
  pango_font_description_free(description);
  return result;
}

}  // namespace

double Font::ascender() const { return metricsOf(*this).ascent; }
// Pango gives the descent as a positive distance; it is negated to lie below the baseline.
double Font::descender() const { return -metricsOf(*this).descent; }
double Font::lineHeight() const {
  LineMetrics m = metricsOf(*this);
  return m.ascent + m.descent;
}

std::string Font::description() const { return format("%s %g pt", fontName_, pointSize_); }

const std::shared_ptr<const ParagraphStyle>& ParagraphStyle::defaultParagraphStyle() {
  static const std::shared_ptr<const ParagraphStyle> style = std::make_shared<ParagraphStyle>();
  return style;
}

}  // namespace platform
