// The metrics tracker's exported names: distribution channel values, the
// user-defaults key of the opt-out, and the keys of the attribute
// dictionaries that name a metric's primary and secondary keys.
#pragma once

#include "QNKit/QNKitExport.h"

// Channel values; the channel goes with each papercut.
QN_KIT_EXPORT extern const char kQNMetricsChannelDefault[];      // "default"
QN_KIT_EXPORT extern const char kQNMetricsChannelBundle[];       // "bundle"
QN_KIT_EXPORT extern const char kQNMetricsChannelDemo[];         // "demo"
QN_KIT_EXPORT extern const char kQNMetricsChannelOnlineStore[];  // "online"
QN_KIT_EXPORT extern const char kQNMetricsChannelMacAppStore[];  // "mas"
QN_KIT_EXPORT extern const char kQNMetricsChannelRetail[];       // "retail"

// The opt-out (a boolean; absent means not opted out).
QN_KIT_EXPORT extern const char kQNMetricsPreferencesDisabledKey[];  // "QNMetricsDisabled"

// Attribute dictionaries: the primary or secondary text itself, or a rule
// expression that gives it.
QN_KIT_EXPORT extern const char kQNMetricsAttributePrimaryValueKey[];       // "primaryValue"
QN_KIT_EXPORT extern const char kQNMetricsAttributeSecondaryValueKey[];     // "secondaryValue"
QN_KIT_EXPORT extern const char kQNMetricsAttributePrimaryExpressionKey[];  // "primaryExpression"
QN_KIT_EXPORT extern const char
    kQNMetricsAttributeSecondaryExpressionKey[];  // "secondaryExpression"
