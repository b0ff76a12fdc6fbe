/*
 * Turns script source into a Program in two passes. Lexer cuts the bytes into tokens, dropping
 * blanks and comments, and Parser walks those tokens by recursive descent. Both passes report an
 * error by throwing a SyntaxError with byte offsets. parseScript catches it and converts the
 * offsets with the UTF-16 table that Parser builds from the source. A depth count handed down
 * through the parse methods bounds how far they recurse.
 */
#include "platform/script/ScriptParser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "platform/core/AsciiCase.h"

namespace platform::scriptsyntax {
namespace {

// Words that cannot name variables, handlers, parameters or labels.
const std::set<std::string, std::less<>>& reservedWords() {
  // Entries are lower case because lookups use the lower-cased Token::text. Words such as
  // "current", "pane", "id" and "anchor" are matched by position only, so scripts can still use
  // them as names.
  static const std::set<std::string, std::less<>> words = {
      "on",     "end",         "set",      "to",       "return",  "error",   "number",
      "tell",   "application", "ignoring", "with",     "timeout", "of",      "seconds",
      "second", "true",        "false",    "activate", "quit",    "restart", "reveal"};
  return words;
}

// Newline is a token of its own because line ends separate statements.
enum class TokenKind { Word, String, Number, Symbol, Newline, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;      // words lower-cased; string contents; the symbol
  std::string spelling;  // words as written
  // Tells whether `integer` holds the value. `real` is filled for whole numbers too.
  bool isInteger = false;
  std::int32_t integer = 0;
  double real = 0;
  std::size_t begin = 0, end = 0;  // bytes
};

// Thrown inside this file only; parseScript turns it into a CompileFailure.
struct SyntaxError {
  std::int32_t number;
  std::string message;
  // A half-open byte range in the source, not UTF-16 units; Parser::range converts it.
  std::size_t begin, end;
};

// Names a token for the "but found" half of a message. A reserved word is shown in lower case,
// while another word is called an identifier and keeps the script's spelling.
std::string describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::Word:
      return reservedWords().count(t.text) ? "\"" + t.text + "\""
                                           : "identifier \"" + t.spelling + "\"";
    case TokenKind::String:
      return "string";
    case TokenKind::Number:
      return "number";
    case TokenKind::Symbol:
      return "\"" + t.text + "\"";
    case TokenKind::Newline:
      return "end of line";
    case TokenKind::End:
      return "end of script";
  }
  return {};
}

// Reads the source once from front to back. `i_` is the next unread byte, and each lex method
// leaves it just past what it consumed.
class Lexer {
 public:
  explicit Lexer(std::string_view source) : s_(source) {}

  std::vector<Token> run() {
    std::vector<Token> tokens;
    while (true) {
      skipBlanksAndComments();
      Token t;
      // Taken after the skip, so token ranges leave out the blanks and comments before them.
      t.begin = i_;
      if (i_ >= s_.size()) {
        t.kind = TokenKind::End;
        t.end = i_;
        // The list therefore ends with an End token and is never empty, which Parser::peek and
        // Parser::next rely on.
        tokens.push_back(t);
        return tokens;
      }
      const char c = s_[i_];
      if (c == '\n' || c == '\r') {
        // A CR LF pair makes one Newline token, not two.
        i_ += (c == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') ? 2 : 1;
        t.kind = TokenKind::Newline;
      } else if (c == '"') {
        lexString(t);
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        lexNumber(t);
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        while (i_ < s_.size() &&
               (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_'))
          ++i_;
        t.kind = TokenKind::Word;
        t.spelling = std::string(s_.substr(t.begin, i_ - t.begin));
        // Parsing compares this lower-cased form, which makes keywords, variables, handlers and
        // parameters case-insensitive.
        t.text = asciiLowercase(t.spelling);
      } else if (std::string_view("(){},:&-").find(c) != std::string_view::npos) {
        ++i_;
        t.kind = TokenKind::Symbol;
        t.text = std::string(1, c);
      } else {
        // Includes the UTF-8 continuation bytes, so the error covers the whole character. For the
        // two bytes C3 A9, `end` becomes `i_` + 2.
        std::size_t end = i_ + 1;
        while (end < s_.size() && (static_cast<unsigned char>(s_[end]) & 0xC0) == 0x80) ++end;
        throw SyntaxError{kScriptSyntaxError, "Expected expression but found unknown token.", i_,
                          end};
      }
      t.end = i_;
      tokens.push_back(std::move(t));
    }
  }

 private:
  // A line comment stops before its line break, so the Newline token still ends the statement.
  // Since "--" is tested here before "-" can become a symbol, `--1` is a comment, whereas `- -1`
  // negates twice.
  void skipBlanksAndComments() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t') {
        ++i_;
      } else if (s_.substr(i_, 2) == "--") {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
      } else if (s_.substr(i_, 2) == "(*") {
        // Line breaks inside a block comment yield no Newline tokens, so a statement can continue
        // on the far side of one.
        skipBlockComment();
      } else {
        return;
      }
    }
  }

  // Block comments nest.
  void skipBlockComment() {
    const std::size_t start = i_;
    // The caller has seen the opening "(*" but not consumed it, so the loop counts it first. In
    // `(* a (* b *) c *)` the depth goes 1, 2, 1, 0.
    int depth = 0;
    while (i_ < s_.size()) {
      if (s_.substr(i_, 2) == "(*") {
        ++depth;
        i_ += 2;
      } else if (s_.substr(i_, 2) == "*)") {
        i_ += 2;
        if (--depth == 0) return;
      } else {
        ++i_;
      }
    }
    throw SyntaxError{kScriptSyntaxError, "Expected \"*)\" but found end of script.", start,
                      start + 2};
  }

  void lexString(Token& t) {
    t.kind = TokenKind::String;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      // A backslash that is the last byte of the source is taken as plain text; the loop then ends
      // and the missing quote is reported. Line breaks inside the quotes also become part of the
      // string.
      if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
        const char e = s_[i_ + 1];
        switch (e) {
          case 'n':
            t.text += '\n';
            break;
          case 'r':
            t.text += '\r';
            break;
          case 't':
            t.text += '\t';
            break;
          case '"':
          case '\\':
            t.text += e;
            break;
          default:
            throw SyntaxError{
                kScriptSyntaxError,
                "Expected \"\\\"\", \"\\\\\", \"\\n\", \"\\r\" or \"\\t\" after \"\\\".", i_,
                i_ + 2};
        }
        i_ += 2;
      } else {
        t.text += s_[i_++];
      }
    }
    if (i_ >= s_.size()) {
      // Marks only the opening quote, since the end of the script says little about where the
      // string went wrong.
      throw SyntaxError{kScriptSyntaxError, "Expected \"\"\" but found end of script.", t.begin,
                        t.begin + 1};
    }
    ++i_;
  }

  void lexNumber(Token& t) {
    t.kind = TokenKind::Number;
    bool whole = true;
    auto digits = [&] {
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    };
    digits();
    // The point belongs to the number only when a digit follows it.
    if (i_ + 1 < s_.size() && s_[i_] == '.' &&
        std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))) {
      whole = false;
      ++i_;
      digits();
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      // Looks ahead with `j` so that nothing is consumed unless a digit completes the exponent:
      // `2e` gives the number 2 and then the word "e". With an exponent the token is real, so
      // `1e3` is not an integer.
      std::size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      if (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) {
        whole = false;
        i_ = j;
        digits();
      }
    }
    const std::string_view text = s_.substr(t.begin, i_ - t.begin);
    std::from_chars(text.data(), text.data() + text.size(), t.real);
    if (!std::isfinite(t.real)) {
      throw SyntaxError{kScriptSyntaxError, "The number is too large.", t.begin, i_};
    }
    // 2147483647 is still an integer, but 2147483648 stays real. The minus sign is a separate
    // token, so -2147483648 is the negation of a real.
    if (whole && t.real <= std::numeric_limits<std::int32_t>::max()) {
      t.isInteger = true;
      t.integer = std::int32_t(t.real);
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Each parse method starts at its first token and stops just after its last. Statements leave
// their line end to the caller, which lets `tell ... to` wrap one.
class Parser {
 public:
  Parser(std::string_view source, std::vector<Token> tokens) : tokens_(std::move(tokens)) {
    // UTF-16 offset of every byte, for error and node ranges.
    utf16_.resize(source.size() + 1);
    std::uint32_t units = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
      utf16_[i] = units;
      const auto byte = static_cast<unsigned char>(source[i]);
      // Only the lead byte of a character advances the count, by two when the character has four
      // bytes and needs a surrogate pair. For "a", a two-byte character, a four-byte one and "b",
      // the lead bytes 0, 1, 3 and 7 map to 0, 1, 2 and 4, and the end, 8, maps to 5.
      if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    utf16_[source.size()] = units;
  }

  // Sorts top-level items into handlers and run statements, which may be interleaved; each list
  // keeps source order.
  Program parseProgram() {
    Program program;
    std::size_t runHandlerBegin = 0;
    bool explicitRun = false;
    while (true) {
      skipNewlines();
      if (peek().kind == TokenKind::End) break;
      if (isWord("on")) {
        const std::size_t begin = peek().begin;
        Handler handler = parseHandler();
        expectLineEnd();
        // Names are already lower-cased, so `on Foo` and `on foo` clash. Checking after the body
        // is parsed lets the error range span the whole second handler.
        for (const auto& other : program.handlers) {
          if (other.name == handler.name) {
            throw SyntaxError{kScriptDuplicateHandlerError,
                              "The " + handler.name + " handler is specified more than once.",
                              begin, lastEnd_};
          }
        }
        if (handler.name == "run") {
          explicitRun = true;
          runHandlerBegin = begin;
        }
        program.handlers.push_back(std::move(handler));
        continue;
      }
      // Without this check a stray "end" would reach parsePrimary and be reported as a missing
      // expression.
      if (isWord("end")) {
        throw unexpected("end of script");
      }
      program.run.push_back(parseStatement(0));
      expectLineEnd();
    }
    // Top-level statements are themselves the run handler, so they can't be combined with `on
    // run`. The test waits until the end because such statements may come after the handler. The
    // error marks just the word "on".
    if (explicitRun && !program.run.empty()) {
      throw SyntaxError{kScriptDuplicateHandlerError,
                        "The run handler is specified more than once.", runHandlerBegin,
                        runHandlerBegin + 2};
    }
    return program;
  }

  // Gives a start and a length, not a start and an end. Both arguments are byte offsets no greater
  // than the source size.
  ScriptSourceRange range(std::size_t begin, std::size_t end) const {
    return {utf16_[begin], utf16_[end] - utf16_[begin]};
  }

 private:
  const Token& peek(std::size_t ahead = 0) const {
    // Looking past the last token yields End, so lookahead needs no bounds checks by callers.
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  // Consumes a token and records its end in `lastEnd_`, from which node ranges are closed. End is
  // returned but never passed, so repeated calls stay on it. The reference stays valid because
  // `tokens_` doesn't change during parsing.
  const Token& next() {
    const Token& t = tokens_[pos_];
    lastEnd_ = t.end;
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool isWord(std::string_view word, std::size_t ahead = 0) const {
    return peek(ahead).kind == TokenKind::Word && peek(ahead).text == word;
  }
  bool isSymbol(char c) const { return peek().kind == TokenKind::Symbol && peek().text[0] == c; }
  bool atLineEnd() const {
    return peek().kind == TokenKind::Newline || peek().kind == TokenKind::End;
  }

  // Builds the error without throwing it; callers write `throw unexpected(...)`. The range is that
  // of the next unconsumed token.
  SyntaxError unexpected(const std::string& expected) const {
    return SyntaxError{kScriptSyntaxError,
                       "Expected " + expected + " but found " + describe(peek()) + ".",
                       peek().begin, peek().end};
  }
  void expectWord(std::string_view word) {
    if (!isWord(word)) throw unexpected("\"" + std::string(word) + "\"");
    next();
  }
  void expectSymbol(char c) {
    if (!isSymbol(c)) throw unexpected(std::string("\"") + c + "\"");
    next();
  }
  void expectLineEnd() {
    if (peek().kind == TokenKind::Newline) {
      // At the end of the script nothing is consumed, so the last line needs no line break.
      next();
    } else if (peek().kind != TokenKind::End) {
      throw unexpected("end of line");
    }
  }
  void skipNewlines() {
    while (peek().kind == TokenKind::Newline) next();
  }
  std::string expectName(const std::string& what) {
    if (peek().kind != TokenKind::Word || reservedWords().count(peek().text))
      throw unexpected(what);
    // Returns the lower-cased form, so a name matches however it is capitalized elsewhere.
    return next().text;
  }
  void checkDepth(int depth) const {
    if (depth > kMaxNestingDepth) {
      throw SyntaxError{kScriptSyntaxError, "The script is nested too deeply.", peek().begin,
                        peek().end};
    }
  }

  Handler parseHandler() {
    // The caller has checked that this is "on". The parameter list is optional: `on f` and `on
    // f()` both give no parameters.
    const std::size_t begin = next().begin;  // "on"
    Handler handler;
    handler.name = expectName("handler name");
    if (isSymbol('(')) {
      next();
      if (!isSymbol(')')) {
        while (true) {
          const std::size_t paramBegin = peek().begin;
          std::string param = expectName("parameter name");
          // Compared in lower case, so `on f(A, a)` is rejected.
          if (std::find(handler.parameters.begin(), handler.parameters.end(), param) !=
              handler.parameters.end()) {
            throw SyntaxError{kScriptDuplicateParameterError,
                              "The " + param + " parameter is specified more than once.",
                              paramBegin, lastEnd_};
          }
          handler.parameters.push_back(std::move(param));
          if (!isSymbol(',')) break;
          next();
        }
      }
      expectSymbol(')');
    }
    // Set before the body is parsed, because `lastEnd_` moves on with it; the range covers only
    // the handler's first line.
    handler.range = range(begin, lastEnd_);
    expectLineEnd();
    parseBlock(handler.body, handler.name, 1);
    return handler;
  }

  // Statements up to "end" [closer]; the caller takes the line end after it.
  void parseBlock(std::vector<Stmt>& body, const std::string& closer, int depth) {
    checkDepth(depth);
    while (true) {
      skipNewlines();
      // Checked before parsing a statement so that an unclosed block is reported as a missing
      // "end".
      if (peek().kind == TokenKind::End) throw unexpected("\"end\"");
      if (isWord("end")) {
        next();
        // A bare "end" closes any block. If a word follows, it must be the closer: the handler's
        // own name, or "tell", "ignoring" or "timeout".
        if (!atLineEnd()) {
          if (!isWord(closer)) throw unexpected("\"end\" or \"end " + closer + "\"");
          next();
        }
        return;
      }
      body.push_back(parseStatement(depth));
      expectLineEnd();
    }
  }

  // Chooses the statement by its leading words and falls back to an expression. The operands go
  // into `exprs` in the order written.
  Stmt parseStatement(int depth) {
    Stmt stmt;
    const std::size_t begin = peek().begin;
    // Must come before the plain "set" branch, which would take "current" as a variable. Both
    // words are needed for a match, so `set current to 5` still assigns a variable.
    if (isWord("set") && isWord("current", 1) && isWord("pane", 2)) {
      next();
      next();
      next();
      expectWord("to");
      stmt.kind = StmtKind::Command;
      stmt.command = ApplicationScriptingCommand::SetCurrentPane;
      stmt.exprs.push_back(parsePane(depth));
    } else if (isWord("set")) {
      next();
      stmt.kind = StmtKind::Set;
      stmt.name = expectName("variable name");
      expectWord("to");
      stmt.exprs.push_back(parseExpr(depth));
    } else if (isWord("return")) {
      next();
      stmt.kind = StmtKind::Return;
      if (!atLineEnd()) stmt.exprs.push_back(parseExpr(depth));
    } else if (isWord("error")) {
      next();
      stmt.kind = StmtKind::Error;
      // The flags tell which operands are in `exprs`: `error "x" number 5` stores the message and
      // then the number, `error number 5` only the number, and a bare `error` nothing.
      if (!atLineEnd() && !isWord("number")) {
        stmt.hasMessage = true;
        stmt.exprs.push_back(parseExpr(depth));
      }
      if (isWord("number")) {
        next();
        stmt.hasNumber = true;
        stmt.exprs.push_back(parseExpr(depth));
      }
    } else if (isWord("tell")) {
      next();
      expectWord("application");
      stmt.kind = StmtKind::Tell;
      stmt.exprs.push_back(parseExpr(depth));
      if (isWord("to")) {
        next();
        // The one-line form has no "end" of its own. parseStatement doesn't check its depth on
        // entry, so the check is made here before recursing.
        checkDepth(depth + 1);
        stmt.body.push_back(parseStatement(depth + 1));
      } else {
        return finishBlock(std::move(stmt), "tell", begin, depth);
      }
    } else if (isWord("ignoring")) {
      next();
      expectWord("application");
      expectWord("responses");
      stmt.kind = StmtKind::Ignoring;
      return finishBlock(std::move(stmt), "ignoring", begin, depth);
    } else if (isWord("with")) {
      next();
      expectWord("timeout");
      expectWord("of");
      stmt.kind = StmtKind::Timeout;
      // The expression stops before "seconds" because that word is reserved and can't continue it.
      stmt.exprs.push_back(parseExpr(depth));
      if (!isWord("seconds") && !isWord("second")) throw unexpected("\"seconds\"");
      next();
      return finishBlock(std::move(stmt), "timeout", begin, depth);
    } else if (isWord("activate") || isWord("quit") || isWord("restart")) {
      stmt.kind = StmtKind::Command;
      const std::string word = next().text;
      stmt.command = word == "activate" ? ApplicationScriptingCommand::Activate
                     : word == "quit"   ? ApplicationScriptingCommand::Quit
                                        : ApplicationScriptingCommand::Restart;
    } else if (isWord("reveal")) {
      next();
      expectWord("anchor");
      stmt.kind = StmtKind::Command;
      stmt.command = ApplicationScriptingCommand::RevealAnchor;
      // The anchor is the first operand and the pane the second.
      stmt.exprs.push_back(parseExpr(depth));
      expectWord("of");
      stmt.exprs.push_back(parsePane(depth));
    } else if (isWord("on")) {
      throw SyntaxError{kScriptSyntaxError, "A handler can't go inside another handler or block.",
                        peek().begin, peek().end};
    } else {
      stmt.kind = StmtKind::Expression;
      stmt.exprs.push_back(parseExpr(depth));
    }
    stmt.range = range(begin, lastEnd_);
    return stmt;
  }

  // The rest of a block statement: its line end, its body and "end" [closer].
  Stmt finishBlock(Stmt stmt, const std::string& closer, std::size_t begin, int depth) {
    expectLineEnd();
    parseBlock(stmt.body, closer, depth + 1);
    stmt.range = range(begin, lastEnd_);
    return stmt;
  }

  Expr parsePane(int depth) {
    expectWord("pane");
    // "id" is dropped, so `pane id "x"` and `pane "x"` give the same tree. A variable named id
    // can't directly follow "pane", as it would be skipped here.
    if (isWord("id")) next();
    return parseExpr(depth);
  }

  Expr parseExpr(int depth) {
    checkDepth(depth);
    const std::size_t begin = peek().begin;
    Expr first = parseUnary(depth);
    if (!isSymbol('&')) return first;
    // A chain becomes one flat node: `a & b & c` has three children in source order, so a long
    // chain adds no nesting. A lone operand is returned without a wrapper.
    Expr concat;
    concat.kind = ExprKind::Concat;
    concat.children.push_back(std::move(first));
    while (isSymbol('&')) {
      next();
      concat.children.push_back(parseUnary(depth + 1));
    }
    concat.range = range(begin, lastEnd_);
    return concat;
  }

  Expr parseUnary(int depth) {
    checkDepth(depth);
    // Minus binds tighter than "&": `-a & b` joins the negated a with b. Each sign adds a level,
    // so a long run of them hits the depth limit.
    if (!isSymbol('-')) return parsePrimary(depth);
    const std::size_t begin = next().begin;
    Expr negate;
    negate.kind = ExprKind::Negate;
    negate.children.push_back(parseUnary(depth + 1));
    negate.range = range(begin, lastEnd_);
    return negate;
  }

  Expr parsePrimary(int depth) {
    const Token& t = peek();
    const std::size_t begin = t.begin;
    Expr e;
    if (t.kind == TokenKind::String) {
      e.kind = ExprKind::Text;
      e.text = next().text;
    } else if (t.kind == TokenKind::Number) {
      const Token& n = next();
      e.kind = n.isInteger ? ExprKind::Integer : ExprKind::Real;
      e.integer = n.integer;
      e.real = n.real;
    } else if (isWord("true") || isWord("false")) {
      e.kind = ExprKind::Boolean;
      e.boolean = next().text == "true";
    } else if (isSymbol('(')) {
      next();
      e = parseExpr(depth + 1);
      expectSymbol(')');
      // Parentheses make no node of their own, and the range stays that of the expression inside
      // them.
      return e;
    } else if (isSymbol('{')) {
      next();
      parseBraces(e, depth + 1);
    } else if (t.kind == TokenKind::Word && !reservedWords().count(t.text)) {
      e.text = next().text;
      e.kind = ExprKind::Variable;
      // Blanks are gone by now, so `f (1)` is a call just like `f(1)`.
      if (isSymbol('(')) {
        next();
        e.kind = ExprKind::Call;
        if (!isSymbol(')')) {
          e.children.push_back(parseExpr(depth + 1));
          while (isSymbol(',')) {
            next();
            e.children.push_back(parseExpr(depth + 1));
          }
        }
        expectSymbol(')');
      }
    } else {
      throw unexpected("expression");
    }
    e.range = range(begin, lastEnd_);
    return e;
  }

  // After "{": a list, or a record when the first item is "label:".
  void parseBraces(Expr& e, int depth) {
    // The first two tokens decide for the whole brace: `{a:1, 2}` fails for want of a label, and
    // `{1, a:2}` fails at the colon. Reserved words are let through here, so `{end:1}` is reported
    // as a bad label.
    const bool record =
        peek().kind == TokenKind::Word && peek(1).kind == TokenKind::Symbol && peek(1).text == ":";
    e.kind = record ? ExprKind::Record : ExprKind::List;
    // Empty braces always make an empty list, never a record.
    if (isSymbol('}')) {
      next();
      return;
    }
    while (true) {
      if (record) {
        if (peek().kind != TokenKind::Word || reservedWords().count(peek().text))
          throw unexpected("label");
        // Labels keep the script's spelling, unlike variable names. Each label has the same index
        // as its value in `children`, and repeated labels are kept.
        e.labels.push_back(next().spelling);
        expectSymbol(':');
      }
      e.children.push_back(parseExpr(depth));
      if (!isSymbol(',')) break;
      next();
    }
    expectSymbol('}');
  }

  std::vector<Token> tokens_;
  std::vector<std::uint32_t> utf16_;
  std::size_t pos_ = 0;
  std::size_t lastEnd_ = 0;
};

}  // namespace

// `*program` is assigned only on success, so a failed parse leaves it as it was. `failure` may be
// null.
bool parseScript(std::string_view source, Program* program, CompileFailure* failure) {
  std::vector<Token> tokens;
  try {
    tokens = Lexer(source).run();
  } catch (const SyntaxError& error) {
    // Ranges need the UTF-16 table the parser builds.
    Parser table(source, {Token{}});
    if (failure) *failure = {error.number, error.message, table.range(error.begin, error.end)};
    return false;
  }
  // Declared outside the try block so that the handler below can still use its table.
  Parser parser(source, std::move(tokens));
  try {
    *program = parser.parseProgram();
    return true;
  } catch (const SyntaxError& error) {
    if (failure) *failure = {error.number, error.message, parser.range(error.begin, error.end)};
    return false;
  }
}

}  // namespace platform::scriptsyntax
