/*
 * Writes a program's syntax tree as compact bytes and rebuilds it from them. Writer and Reader
 * walk handlers, blocks, statements and expressions in the same field order, so a change to one
 * needs the matching change in the other. Reader notes any problem in its ok flag, which is never
 * set back and ends its loops. decodeProgram hands out a program only when that flag still holds
 * and all bytes were used.
 */
#include "platform/script/ScriptCodec.h"

#include <bit>
#include <cstring>

namespace platform::scriptsyntax {
namespace {

constexpr std::uint8_t kSignature[4] = {'T', 'W', 'S', 'C'};
constexpr std::uint8_t kVersion = 1;

class Writer {
 public:
  Data bytes;

  void u8(std::uint8_t v) { bytes.push_back(v); }
  // Seven bits go into each byte, lowest first, with the high bit set on all but the last. 300
  // becomes 0xAC 0x02: its low seven bits are 0x2C, plus the high bit, and 300 >> 7 is 2.
  void varuint(std::uint64_t v) {
    while (v >= 0x80) {
      bytes.push_back(std::uint8_t(v | 0x80));
      v >>= 7;
    }
    bytes.push_back(std::uint8_t(v));
  }
  // Zigzag form keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3. For a negative
  // value v >> 31 is all ones and flips the shifted bits.
  void int32(std::int32_t v) { varuint((std::uint32_t(v) << 1) ^ std::uint32_t(v >> 31)); }
  void real(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // Lowest byte first whatever the machine's own order, so the bytes mean the same everywhere.
    for (int i = 0; i < 8; ++i) u8(std::uint8_t(bits >> (8 * i)));
  }
  void string(const std::string& s) {
    varuint(s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void range(ScriptSourceRange r) {
    varuint(r.location);
    varuint(r.length);
  }

  // Writes all fields whatever the kind, so that the reader can take them in one fixed order.
  void expr(const Expr& e) {
    u8(std::uint8_t(e.kind));
    range(e.range);
    string(e.text);
    int32(e.integer);
    real(e.real);
    u8(e.boolean ? 1 : 0);
    varuint(e.labels.size());
    for (const auto& label : e.labels) string(label);
    varuint(e.children.size());
    for (const auto& child : e.children) expr(child);
  }
  void block(const std::vector<Stmt>& stmts) {
    varuint(stmts.size());
    for (const auto& s : stmts) stmt(s);
  }
  void stmt(const Stmt& s) {
    u8(std::uint8_t(s.kind));
    range(s.range);
    string(s.name);
    u8(std::uint8_t(s.command));
    // Bit 0 stands for a message and bit 1 for a number; a statement with both stores 3.
    u8(std::uint8_t((s.hasMessage ? 1 : 0) | (s.hasNumber ? 2 : 0)));
    varuint(s.exprs.size());
    for (const auto& e : s.exprs) expr(e);
    block(s.body);
  }
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok = true;
  bool atEnd() const { return pos_ == bytes_.size(); }

  std::uint8_t u8() {
    // Past the end this gives 0 and clears ok, so a caller may read several bytes and check once
    // afterwards.
    if (pos_ >= bytes_.size()) return fail(), 0;
    return bytes_[pos_++];
  }
  std::uint64_t varuint() {
    std::uint64_t v = 0;
    // The shifts run from 0 to 63, so a number takes at most ten bytes; a tenth with its high bit
    // set fails.
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t b = u8();
      if (!ok) return 0;
      v |= std::uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    return fail(), 0;
  }
  std::uint32_t uint32() {
    const auto v = varuint();
    if (v > UINT32_MAX) fail();
    return std::uint32_t(v);
  }
  std::int32_t int32() {
    const std::uint32_t z = uint32();
    // Undoes the zigzag: the right-hand term is all ones for an odd z and 0 for an even one. For z
    // = 3 that is 1 with all bits flipped, which is -2.
    return std::int32_t((z >> 1) ^ (~(z & 1) + 1));
  }
  double real() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t(u8()) << (8 * i);
    return std::bit_cast<double>(bits);
  }
  // A count of things that each take at least one more byte.
  std::size_t count() {
    const auto n = varuint();
    // With 5 bytes left a count of 6 fails here, before a loop or a copy can use it.
    if (n > bytes_.size() - pos_) return fail(), 0;
    return std::size_t(n);
  }
  std::string string() {
    const std::size_t n = count();
    if (!ok) return {};
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  ScriptSourceRange range() {
    ScriptSourceRange r;
    r.location = uint32();
    r.length = uint32();
    return r;
  }

  void expr(Expr& e, int depth) {
    // Bounds the recursion on damaged bytes, which could otherwise exhaust the stack.
    if (depth > kMaxNestingDepth * 2) return fail();
    const std::uint8_t kind = u8();
    if (kind > kLastExprKind) return fail();
    e.kind = ExprKind(kind);
    e.range = range();
    e.text = string();
    e.integer = int32();
    e.real = real();
    const std::uint8_t boolean = u8();
    if (boolean > 1) return fail();
    e.boolean = boolean == 1;
    // Items are added as they are read, so a damaged count cannot reserve
    // more than the bytes can fill.
    for (std::size_t n = count(); ok && n > 0; --n) {
      e.labels.push_back(string());
    }
    for (std::size_t n = count(); ok && n > 0; --n) {
      expr(e.children.emplace_back(), depth + 1);
    }
    // The interpreter indexes children and labels without checking how many there are, so an
    // expression that does not fit its kind must not get through.
    if (ok && !wellFormed(e)) fail();
  }

  void block(std::vector<Stmt>& stmts, int depth) {
    if (depth > kMaxNestingDepth) return fail();
    for (std::size_t n = count(); ok && n > 0; --n) {
      stmt(stmts.emplace_back(), depth);
    }
  }

  void stmt(Stmt& s, int depth) {
    const std::uint8_t kind = u8();
    if (kind > kLastStmtKind) return fail();
    s.kind = StmtKind(kind);
    s.range = range();
    s.name = string();
    const std::uint8_t command = u8();
    if (command > std::uint8_t(ApplicationScriptingCommand::RevealAnchor)) return fail();
    s.command = ApplicationScriptingCommand(command);
    const std::uint8_t flags = u8();
    if (flags > 3) return fail();
    s.hasMessage = flags & 1;
    s.hasNumber = flags & 2;
    for (std::size_t n = count(); ok && n > 0; --n) {
      expr(s.exprs.emplace_back(), depth);
    }
    // Read for kinds without a body too, since the writer stores a block for each statement; the
    // check below then requires it to be empty.
    block(s.body, depth + 1);
    if (!ok) return;
    const bool hasBody =
        s.kind == StmtKind::Tell || s.kind == StmtKind::Ignoring || s.kind == StmtKind::Timeout;
    if (s.exprs.size() != expectedExprCount(s) || (!hasBody && !s.body.empty()) ||
        (s.kind == StmtKind::Set && s.name.empty())) {
      fail();
    }
  }

 private:
  static bool wellFormed(const Expr& e) {
    const bool leaf = e.children.empty() && e.labels.empty();
    switch (e.kind) {
      case ExprKind::Text:
      case ExprKind::Integer:
      case ExprKind::Real:
      case ExprKind::Boolean:
        return leaf;
      case ExprKind::Variable:
        return leaf && !e.text.empty();
      case ExprKind::Call:
        return e.labels.empty() && !e.text.empty();
      case ExprKind::List:
        return e.labels.empty();
      case ExprKind::Record:
        return e.labels.size() == e.children.size();
      case ExprKind::Concat:
        return e.labels.empty() && e.children.size() >= 2;
      case ExprKind::Negate:
        return e.labels.empty() && e.children.size() == 1;
    }
    return false;
  }

  // Does not stop the reading by itself; loops and callers must look at ok.
  void fail() { ok = false; }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

Data encodeProgram(const Program& program) {
  Writer w;
  w.bytes.assign(std::begin(kSignature), std::end(kSignature));
  w.u8(kVersion);
  w.varuint(program.handlers.size());
  for (const auto& handler : program.handlers) {
    w.string(handler.name);
    w.range(handler.range);
    w.varuint(handler.parameters.size());
    for (const auto& p : handler.parameters) w.string(p);
    w.block(handler.body);
  }
  w.block(program.run);
  // The bytes are a member of w, which a plain return would copy.
  return std::move(w.bytes);
}

bool hasCompiledSignature(std::span<const std::uint8_t> bytes) {
  // The size is compared first, so memcmp does not read past a short input.
  return bytes.size() >= sizeof kSignature &&
         std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<Program> decodeProgram(std::span<const std::uint8_t> bytes) {
  if (!hasCompiledSignature(bytes)) return std::nullopt;
  Reader r(bytes.subspan(sizeof kSignature));
  if (r.u8() != kVersion) return std::nullopt;
  Program program;
  for (std::size_t n = r.count(); r.ok && n > 0; --n) {
    Handler& handler = program.handlers.emplace_back();
    handler.name = r.string();
    handler.range = r.range();
    for (std::size_t p = r.count(); r.ok && p > 0; --p) {
      handler.parameters.push_back(r.string());
    }
    r.block(handler.body, 1);
    if (handler.name.empty()) return std::nullopt;
  }
  r.block(program.run, 0);
  // Bytes left over after the tree count as damage just as missing ones do.
  if (!r.ok || !r.atEnd()) return std::nullopt;
  return program;
}

}  // namespace platform::scriptsyntax
