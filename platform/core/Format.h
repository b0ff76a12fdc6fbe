// printf-style formatting with the system's "%@" conversion:
//
//   platform::format("%@ took %.2f s (%lu items)", name, seconds, count)
//
// Conversions: %@ (description of a Value, an Object, a std::string or C
// string; nil and null pointers give "(null)"), %d %i %u %o %x %X %D %U %O with
// the length modifiers hh h l ll q z t j L, %f %F %e %E %g %G %a %A, %s, %c,
// %C (a UTF-16 unit), %p and %%; flags - + space # 0, a width and a precision,
// either of which may be * (taken from the next argument), and positional
// arguments ("%2$@"). Integers are cut to the width their length modifier
// names, as the C conversion would read them ("%hhx" of -1 is "ff").
//
// Arguments are checked at compile time: only numbers, enums, pointers,
// strings, Values, Objects and shared pointers to them are accepted. A
// conversion without an argument, or an unknown one, is copied to the output
// as written; an argument of another type than the conversion asks for is
// converted (a number for %@ or %s prints as a number, a real for %d is
// truncated). %n writes nothing. Widths and precisions are capped at 65536.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

// One argument of a format. It may refer to the caller's object, so it is
// valid only during the call it is made for.
class FormatArg {
 public:
  struct Pointer {
    const void* address;
  };
  using Storage =
      std::variant<std::nullptr_t, std::int64_t, std::uint64_t, double, std::string_view,
                   const char*, const Value*, Value, const Object*, Pointer>;

  template <typename T>
  requires(!std::is_same_v<std::decay_t<T>, FormatArg>) FormatArg(const T& v) : storage_(make(v)) {}

  const Storage& storage() const { return storage_; }

 private:
  template <typename>
  static constexpr bool kUnsupported = false;
  template <typename>
  struct SharedPointee {
    using type = void;
  };
  template <typename U>
  struct SharedPointee<std::shared_ptr<U>> {
    using type = U;
  };

  template <typename T>
  static Storage make(const T& v) {
    using D = std::decay_t<const T&>;
    if constexpr (std::is_same_v<D, bool>) {
      return std::int64_t{v ? 1 : 0};
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
      return static_cast<std::int64_t>(v);
    } else if constexpr (std::is_integral_v<D> && std::is_same_v<D, char>) {
      return static_cast<std::int64_t>(static_cast<signed char>(v));
    } else if constexpr (std::is_integral_v<D>) {
      return static_cast<std::uint64_t>(v);
    } else if constexpr (std::is_enum_v<D>) {
      return make(static_cast<std::underlying_type_t<D>>(v));
    } else if constexpr (std::is_floating_point_v<D>) {
      return static_cast<double>(v);
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
      return nullptr;
    } else if constexpr (std::is_pointer_v<D>) {
      using P = std::remove_cv_t<std::remove_pointer_t<D>>;
      const D p = v;
      if constexpr (std::is_same_v<P, char>) {
        return static_cast<const char*>(p);
      } else if constexpr (std::is_base_of_v<Object, P>) {
        return static_cast<const Object*>(p);
      } else if constexpr (std::is_same_v<P, Value>) {
        return static_cast<const Value*>(p);
      } else {
        return Pointer{reinterpret_cast<const void*>(p)};
      }
    } else if constexpr (std::is_same_v<D, Value>) {
      return &v;
    } else if constexpr (std::is_base_of_v<Object, D>) {
      return static_cast<const Object*>(&v);
    } else if constexpr (!std::is_void_v<typename SharedPointee<D>::type>) {
      using P = typename SharedPointee<D>::type;
      if constexpr (std::is_base_of_v<Object, P>) {
        return static_cast<const Object*>(v.get());
      } else {
        return Pointer{static_cast<const void*>(v.get())};
      }
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
      return std::string_view(v);
    } else if constexpr (std::is_constructible_v<Value, const D&>) {
      return Value(v);
    } else {
      static_assert(kUnsupported<D>, "unsupported format argument type");
    }
  }

  Storage storage_;
};

// A format string; a null C string is an empty format.
struct FormatString {
  FormatString(const char* s) : text(s ? std::string_view(s) : std::string_view()) {}
  FormatString(std::string_view s) : text(s) {}
  FormatString(const std::string& s) : text(s) {}
  std::string_view text;
};

std::string formatArguments(FormatString format, std::span<const FormatArg> args);

template <typename... Args>
std::string format(FormatString fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return formatArguments(fmt, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return formatArguments(fmt, list);
  }
}

}  // namespace platform
