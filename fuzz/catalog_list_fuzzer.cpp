// Catalog lists from the catalog server: the signed outer list is refused
// without a certificate whatever its shape, and the inner list (what a valid
// signature lets through) is taken item by item, rules, recipes and all,
// without crashing, and leaves only items made from dictionaries.
#include <cstddef>
#include <cstdint>

#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "fuzz/FuzzCheck.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/storage/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::Data bytes(data, data + size);
  auto repository = QNCatalogRepository::initRemoteRepositoryWithURL(
      platform::URL::fromString("http://127.0.0.1:9/catalogs/fuzz.plist"), "fuzz.repository");
  // No certificate is set, so no outer list may be taken.
  FUZZ_CHECK(repository->updateFromRepositoryListData(bytes).has_value());
  FUZZ_CHECK(repository->items().empty());

  const std::optional<platform::Value> inner = platform::PropertyList::read(bytes, nullptr);
  if (!inner) return 0;
  repository->updateFromRepoDict(*inner);
  const platform::Value list = (*inner)["items"];
  std::size_t dictionaries = 0;
  if (list.isArray()) {
    for (const platform::Value& element : list.asArray()) dictionaries += element.isDictionary();
  }
  FUZZ_CHECK(repository->items().size() <= dictionaries);
  for (const auto& item : repository->items()) (void)item->description();
  return 0;
}
