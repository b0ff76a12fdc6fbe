// Colours in keyed archives, as the class "NSColor": the colour space under
// "NSColorSpace" (1 calibrated RGB, 2 device RGB, 3 calibrated white, 4
// device white; generic colours archive as calibrated) and the components as
// text under "NSRGB" or "NSWhite". Pattern colours are not archived.
#pragma once

#include <memory>

#include "platform/graphics/Color.h"
#include "platform/storage/Coding.h"

namespace platform {

// A colour that can be encoded: wrap a colour in one to archive it.
class ArchivableColor : public Color, public Coding {
 public:
  explicit ArchivableColor(const Color& color) : Color(color) {}
  static std::shared_ptr<ArchivableColor> make(const Color& color) {
    return std::make_shared<ArchivableColor>(color);
  }
  std::string archiveClassName() const override { return "NSColor"; }
  void encodeWithCoder(KeyedArchiver& coder) const override;
};

// Registers "NSColor" with the archive class registry (once; later calls do nothing).
void registerColorArchiving();

}  // namespace platform
