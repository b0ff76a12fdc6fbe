/*
 * Archives a small record under a chosen class name and decodes it again at once, so a test gets
 * what the unarchiver makes of that name and frame. A failure in either half yields null, without
 * error details.
 */
#include "platform/testing/ViewArchives.h"

#include <utility>

#include "platform/core/Value.h"
#include "platform/storage/Coding.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

namespace platform::testing {

namespace {

class ViewRecord : public Object, public Coding {
 public:
  ViewRecord(std::string className, std::string frame)
      : className_(std::move(className)), frame_(std::move(frame)) {}
  std::string archiveClassName() const override { return className_; }
  void encodeWithCoder(KeyedArchiver& coder) const override {
    // The frame is stored as the caller's text, unparsed, so malformed frames reach the decoder
    // too.
    coder.encodeObject(Value(frame_), "NSFrame");
  }

 private:
  std::string className_;
  std::string frame_;
};

}  // namespace

std::shared_ptr<Object> unarchivedViewRecord(const std::string& className,
                                             const std::string& frame) {
  const auto data =
      KeyedArchiver::archivedData(Value(std::make_shared<ViewRecord>(className, frame)), nullptr);
  if (!data) return nullptr;
  // The requested class is the only one on the allowed list.
  const auto decoded = KeyedUnarchiver::unarchivedObject(*data, {className}, nullptr);
  return decoded ? decoded->asObject() : nullptr;
}

}  // namespace platform::testing
