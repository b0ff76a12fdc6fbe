// The outline of a stroked path, which cairo cannot give: the stroke is built
// as a union of positively wound pieces (one quad per flattened segment, a
// wedge or disc per join, a cap per open end), so filling the result with
// the non-zero rule paints exactly the stroke.
#pragma once

#include <memory>

namespace platform {

class BezierPath;

std::shared_ptr<BezierPath> strokeOutline(const BezierPath& path);

}  // namespace platform
