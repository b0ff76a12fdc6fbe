// Folds one hash into another, for hashing a key of several fields.
#pragma once

#include <cstddef>

namespace platform {

inline void hashCombine(std::size_t& seed, std::size_t hash) {
  seed ^= hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace platform
