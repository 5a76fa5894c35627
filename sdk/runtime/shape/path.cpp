/*
 * Evaluates a small path language over typed records and uses the results to steer a waiter's
 * polling. An expression goes through Lex to tokens, through Parser to a Node tree, and through
 * Eval to a PathValue; EvaluatePath runs these steps anew on each call. Eval reaches record fields
 * through Member, which turns raw memory at a member's offset into a PathValue. RunAcceptors sits
 * on top: for a successful poll it compares path results with the expected text, for a failed one
 * it compares the error. A wrong type inside an expression mostly gives null, while bad syntax, an
 * unknown function or a result an acceptor cannot judge gives an error.
 */
#include "sdk/runtime/shape/path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace skelvane::sdk::shape {
namespace {

using Type = PathValue::Type;

PathValue Null() {
  return {};
}
PathValue Bool(bool b) {
  PathValue v;
  v.type = Type::kBool;
  v.boolean = b;
  return v;
}
PathValue Number(double n) {
  PathValue v;
  v.type = Type::kNumber;
  v.number = n;
  return v;
}
PathValue Text(std::string s) {
  PathValue v;
  v.type = Type::kString;
  v.text = std::move(s);
  return v;
}

// Reads one non-record value at `p`, which must point at the C++ type that belongs to `kind`,
// since the casts check nothing. All numeric kinds and timestamps become one double, so that Equal
// and the order comparisons need a single number type.
PathValue Scalar(Kind kind, const void* p) {
  switch (kind) {
    case Kind::kString:
    case Kind::kBlob:
    case Kind::kEnum:
      return Text(*static_cast<const std::string*>(p));
    case Kind::kInt32:
      return Number(*static_cast<const std::int32_t*>(p));
    case Kind::kInt64:
      // A double holds each integer exactly only up to 2^53: 9007199254740993 becomes
      // 9007199254740992, so two neighbouring values that large can compare equal.
      return Number(static_cast<double>(*static_cast<const std::int64_t*>(p)));
    case Kind::kBool:
      return Bool(*static_cast<const bool*>(p));
    case Kind::kFloat:
      return Number(*static_cast<const float*>(p));
    case Kind::kDouble:
      return Number(*static_cast<const double*>(p));
    case Kind::kTimestamp: {
      const auto& t = *static_cast<const Timestamp*>(p);
      return Number(t.Instant.ToDouble());
    }
    default:
      return Null();
  }
}

// List entries take their kind from elem(), as kind() is kList for the member itself. An entry
// that is a record stays a pointer into the list's memory, while a scalar entry is copied.
PathValue Entry(const MemberInfo& m, const void* p) {
  if (m.elem() == Kind::kRecord) return RecordValue(*m.record(), p);
  return Scalar(m.elem(), p);
}

// Looks up one field by name. A value that is no record, an unknown name and an absent field that
// is no list all give null, so a chain such as a.b.c runs on to null instead of failing halfway.
PathValue Member(const PathValue& obj, std::string_view name) {
  if (obj.type != Type::kRecord) return Null();
  const std::optional<MemberInfo> m = obj.record->Find(name);
  if (!m) return Null();
  const void* field = static_cast<const char*>(obj.ptr) + m->offset();
  // Tested before Present, so that an absent list leaves here as an empty list and does not depend
  // on what Present says about it.
  if (m->kind() == Kind::kList && !m->list()->has(field)) {
    // An absent list reads as an empty one: a describe answer without entries is an answer
    // the acceptors judge (no match), not a type error that ends the wait.
    PathValue v;
    v.type = Type::kList;
    return v;
  }
  if (!Present(*m, obj.ptr)) return Null();
  switch (m->kind()) {
    case Kind::kEnum:
      return Text(*static_cast<const std::string*>(field));
    case Kind::kRecord:
      // The field holds the nested record behind an optional wrapper, so its address comes from
      // opt()->get and not from the offset alone. The Present test above has already sent an
      // absent one away as null.
      return RecordValue(*m->record(), m->record()->opt()->get(field));
    case Kind::kList: {
      PathValue v;
      v.type = Type::kList;
      for (std::size_t i = 0, n = m->list()->size(field); i < n; ++i) {
        v.list.push_back(Entry(*m, m->list()->at(field, i)));
      }
      return v;
    }
    case Kind::kMap:
      return Null();  // no waiter addresses a map
    default:
      return Scalar(m->kind(), ScalarPtr(m->kind(), field));
  }
}

// Decides "&&", "||" and "!". Null, false, an empty string and an empty list count as false; each
// number and each record counts as true, 0 included.
bool Truthy(const PathValue& v) {
  switch (v.type) {
    case Type::kNull:
      return false;
    case Type::kBool:
      return v.boolean;
    case Type::kString:
      return !v.text.empty();
    case Type::kList:
      return !v.list.empty();
    default:
      return true;
  }
}

// Values of different types are unequal rather than an error, so the number 1 and the text '1'
// give false for "==" and true for "!=". Lists compare entry by entry in order.
bool Equal(const PathValue& a, const PathValue& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Type::kNull:
      return true;
    case Type::kBool:
      return a.boolean == b.boolean;
    case Type::kNumber:
      return a.number == b.number;
    case Type::kString:
      return a.text == b.text;
    case Type::kList:
      if (a.list.size() != b.list.size()) return false;
      for (std::size_t i = 0; i < a.list.size(); ++i) {
        if (!Equal(a.list[i], b.list[i])) return false;
      }
      return true;
    case Type::kRecord:
      // Records are equal by identity, not content: two separate records with the same fields
      // differ.
      return a.ptr == b.ptr;
  }
  return false;
}

// ---- parser ----

enum class Tok {
  // Lex appends this once, as the last token. Peek and Take rely on it, because they stay on the
  // last token when asked to go further.
  kEof,
  kIdent,
  kDot,
  kLbracket,
  kRbracket,
  kFlatten,
  kStar,
  kLparen,
  kRparen,
  kComma,
  kLiteral,
  kNumber,
  // One token type for all six comparisons; the token's text says which one, and Eval compares
  // that text.
  kCmp,
  kAnd,
  kOr,
  kNot,
  kCurrent,
};

// `text` holds a name, the digits of an index or the operator's spelling, and feeds the parser's
// messages. `literal` is filled for kLiteral alone, whose text stays empty.
struct PathToken {
  Tok type;
  std::string text;
  PathValue literal;
};

// How strongly a token pulls in the expression on its left; higher binds tighter, so a == 'x' && b
// groups as (a == 'x') && b. Zero ends an expression, as at a comma, a closing bracket or the end.
// ProjectionRhs also relies on the gap around 10: the operators that end a projection lie below
// it, and the dot and "[" above.
int BindingPower(Tok t) {
  switch (t) {
    case Tok::kOr:
      return 2;
    case Tok::kAnd:
      return 3;
    case Tok::kCmp:
      return 5;
    case Tok::kFlatten:
      return 9;
    case Tok::kStar:
      return 20;
    case Tok::kDot:
      return 40;
    case Tok::kNot:
      return 45;
    case Tok::kLbracket:
      return 55;
    case Tok::kLparen:
      return 60;
    default:
      return 0;
  }
}

// Accepts true, false, null, a quoted string or a number, with spaces around it. Arrays and
// objects fail, and a quoted string is taken as it stands, without decoding escapes.
Result<PathValue> ParseJsonLiteral(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s == "true") return Bool(true);
  if (s == "false") return Bool(false);
  if (s == "null") return Null();
  // The size test keeps out a lone quote character, which is both front and back of the text at
  // once.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    return Text(std::string(s.substr(1, s.size() - 2)));
  }
  // strtod needs a terminated string, which a string_view does not promise, hence the copy.
  std::string t(s);
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  // The whole text must be used up: 12x stops at the x and is refused. An empty literal would pass
  // the end test with nothing read, so it is excluded on its own.
  if (!t.empty() && end == t.c_str() + t.size()) return Number(d);
  return std::unexpected(errors::New(fmt::format("invalid literal `{}`", s)));
}

Result<std::vector<PathToken>> Lex(std::string_view s) {
  std::vector<PathToken> out;
  std::size_t i = 0;
  // Captures `i` by reference, so a message gives the offset where the scan stands: "a = b"
  // reports position 2.
  auto err = [&](std::string what) {
    return std::unexpected(errors::New(fmt::format("{} at {} in \"{}\"", what, i, s)));
  };
  while (i < s.size()) {
    // The character tests below cast to unsigned char because the standard functions are undefined
    // for negative values, which bytes above 127 can be where char is signed.
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      out.push_back({Tok::kIdent, std::string(s.substr(i, j - i)), {}});
      i = j;
    } else if (c == '"') {
      auto j = s.find('"', i + 1);
      if (j == std::string_view::npos) return err("unterminated quoted identifier");
      out.push_back({Tok::kIdent, std::string(s.substr(i + 1, j - i - 1)), {}});
      i = j + 1;
    } else if (c == '`') {
      auto j = s.find('`', i + 1);
      if (j == std::string_view::npos) return err("unterminated literal");
      auto lit = ParseJsonLiteral(s.substr(i + 1, j - i - 1));
      if (!lit) return std::unexpected(lit.error());
      out.push_back({Tok::kLiteral, "", std::move(*lit)});
      i = j + 1;
    } else if (c == '\'') {
      auto j = s.find('\'', i + 1);
      if (j == std::string_view::npos) return err("unterminated raw string");
      out.push_back({Tok::kLiteral, "", Text(std::string(s.substr(i + 1, j - i - 1)))});
      i = j + 1;
    } else if (c == '[' && i + 1 < s.size() && s[i + 1] == ']') {
      // Must be tested before the single characters, or "[]" would come out as two bracket tokens.
      // With a space between the brackets it does come out so, and the parser then refuses it.
      out.push_back({Tok::kFlatten, "[]", {}});
      i += 2;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      std::size_t j = i + 1;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      // Bare digits serve only as an index in brackets. A number to compare with is written in
      // backticks and becomes a kLiteral instead.
      out.push_back({Tok::kNumber, std::string(s.substr(i, j - i)), {}});
      i = j;
    } else if (c == '=' || c == '!' || c == '<' || c == '>') {
      if (i + 1 < s.size() && s[i + 1] == '=') {
        out.push_back({Tok::kCmp, std::string(s.substr(i, 2)), {}});
        i += 2;
      } else if (c == '!') {
        out.push_back({Tok::kNot, "!", {}});
        ++i;
      } else if (c == '=') {
        return err("unexpected \"=\"");
      } else {
        out.push_back({Tok::kCmp, std::string(1, c), {}});
        ++i;
      }
    } else if (c == '&' && i + 1 < s.size() && s[i + 1] == '&') {
      out.push_back({Tok::kAnd, "&&", {}});
      i += 2;
    } else if (c == '|' && i + 1 < s.size() && s[i + 1] == '|') {
      out.push_back({Tok::kOr, "||", {}});
      i += 2;
    } else {
      static constexpr std::pair<char, Tok> kSingle[] = {
          {'.', Tok::kDot},    {'[', Tok::kLbracket}, {']', Tok::kRbracket}, {'*', Tok::kStar},
          {'(', Tok::kLparen}, {')', Tok::kRparen},   {',', Tok::kComma},    {'@', Tok::kCurrent}};
      bool found = false;
      for (auto [ch, t] : kSingle) {
        if (c == ch) {
          out.push_back({t, std::string(1, c), {}});
          found = true;
        }
      }
      // A single "&" or "|" ends here too, since the tests above take them only in pairs.
      if (!found) return err(fmt::format("unexpected character '{}'", c));
      ++i;
    }
  }
  out.push_back({Tok::kEof, "", {}});
  return out;
}

// One step of the parsed expression. kSub, kCompare, kAnd and kOr hold left and right in `kids`;
// kProject holds the list, then the expression for each entry; kIndex, kFlatten and kNot hold one
// kid; kFunction holds its arguments.
struct Node {
  enum class Op {
    kIdentity,
    kField,
    kSub,
    kIndex,
    kFlatten,
    kProject,
    kCompare,
    kAnd,
    kOr,
    kNot,
    kLiteral,
    kFunction,
  };
  Op op;
  std::string text;  // field name, comparator, function name
  // Used by kIndex; a negative value counts from the end of the list.
  long index = 0;
  PathValue literal;
  std::vector<std::unique_ptr<Node>> kids;
};
using NodeP = std::unique_ptr<Node>;

NodeP Make(Node::Op op, std::string text = {}) {
  auto n = std::make_unique<Node>();
  n->op = op;
  n->text = std::move(text);
  return n;
}
// A null `b` gives a node with one kid. Eval reads kids[1] of two-sided nodes without a check, so
// those need both.
NodeP Make2(Node::Op op, NodeP a, NodeP b, std::string text = {}) {
  auto n = Make(op, std::move(text));
  n->kids.push_back(std::move(a));
  if (b) n->kids.push_back(std::move(b));
  return n;
}

// A top-down operator precedence parser: Nud parses what can start an expression, Led what can
// follow one, and Expression joins them by binding power. It keeps only a view of the source text,
// for messages, so that text must outlive the parser.
class Parser {
 public:
  Parser(std::vector<PathToken> toks, std::string_view src) : toks_(std::move(toks)), src_(src) {}

  Result<NodeP> Parse() {
    auto n = Expression(0);
    if (!n) return n;
    // Expression stops at any token of power 0, so a leftover such as the ")" in "a)" has to be
    // caught here. Indexing by pos_ is in range because the token is not the end.
    if (Peek() != Tok::kEof) return Fail("unexpected token \"" + toks_[pos_].text + "\"");
    return n;
  }

 private:
  Tok Peek(std::size_t ahead = 0) const {
    return toks_[std::min(pos_ + ahead, toks_.size() - 1)].type;
  }
  // pos_ may run past the end, but the returned token is then the final kEof. The reference stays
  // valid during the parse because toks_ is never changed.
  const PathToken& Take() { return toks_[std::min(pos_++, toks_.size() - 1)]; }
  std::unexpected<Error> Fail(std::string what) const {
    return std::unexpected(errors::New(fmt::format("invalid path \"{}\": {}", src_, what)));
  }

  // Extends the left side while the next token binds tighter than `rbp`. For a.b == 'x' from 0:
  // Nud gives a, the dot (40) takes b, then "==" (5) wraps a.b. While b was being parsed at 40,
  // the same "==" was too weak and stayed for this outer loop.
  Result<NodeP> Expression(int rbp) {
    auto left = Nud();
    if (!left) return left;
    while (rbp < BindingPower(Peek())) {
      left = Led(std::move(*left));
      if (!left) return left;
    }
    return left;
  }

  Result<NodeP> Nud() {
    const PathToken& t = Take();
    switch (t.type) {
      case Tok::kIdent: {
        // A name is a function call only if "(" comes next; the function's name and argument count
        // are not looked at until Eval.
        if (Peek() != Tok::kLparen) return Make(Node::Op::kField, t.text);
        Take();
        auto fn = Make(Node::Op::kFunction, t.text);
        while (Peek() != Tok::kRparen) {
          auto arg = Expression(0);
          if (!arg) return arg;
          fn->kids.push_back(std::move(*arg));
          if (Peek() == Tok::kComma)
            Take();
          else if (Peek() != Tok::kRparen)
            return Fail("expected \")\"");
        }
        Take();
        return fn;
      }
      case Tok::kLiteral: {
        auto n = Make(Node::Op::kLiteral);
        n->literal = t.literal;
        return n;
      }
      case Tok::kNot: {
        auto e = Expression(BindingPower(Tok::kNot));
        if (!e) return e;
        return Make2(Node::Op::kNot, std::move(*e), nullptr);
      }
      case Tok::kLparen: {
        auto e = Expression(0);
        if (!e) return e;
        if (Take().type != Tok::kRparen) return Fail("expected \")\"");
        return e;
      }
      case Tok::kCurrent:
        return Make(Node::Op::kIdentity);
      // A leading "[]" flattens the current value itself, just as "@[]" would.
      case Tok::kFlatten: {
        auto rhs = ProjectionRhs(BindingPower(Tok::kFlatten));
        if (!rhs) return rhs;
        return Make2(Node::Op::kProject,
                     Make2(Node::Op::kFlatten, Make(Node::Op::kIdentity), nullptr),
                     std::move(*rhs));
      }
      case Tok::kLbracket:
        return Bracket(Make(Node::Op::kIdentity));
      case Tok::kStar: {
        auto rhs = ProjectionRhs(BindingPower(Tok::kStar));
        if (!rhs) return rhs;
        return Make2(Node::Op::kProject, Make(Node::Op::kIdentity), std::move(*rhs));
      }
      default:
        return Fail("unexpected token \"" + t.text + "\"");
    }
  }

  // After "[": an index "n]" or a wildcard "*]".
  Result<NodeP> Bracket(NodeP left) {
    if (Peek() == Tok::kNumber) {
      auto n = Make2(Node::Op::kIndex, std::move(left), nullptr);
      // An index picks one entry and starts no projection, so in a[0].b the dot goes back to
      // Expression's loop and applies to that entry.
      n->index = std::strtol(Take().text.c_str(), nullptr, 10);
      if (Take().type != Tok::kRbracket) return Fail("expected \"]\"");
      return n;
    }
    if (Peek() == Tok::kStar && Peek(1) == Tok::kRbracket) {
      pos_ += 2;
      auto rhs = ProjectionRhs(BindingPower(Tok::kStar));
      if (!rhs) return rhs;
      return Make2(Node::Op::kProject, std::move(left), std::move(*rhs));
    }
    return Fail("unsupported bracket expression");
  }

  Result<NodeP> Led(NodeP left) {
    const PathToken& t = Take();
    switch (t.type) {
      case Tok::kDot: {
        auto rhs = Expression(BindingPower(Tok::kDot));
        if (!rhs) return rhs;
        return Make2(Node::Op::kSub, std::move(left), std::move(*rhs));
      }
      case Tok::kFlatten: {
        auto rhs = ProjectionRhs(BindingPower(Tok::kFlatten));
        if (!rhs) return rhs;
        return Make2(Node::Op::kProject, Make2(Node::Op::kFlatten, std::move(left), nullptr),
                     std::move(*rhs));
      }
      case Tok::kLbracket:
        return Bracket(std::move(left));
      case Tok::kCmp:
      case Tok::kAnd:
      case Tok::kOr: {
        // Parsing the right side at the operator's own power makes equal operators group to the
        // left: a || b || c is (a || b) || c. In a || b && c the stronger "&&" is drawn into the
        // right side.
        auto rhs = Expression(BindingPower(t.type));
        if (!rhs) return rhs;
        Node::Op op = t.type == Tok::kCmp   ? Node::Op::kCompare
                      : t.type == Tok::kAnd ? Node::Op::kAnd
                                            : Node::Op::kOr;
        return Make2(op, std::move(left), std::move(*rhs), t.text);
      }
      default:
        return Fail("unexpected token \"" + t.text + "\"");
    }
  }

  // Parses what is applied to each entry of a projection. In a[].b[].c the right side of the first
  // "[]" is b alone, because the second "[]" has power 9 and does not exceed `bp` 9; it then
  // flattens the whole first projection, and c applies to the entries of that.
  Result<NodeP> ProjectionRhs(int bp) {
    // A comparison, "&&", "||", another "[]" or the end closes the projection, and entries pass
    // through unchanged. So a[*].b == 'x' compares the whole list, not each entry.
    if (BindingPower(Peek()) < 10) return Make(Node::Op::kIdentity);
    if (Peek() == Tok::kLbracket || Peek() == Tok::kFlatten) return Expression(bp);
    if (Peek() == Tok::kDot) {
      Take();
      return Expression(bp);
    }
    return Fail("unexpected token after projection");
  }

  std::vector<PathToken> toks_;
  std::string_view src_;
  std::size_t pos_ = 0;
};

// `cur` is the value that "@" and bare field names refer to; kSub and kProject pass a new one to
// their right side, the other nodes hand on the same. The first error ends the evaluation.
Result<PathValue> Eval(const Node& n, const PathValue& cur) {
  switch (n.op) {
    case Node::Op::kIdentity:
      return cur;
    case Node::Op::kField:
      return Member(cur, n.text);
    case Node::Op::kLiteral:
      return n.literal;
    case Node::Op::kSub: {
      auto l = Eval(*n.kids[0], cur);
      if (!l) return l;
      return Eval(*n.kids[1], *l);
    }
    case Node::Op::kIndex: {
      auto l = Eval(*n.kids[0], cur);
      if (!l) return l;
      if (l->type != Type::kList) return Null();
      // For a list of three, -1 becomes 3 - 1 = 2, the last entry; -4 becomes -1, which is out of
      // range and gives null.
      long i = n.index < 0 ? static_cast<long>(l->list.size()) + n.index : n.index;
      if (i < 0 || i >= static_cast<long>(l->list.size())) return Null();
      return l->list[i];
    }
    case Node::Op::kFlatten: {
      auto l = Eval(*n.kids[0], cur);
      if (!l) return l;
      if (l->type != Type::kList) return Null();
      PathValue out;
      out.type = Type::kList;
      // Opens one level only: [[1, 2], 3, [[4]]] becomes [1, 2, 3, [4]]. Moving the entries out is
      // fine because `l` is this call's own copy.
      for (auto& e : l->list) {
        if (e.type == Type::kList) {
          for (auto& x : e.list) out.list.push_back(std::move(x));
        } else {
          out.list.push_back(std::move(e));
        }
      }
      return out;
    }
    case Node::Op::kProject: {
      auto l = Eval(*n.kids[0], cur);
      if (!l) return l;
      if (l->type != Type::kList) return Null();
      PathValue out;
      out.type = Type::kList;
      for (const auto& e : l->list) {
        auto r = Eval(*n.kids[1], e);
        if (!r) return r;
        // Dropping nulls means the result can be shorter than the list: three entries of which one
        // lacks the field give two results, and positions no longer line up.
        if (r->type != Type::kNull) out.list.push_back(std::move(*r));
      }
      return out;
    }
    case Node::Op::kCompare: {
      auto l = Eval(*n.kids[0], cur);
      if (!l) return l;
      auto r = Eval(*n.kids[1], cur);
      if (!r) return r;
      if (n.text == "==") return Bool(Equal(*l, *r));
      if (n.text == "!=") return Bool(!Equal(*l, *r));
      // Order is defined for numbers alone. Other types give null, which counts as false in "&&"
      // but is not a bool for an acceptor that expects one.
      if (l->type != Type::kNumber || r->type != Type::kNumber) return Null();
      if (n.text == "<") return Bool(l->number < r->number);
      if (n.text == "<=") return Bool(l->number <= r->number);
      if (n.text == ">") return Bool(l->number > r->number);
      return Bool(l->number >= r->number);
    }
    case Node::Op::kAnd: {
      auto l = Eval(*n.kids[0], cur);
      // Gives back the deciding operand itself, not a bool: with an empty list on the left, the
      // result is that list. The right side is then not evaluated, so an error in it does not
      // show.
      if (!l || !Truthy(*l)) return l;
      return Eval(*n.kids[1], cur);
    }
    case Node::Op::kOr: {
      auto l = Eval(*n.kids[0], cur);
      if (!l || Truthy(*l)) return l;
      return Eval(*n.kids[1], cur);
    }
    case Node::Op::kNot: {
      auto l = Eval(*n.kids[0], cur);
      if (!l) return l;
      return Bool(!Truthy(*l));
    }
    case Node::Op::kFunction: {
      // Checked on evaluation, so an unknown function goes unnoticed where it is not reached, as
      // in a projection over an empty list.
      if (n.text != "length" || n.kids.size() != 1) {
        return std::unexpected(errors::New(fmt::format("unknown function {}()", n.text)));
      }
      auto a = Eval(*n.kids[0], cur);
      if (!a) return a;
      if (a->type == Type::kList) return Number(static_cast<double>(a->list.size()));
      if (a->type == Type::kString) {
        std::size_t chars = 0;
        // Counts UTF-8 characters, not bytes, by skipping continuation bytes (10xxxxxx). The two
        // bytes C3 A9 count as one, since only C3 starts a character.
        for (unsigned char c : a->text) chars += (c & 0xC0) != 0x80;
        return Number(static_cast<double>(chars));
      }
      if (a->type == Type::kRecord) {
        std::size_t set = 0;
        // The length of a record is the number of its members that are present.
        for (const MemberInfo m : a->record->members()) set += Present(m, a->ptr);
        return Number(static_cast<double>(set));
      }
      // Null lands here as well: length() of an absent list is 0, as Member gives an empty list,
      // but of any other absent field it is an error.
      return std::unexpected(errors::New(fmt::format(
          "invalid type for value: {}, expected one of: [string array object], received: \"{}\"",
          a->TypeName(), a->TypeName())));
    }
  }
  return Null();
}

// Judges one path acceptor against a successful answer. False means no match and lets the next
// acceptor try; an error ends the wait through RunAcceptors.
Result<bool> Matches(const Acceptor& a, const PathValue& root) {
  auto v = EvaluatePath(a.path, root);
  if (!v) return std::unexpected(errors::Wrap("error evaluating waiter state: ", v.error()));
  switch (a.matcher) {
    case Acceptor::Matcher::kPathAll:
    case Acceptor::Matcher::kPathAny: {
      if (v->type != Type::kList) {
        return std::unexpected(errors::New("waiter comparator expected list got " + v->TypeName()));
      }
      const bool all = a.matcher == Acceptor::Matcher::kPathAll;
      bool any = false;
      for (const auto& e : v->list) {
        if (e.type != Type::kString) {
          return std::unexpected(
              errors::New("waiter comparator expected *string value, got " + e.TypeName()));
        }
        const bool eq = e.text == a.expected;
        // "All" stops at the first mismatch, so later entries are not checked for their type.
        // "Any" goes through the whole list, and a later entry that is no string still makes it
        // fail.
        if (all && !eq) return false;
        any = any || eq;
      }
      // An empty list matches neither: "all" would otherwise hold for an answer without entries
      // and could end the wait at once.
      return all ? !v->list.empty() : any;
    }
    case Acceptor::Matcher::kPath:
      switch (a.expect) {
        case Acceptor::Expect::kBool:
          if (v->type != Type::kBool) {
            return std::unexpected(
                errors::New("waiter comparator expected bool value got " + v->TypeName()));
          }
          // The view makes this a comparison of text and not of pointers. Any expected text other
          // than "true" stands for false.
          return v->boolean == (std::string_view(a.expected) == "true");
        case Acceptor::Expect::kNumber:
          // Unlike the bool and string cases, a value of another type is simply no match here, so
          // null lets the wait go on.
          return v->type == Type::kNumber && v->number == std::strtod(a.expected, nullptr);
        case Acceptor::Expect::kString:
          if (v->type != Type::kString) {
            return std::unexpected(
                errors::New("waiter comparator expected string value got " + v->TypeName()));
          }
          return v->text == a.expected;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

std::string PathValue::TypeName() const {
  switch (type) {
    case Type::kNull:
      return "<nil>";
    case Type::kBool:
      return "bool";
    case Type::kNumber:
      return "float64";
    case Type::kString:
      return "string";
    case Type::kList:
      return "[]interface {}";
    case Type::kRecord:
      // Reads `record`, so a value of type kRecord must have it set, as RecordValue does.
      return std::string("*types.") + record->name();
  }
  return "?";
}

// Borrows both pointers. The description and the record must outlive this value and each nested
// record taken from it.
PathValue RecordValue(const RecordInfo& info, const void* record) {
  PathValue v;
  v.type = Type::kRecord;
  v.record = &info;
  v.ptr = record;
  return v;
}

Result<PathValue> EvaluatePath(std::string_view expr, const PathValue& root) {
  auto toks = Lex(expr);
  if (!toks) return std::unexpected(toks.error());
  Parser p(std::move(*toks), expr);
  auto ast = p.Parse();
  if (!ast) return std::unexpected(ast.error());
  // Strings and lists in the result are copies that outlive the tree, but records in it still
  // point into the root's memory.
  return Eval(**ast, root);
}

// Tells an absent list from a present but empty one, which paths cannot do because Member gives an
// empty list for both. An unknown name or a member that is no list also gives nullopt.
std::optional<Error> MissingList(const RecordInfo& info, const void* record, const char* name) {
  if (record == nullptr || name == nullptr) return std::nullopt;
  const std::optional<MemberInfo> m = info.Find(name);
  if (!m || m->kind() != Kind::kList) return std::nullopt;
  const void* field = static_cast<const char*>(record) + m->offset();
  if (m->list()->has(field)) return std::nullopt;
  return errors::New(fmt::format("the answer holds no {} element", m->element()));
}

namespace {

// Whether the error or status acceptor `a` matches `err`. A failure that is no answer of the
// service (a cut connection, an unreadable body) tells nothing about the resource: no error
// acceptor matches it, so the wait polls again.
bool ErrorMatches(const Acceptor& a, const Error& err) {
  if (a.matcher == Acceptor::Matcher::kError) {
    const ApiError* api = errors::as<ApiError>(err);
    return api != nullptr && api->Code == a.expected;
  }
  const ResponseError* resp = errors::as<ResponseError>(err);
  return resp && resp->StatusCode == std::atoi(a.expected);
}

// Splits the matchers in two: these look at a failed poll, the path matchers at an output.
// RunAcceptors relies on it to keep the error kinds away from Matches.
bool ForErrors(const Acceptor& a) {
  return a.matcher == Acceptor::Matcher::kError || a.matcher == Acceptor::Matcher::kStatus;
}

}  // namespace

// Ignores the acceptor's state, so one that means failure or retry counts as much as one that
// means success.
bool MatchesErrorAcceptor(std::span<const Acceptor> acceptors, const Error& err) {
  return std::any_of(acceptors.begin(), acceptors.end(),
                     [&](const Acceptor& a) { return ForErrors(a) && ErrorMatches(a, err); });
}

Result<bool> RunAcceptors(std::span<const Acceptor> acceptors, const RecordInfo& output_info,
                          const void* output, const Error* err) {
  // Order matters: the first match decides. A path acceptor that returns an error also ends the
  // run, even if a later acceptor would have matched.
  for (const Acceptor& a : acceptors) {
    bool matched = false;
    if (ForErrors(a)) {
      if (!err) continue;
      matched = ErrorMatches(a, *err);
    } else {
      if (err || !output) continue;
      auto m = Matches(a, RecordValue(output_info, output));
      if (!m) return std::unexpected(m.error());
      matched = *m;
    }
    if (!matched) continue;
    switch (a.state) {
      case Acceptor::State::kSuccess:
        return false;
      case Acceptor::State::kFailure:
        return std::unexpected(errors::New("waiter state transitioned to Failure"));
      case Acceptor::State::kRetry:
        return true;
    }
  }
  // No match means poll again, and this includes a failed poll whose error no acceptor knows. The
  // result alone cannot tell that from a matched retry; MatchesErrorAcceptor can.
  return true;
}

}  // namespace skelvane::sdk::shape
