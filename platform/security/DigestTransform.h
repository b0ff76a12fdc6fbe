// The digest transform: data in, the raw digest of it out.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/security/Transform.h"

namespace platform {

class DigestTransform : public Transform {
 public:
  // The length is in bits; 0 asks for the type's own length (128 for MD5,
  // 160 for SHA-1, the only ones they have). Null (and an error) for an
  // unknown type or another length.
  static std::shared_ptr<DigestTransform> create(std::string_view type, int length, Error* error);

  // The digest as data.
  Value execute(Error* error) override;

 private:
  explicit DigestTransform(std::string type) : type_(std::move(type)) {}
  std::string type_;
};

}  // namespace platform
