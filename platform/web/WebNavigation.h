// What a page host asks its policy listener before a frame loads something
// in place: the URL, how the load came about, and in which frame.
#pragma once

#include <cstdint>

#include "platform/core/URL.h"

namespace platform {

// The platform's navigation type numbers.
enum class WebNavigationType : std::int32_t {
  kLinkClicked = 0,
  kFormSubmitted = 1,
  kBackForward = 2,
  kReload = 3,
  kFormResubmitted = 4,
  // Loads the host or the page's script starts: the first load, a script
  // setting the location, a frame of the page.
  kOther = 5,
};

struct WebNavigationAction {
  URL url;
  WebNavigationType type = WebNavigationType::kOther;
  bool mainFrame = true;
};

enum class WebPolicyDecision { kUse, kIgnore };

// Tags of the default context-menu items.
enum WebMenuItemTag : std::int32_t {
  kWebMenuItemTagOpenLinkInNewWindow = 1,
  kWebMenuItemTagDownloadLinkToDisk = 2,
  kWebMenuItemTagCopyLinkToClipboard = 3,
  kWebMenuItemTagOpenImageInNewWindow = 4,
  kWebMenuItemTagDownloadImageToDisk = 5,
  kWebMenuItemTagCopyImageToClipboard = 6,
  kWebMenuItemTagOpenFrameInNewWindow = 7,
  kWebMenuItemTagCopy = 8,
  kWebMenuItemTagGoBack = 9,
  kWebMenuItemTagGoForward = 10,
  kWebMenuItemTagStop = 11,
  kWebMenuItemTagReload = 12,
};

}  // namespace platform
