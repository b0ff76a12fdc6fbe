// Path tools: conversion between paths and the Core Graphics path form
// (here both are platform::BezierPath; the Core Graphics form carries no
// stroke settings), loading a path with its stroke settings into a context,
// the outline of a stroke, a rect rounded on chosen corners, and an inner
// shadow.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Shadow.h"

namespace QNBezierPathTools {

// A new path with the same elements; null for a null path.
QN_KIT_EXPORT std::shared_ptr<platform::BezierPath> bezierPathFromCGPath(
    const platform::BezierPath* cgPath);
// The path's elements alone; null when it has none.
QN_KIT_EXPORT std::shared_ptr<platform::BezierPath> createCGPath(const platform::BezierPath& path);
QN_KIT_EXPORT std::shared_ptr<platform::BezierPath> CGPath(const platform::BezierPath& path);
// Loads the path (appended to the context's path, or replacing it) and its
// line cap, join, miter limit, width and dash into the context.
QN_KIT_EXPORT void setCGPathInContext(const platform::BezierPath& path,
                                      platform::GraphicsContext* context, bool appendToCurrentPath);
// The outline of the path stroked with its own settings; null when empty.
QN_KIT_EXPORT std::shared_ptr<platform::BezierPath> strokedPath(const platform::BezierPath& path);
// A closed rect path from the middle of its top edge, rounded on the chosen
// corners (top is the larger y).
QN_KIT_EXPORT std::shared_ptr<platform::BezierPath> bezierPathWithRoundedRect(
    const platform::Rect& rect, double radius, bool topLeft, bool topRight, bool bottomLeft,
    bool bottomRight);
// Draws the shadow inside the path only.
QN_KIT_EXPORT void drawInnerShadow(const platform::BezierPath& path,
                                   const platform::Shadow& shadow);

}  // namespace QNBezierPathTools
