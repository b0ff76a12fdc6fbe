// Colour tools: grey selection and toolbar colours, colours from a packed
// 0xRRGGBB number in three colour-space flavours, and the Core Graphics form
// of a colour.
#pragma once

#include <cstdint>
#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Color.h"

namespace QNColorTools {

QN_KIT_EXPORT std::shared_ptr<platform::Color> lightSelectionColor();          // grey 0.86
QN_KIT_EXPORT std::shared_ptr<platform::Color> darkSelectionColor();           // grey 0.7
QN_KIT_EXPORT std::shared_ptr<platform::Color> lightToolbarBackgroundColor();  // grey 0.95

// Red from bits 16-23, green 8-15, blue 0-7; bits 24-31 are ignored.
QN_KIT_EXPORT std::shared_ptr<platform::Color> colorWithCalibratedRGBHex(std::uint32_t rgb,
                                                                         double alpha);
QN_KIT_EXPORT std::shared_ptr<platform::Color> colorWithDeviceRGBHex(std::uint32_t rgb,
                                                                     double alpha);
QN_KIT_EXPORT std::shared_ptr<platform::Color> colorWithRGBHex(std::uint32_t rgb, double alpha);

// An equal colour in its own space; null for a pattern colour.
QN_KIT_EXPORT std::shared_ptr<platform::Color> QNCGColor(const platform::Color& color);

}  // namespace QNColorTools
