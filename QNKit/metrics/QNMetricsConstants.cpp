/*
 * Gives the metrics tracker's exported names their text; the tracker uses the default channel when
 * its own is empty, and looks up primary and secondary texts in attribute dictionaries under the
 * last four keys.
 */
#include "QNKit/metrics/QNMetricsConstants.h"

const char kQNMetricsChannelDefault[] = "default";
const char kQNMetricsChannelBundle[] = "bundle";
const char kQNMetricsChannelDemo[] = "demo";
const char kQNMetricsChannelOnlineStore[] = "online";
const char kQNMetricsChannelMacAppStore[] = "mas";
const char kQNMetricsChannelRetail[] = "retail";

const char kQNMetricsPreferencesDisabledKey[] = "QNMetricsDisabled";

const char kQNMetricsAttributePrimaryValueKey[] = "primaryValue";
const char kQNMetricsAttributeSecondaryValueKey[] = "secondaryValue";
const char kQNMetricsAttributePrimaryExpressionKey[] = "primaryExpression";
const char kQNMetricsAttributeSecondaryExpressionKey[] = "secondaryExpression";
