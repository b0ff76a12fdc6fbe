// Prepares the updater page for a browser to render (scripts/gallery.sh):
// copies the page into a folder with a fixed catalog snapshot, made of item
// records as the updater window writes them, and a stand-in for the bridge
// that answers from it. Icons come from the icon scheme's renderer.
//
//   updater_page_gallery PAGE_FOLDER OUTPUT_FOLDER
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogInterfaceController.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogURLProtocol.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/runtime/Platform.h"

namespace fs = std::filesystem;
using platform::Value;

namespace {

// Builds a static preview of the page. The items become records, the records become JSON, and that
// JSON is embedded as a literal in gallery-bridge.js, so the rendered page needs no running
// updater. main copies the page first, then adds the bridge and icon beside it, and last writes
// gallery.html, a copy of index.html with one more script tag. Item dates count back from this
// fixed value instead of the clock, so they are the same on each run.
constexpr double kDate = 800000000;

std::shared_ptr<QNCatalogItem> makeItem(const std::string& type, const std::string& category,
                                        const std::string& identifier, const std::string& name,
                                        const std::string& version, std::int64_t size,
                                        const std::string& description, double daysAgo) {
  auto item = QNCatalogItem::item();
  item->setType(type);
  item->setCategory(category);
  item->setIdentifier(identifier);
  item->setName(name);
  item->setVersion(version);
  // 86400 is the seconds in a day: daysAgo 3 gives 800000000 - 259200 = 799740800.
  item->setDate(platform::Date{kDate - daysAgo * 86400});
  // A size of 0 or an empty description leaves the field unset, as for the message item, which
  // passes size 0.
  if (size > 0) item->setSize(size);
  if (!description.empty()) item->setItemDescription(description);
  item->setStatus(kQNCatalogItemStatusAvailable);
  return item;
}

std::string snapshotJSON() {
  const std::shared_ptr<QNCatalogItem> items[] = {
      makeItem("item", "updates", "com.quenlark.tarnwell", "Tarnwell", "2.4.1", 18400000,
               "Switching Spaces with the wheel is smoother, and the Navigator remembers "
               "its place on each display.",
               1),
      makeItem("item", "updates", "com.quenlark.quillon", "Quillon script service", "1.2", 2400000,
               "", 3),
      makeItem("message", "majorUpdates", "news.2026.05", "Tarnwell 2.4 is here", "1", 0,
               "A new Gesture Puck, better multi-display support and a guided tour.", 2),
      makeItem("item", "extras", "com.quenlark.themes", "Extra puck themes", "1.0", 5300000,
               "Four more looks for the Gesture Puck.", 20),
  };
  // Goes by position: index 1 is the Quillon entry, so reordering the array moves the downloading
  // state to another item.
  items[1]->setStatus(kQNCatalogItemStatusDownloading);
  platform::Array records;
  for (const auto& item : items) {
    Value record = QNCatalogInterfaceController::itemRecord(*item);
    // The browser has no icon scheme: the icon is a file beside the page.
    record.set("imageURL", "gallery-icon.png");
    records.push_back(record);
  }
  // If serialising yields nothing, the empty array keeps the generated script valid and the page
  // gets an empty list.
  return QNCatalogInterfaceController::JSONify(Value(records)).value_or("[]");
}

// The bridge, answering from the snapshot.
std::string bridgeScript(const std::string& snapshot) {
  // The JSON goes in unquoted as a JavaScript expression; availableItems turns it back into a
  // string for the page. In manage, a command not named here returns false.
  return "var gallerySnapshot = " + snapshot +
         ";\n"
         "window.catalogAPI = {\n"
         "  availableItems: function () { return JSON.stringify(gallerySnapshot); },\n"
         "  localize: function (text) { return text; },\n"
         "  currentTask: function () { return 'idle'; },\n"
         "  currentRepositoryState: function () { return 'ready'; },\n"
         "  enableDownloadProgressUpdates: function () {},\n"
         "  runAction: function () {},\n"
         "  requestContentForItemField: function () { return false; },\n"
         "  manage: function (command) {\n"
         "    if (command === 'activeSection') return 'updates';\n"
         "    if (command === 'ignoreListCount') return 1;\n"
         "    return command === 'catalogServerConfigured';\n"
         "  }\n"
         "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: updater_page_gallery PAGE_FOLDER OUTPUT_FOLDER\n";
    return 2;
  }
  platform::initialize();
  const fs::path page = argv[1];
  const fs::path out = argv[2];
  fs::create_directories(out);
  // Overwriting lets a second run reuse the folder; without it the copy would throw on the first
  // file already there.
  fs::copy(page, out, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::ofstream(out / "gallery-bridge.js") << bridgeScript(snapshotJSON());
  const auto icon = QNCatalogURLProtocol::applicationIconPNG("com.quenlark.none");
  // Without an icon no file is written, though the records still name gallery-icon.png.
  if (icon) {
    std::ofstream(out / "gallery-icon.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(icon->data()),
               static_cast<std::streamsize>(icon->size()));
  }
  // The page with the bridge's stand-in loaded before the page's script.
  std::ifstream in(page / "index.html");
  // The extra parentheses stop this from being parsed as a function declaration. An unreadable
  // index.html gives an empty string, which ends in the error below.
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string anchor = "<script src=\"catalog.js\"></script>";
  // The tag must match character for character; an added attribute or different quotes would make
  // the search fail.
  const std::size_t at = html.find(anchor);
  if (at == std::string::npos) {
    std::cerr << "updater_page_gallery: the page loads no catalog.js\n";
    return 1;
  }
  // Inserting at the tag's own position puts the bridge ahead of it, so window.catalogAPI exists
  // when catalog.js runs.
  html.insert(at, "<script src=\"gallery-bridge.js\"></script>\n");
  std::ofstream(out / "gallery.html") << html;
  std::cout << (out / "gallery.html").string() << "\n";
  return 0;
}
