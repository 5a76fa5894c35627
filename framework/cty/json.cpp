/*
 * Converts cty values and types to and from JSON. Decoding takes two steps: JParser turns the
 * whole text into a JValue tree, then JsonDecoder or TypeFrom walks the tree, so syntax errors
 * carry a byte offset and errors about values carry a path. Encoding builds no tree: EncodeWalk
 * checks the value against its type and drives JsonSink, which appends to one string. In both
 * directions a non-null value in a dynamic slot is an object with "value" and "type", the type in
 * the form that WriteType emits and TypeFrom reads. DebugString is a separate writer that also
 * accepts unknown values.
 */
#include "framework/cty/json.h"

#include <ostream>
#include <string_view>
#include <unordered_set>

#include "framework/cty/encode_walk.h"

namespace skelvane::cty {

namespace {

// --- a small JSON document model that keeps number tokens as text ---

struct JValue {
  enum class K : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };
  // Tells which of the fields below carries the value; the others keep their defaults.
  K kind = K::kNull;
  bool b = false;
  // A number stays exactly as written, so its digits are never rounded through a double, and a
  // number read as a string keeps its spelling: 1.50 gives "1.50".
  std::string text;               // string contents or number token
  std::vector<JValue> items;      // array elements or object member values
  std::vector<std::string> keys;  // object member names, parallel to items
};

const char* JKindName(JValue::K k) {
  switch (k) {
    case JValue::K::kNull:
      return "null";
    case JValue::K::kBool:
      return "bool";
    case JValue::K::kNumber:
      return "number";
    case JValue::K::kString:
      return "string";
    case JValue::K::kArray:
      return "array";
    case JValue::K::kObject:
      return "object";
  }
  return "?";
}

// A recursive-descent parser for one document. It holds only a view of the text, which must
// outlive it, while the tree it builds owns copies. Between steps pos_ is the first unread byte. A
// method that returns false has already set err_, so callers just pass the false up.
class JParser {
 public:
  explicit JParser(std::string_view in, int max_depth = kMaxNesting)
      : in_(in), max_depth_(max_depth) {}

  std::expected<JValue, Error> ParseDocument() {
    JValue v;
    if (!Parse(&v, 0)) return std::unexpected(Error(err_));
    // White space may follow the value, but nothing else: "1 2" fails at offset 2.
    SkipSpace();
    if (pos_ != in_.size()) {
      Fail("unexpected text after the value");
      return std::unexpected(Error(err_));
    }
    return v;
  }

 private:
  bool Fail(std::string_view what) {
    // The first message wins. pos_ is read here, so the offset in the message is wherever the
    // failing method had got to.
    if (err_.empty()) {
      err_ = "invalid JSON at offset " + std::to_string(pos_) + ": " + std::string(what);
    }
    return false;
  }
  void SkipSpace() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool Literal(std::string_view word) {
    // substr stops at the end of the input, so a cut-off "nul" compares unequal instead of being
    // read past its end. pos_ moves only on a match, which leaves the offset of an error at the
    // start of the word.
    if (in_.substr(pos_, word.size()) != word) return Fail("invalid literal");
    pos_ += word.size();
    return true;
  }

  // The first byte alone decides the kind. The target must be a fresh JValue: the array and object
  // branches append to it, and "false" relies on b still being false.
  bool Parse(JValue* out, int depth) {
    // The outermost value has depth 0. With a limit of 2, [[1]] passes because the number is at
    // depth 2, and [[[1]]] fails because its number is at depth 3. This also bounds the recursion
    // of the walkers that later follow the tree.
    if (depth > max_depth_) return Fail("nested too deeply");
    SkipSpace();
    if (pos_ >= in_.size()) return Fail("unexpected end of input");
    char c = in_[pos_];
    switch (c) {
      case 'n':
        out->kind = JValue::K::kNull;
        return Literal("null");
      case 't':
        out->kind = JValue::K::kBool;
        out->b = true;
        return Literal("true");
      case 'f':
        out->kind = JValue::K::kBool;
        return Literal("false");
      case '"':
        out->kind = JValue::K::kString;
        return String(&out->text);
      case '[':
        out->kind = JValue::K::kArray;
        return Array(out, depth);
      case '{':
        out->kind = JValue::K::kObject;
        return Object(out, depth);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          out->kind = JValue::K::kNumber;
          return NumberToken(&out->text);
        }
        return Fail("unexpected character");
    }
  }

  bool Digits() {
    size_t start = pos_;
    while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool NumberToken(std::string* out) {
    size_t start = pos_;
    if (in_[pos_] == '-') ++pos_;
    // A leading zero ends the integer part. For "012" the token is just "0", and the caller then
    // refuses the "12" that follows it.
    if (pos_ < in_.size() && in_[pos_] == '0') {
      ++pos_;
    } else if (!Digits()) {
      return Fail("invalid number");
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (!Digits()) return Fail("invalid number");
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!Digits()) return Fail("invalid number");
    }
    out->assign(in_.substr(start, pos_ - start));
    return true;
  }

  // Needs a code point that is no surrogate and at most 0x10ffff; String sees to both. Each
  // continuation byte carries six bits: 0x20ac becomes e2 82 ac, from 0x2, 0x02 and 0x2c.
  static void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }

  bool Hex4(uint32_t* out) {
    // pos_ never exceeds the size here, so the unsigned subtraction cannot wrap around.
    if (in_.size() - pos_ < 4) return Fail("truncated \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = in_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return Fail("invalid \\u escape");
      }
    }
    *out = v;
    return true;
  }

  // Starts with pos_ on the opening quote and ends just past the closing one. Stretches without
  // escapes are appended in one piece, and each escape is decoded on its own between them.
  bool String(std::string* out) {
    ++pos_;  // opening quote
    out->clear();
    while (true) {
      size_t run = pos_;
      // The cast matters where char is signed: without it, bytes of 0x80 and above would be
      // negative and be taken for control characters.
      while (pos_ < in_.size() && in_[pos_] != '"' && in_[pos_] != '\\' &&
             static_cast<unsigned char>(in_[pos_]) >= 0x20) {
        ++pos_;
      }
      out->append(in_.substr(run, pos_ - run));
      if (pos_ >= in_.size()) return Fail("unterminated string");
      char c = in_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      // The scan above stops only at a quote, a backslash or a byte below 0x20, so what is left
      // here is a control character, such as a raw newline, which JSON allows only as an escape.
      if (c != '\\') return Fail("control character in string");
      ++pos_;
      if (pos_ >= in_.size()) return Fail("unterminated string");
      char e = in_[pos_++];
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xd800 && cp < 0xdc00 && in_.substr(pos_, 2) == "\\u") {
            size_t save = pos_;
            pos_ += 2;
            uint32_t lo = 0;
            if (!Hex4(&lo)) return false;
            if (lo >= 0xdc00 && lo < 0xe000) {
              cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
            } else {
              pos_ = save;  // not a pair: the high half stands alone
            }
          }
          // UTF-8 has no form for a surrogate, so a half without its partner, high or low, becomes
          // U+FFFD rather than an error.
          if (cp >= 0xd800 && cp < 0xe000) cp = 0xfffd;  // lone surrogate
          AppendUtf8(out, cp);
          break;
        }
        default:
          return Fail("invalid escape in string");
      }
    }
  }

  bool Array(JValue* out, int depth) {
    ++pos_;
    SkipSpace();
    // The empty array is accepted only here. After a comma the loop demands a value, so [1,] is
    // refused.
    if (pos_ < in_.size() && in_[pos_] == ']') return ++pos_, true;
    while (true) {
      // The element is parsed in place. The pointer to it stays valid because parsing it grows
      // only its own vectors, never this one.
      out->items.emplace_back();
      if (!Parse(&out->items.back(), depth + 1)) return false;
      SkipSpace();
      if (pos_ >= in_.size()) return Fail("unterminated array");
      char c = in_[pos_++];
      if (c == ']') return true;
      if (c != ',') return Fail("expected ',' or ']'");
    }
  }

  bool Object(JValue* out, int depth) {
    ++pos_;
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == '}') return ++pos_, true;
    while (true) {
      SkipSpace();
      if (pos_ >= in_.size() || in_[pos_] != '"') return Fail("expected a member name");
      // A repeated name is kept, not refused: the parser cannot know what the object stands for,
      // so the walkers over the tree detect duplicates. A name and its value are added as a pair,
      // which keeps keys and items parallel.
      out->keys.emplace_back();
      if (!String(&out->keys.back())) return false;
      SkipSpace();
      if (pos_ >= in_.size() || in_[pos_] != ':') return Fail("expected ':'");
      ++pos_;
      out->items.emplace_back();
      if (!Parse(&out->items.back(), depth + 1)) return false;
      SkipSpace();
      if (pos_ >= in_.size()) return Fail("unterminated object");
      char c = in_[pos_++];
      if (c == '}') return true;
      if (c != ',') return Fail("expected ',' or '}'");
    }
  }

  std::string_view in_;
  int max_depth_;
  size_t pos_ = 0;
  // Empty as long as nothing has failed.
  std::string err_;
};

// --- writing ---

void WriteString(std::string* out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out->push_back('"');
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (c < 0x20) {
          *out += "\\u00";
          out->push_back(hex[c >> 4]);
          out->push_back(hex[c & 15]);
        } else {
          out->push_back(ch);
        }
    }
  }
  out->push_back('"');
}

// Primitives are bare names and the other kinds are arrays that start with the kind. An object
// whose string attribute a is optional gives ["object",{"a":"string"},["a"]]. TypeFrom must accept
// whatever is written here, so change the two together.
void WriteType(std::string* out, const Type& t) {
  switch (t.kind()) {
    case Kind::kDynamic:
      *out += "\"dynamic\"";
      return;
    case Kind::kString:
      *out += "\"string\"";
      return;
    case Kind::kNumber:
      *out += "\"number\"";
      return;
    case Kind::kBool:
      *out += "\"bool\"";
      return;
    case Kind::kList:
    case Kind::kSet:
    case Kind::kMap:
      *out += t.IsList() ? "[\"list\"," : t.IsSet() ? "[\"set\"," : "[\"map\",";
      WriteType(out, t.ElementType());
      *out += ']';
      return;
    case Kind::kObject: {
      *out += "[\"object\",{";
      bool first = true;
      for (const Attribute& a : t.Attributes()) {
        if (!first) *out += ',';
        first = false;
        WriteString(out, a.name);
        *out += ':';
        WriteType(out, a.type);
      }
      *out += '}';
      // The third element appears only when there are optional attributes; TypeFrom takes an
      // object type with or without it.
      if (!t.OptionalAttributes().empty()) {
        *out += ",[";
        first = true;
        for (const std::string& o : t.OptionalAttributes()) {
          if (!first) *out += ',';
          first = false;
          WriteString(out, o);
        }
        *out += ']';
      }
      *out += ']';
      return;
    }
    case Kind::kTuple: {
      *out += "[\"tuple\",[";
      bool first = true;
      for (const Type& e : t.TupleElements()) {
        if (!first) *out += ',';
        first = false;
        WriteType(out, e);
      }
      *out += "]]";
      return;
    }
  }
}

// --- types from the document model ---

std::expected<Type, Error> TypeFrom(const JValue& j) {
  // Errors from nested types are returned unchanged, so this prefix appears once however deep the
  // fault lies. There is no depth check here, as the parser has already limited the tree.
  auto bad = [](std::string why) { return std::unexpected(Error("invalid type: " + why)); };
  if (j.kind == JValue::K::kString) {
    if (j.text == "string") return Type::String();
    if (j.text == "number") return Type::Number();
    if (j.text == "bool") return Type::Bool();
    if (j.text == "dynamic") return Type::Dynamic();
    return bad("unknown primitive type \"" + j.text + "\"");
  }
  // The order of the tests matters: the size is checked before the first item is looked at. The
  // code below relies on both items existing.
  if (j.kind != JValue::K::kArray || j.items.size() < 2 || j.items[0].kind != JValue::K::kString) {
    return bad("expected a type name or a [kind, ...] array");
  }
  const std::string& kind = j.items[0].text;
  const JValue& arg = j.items[1];
  if (kind == "list" || kind == "set" || kind == "map") {
    if (j.items.size() != 2) return bad(kind + " takes exactly one element type");
    auto e = TypeFrom(arg);
    if (!e) return e;
    if (kind == "list") return Type::List(std::move(*e));
    if (kind == "set") return Type::Set(std::move(*e));
    return Type::Map(std::move(*e));
  }
  if (kind == "object") {
    if (j.items.size() > 3 || arg.kind != JValue::K::kObject) {
      return bad("object takes a map of attribute types");
    }
    std::vector<std::pair<std::string, Type>> attrs;
    attrs.reserve(arg.items.size());
    // Names seen so far, hashed: a type of many attributes is checked in linear time.
    std::unordered_set<std::string_view> names;
    names.reserve(arg.items.size());
    for (size_t i = 0; i < arg.items.size(); ++i) {
      // The set holds views into arg.keys, which does not change while the set lives. insert
      // reports false in second when the name was already there.
      if (!names.insert(arg.keys[i]).second) {
        return bad("duplicate attribute \"" + arg.keys[i] + "\"");
      }
      auto at = TypeFrom(arg.items[i]);
      if (!at) return at;
      attrs.emplace_back(arg.keys[i], std::move(*at));
    }
    std::vector<std::string> optional;
    if (j.items.size() == 3) {
      if (j.items[2].kind != JValue::K::kArray) return bad("optional attributes must be a list");
      for (const JValue& o : j.items[2].items) {
        if (o.kind != JValue::K::kString) return bad("optional attribute names must be strings");
        // An optional name must be one of the attributes already declared, so this check has to
        // come after the loop that fills names.
        if (!names.contains(o.text)) {
          return bad("optional attribute \"" + o.text + "\" is not an attribute");
        }
        optional.push_back(o.text);
      }
    }
    return Type::Object(std::move(attrs), std::move(optional));
  }
  if (kind == "tuple") {
    if (j.items.size() != 2 || arg.kind != JValue::K::kArray) {
      return bad("tuple takes a list of element types");
    }
    std::vector<Type> elems;
    for (const JValue& e : arg.items) {
      auto et = TypeFrom(e);
      if (!et) return et;
      elems.push_back(std::move(*et));
    }
    return Type::Tuple(std::move(elems));
  }
  return bad("unknown type kind \"" + kind + "\"");
}

// --- values from the document model ---

class JsonDecoder {
 public:
  // The expected type, not the JSON, chooses how a node is read. Null is sorted out first because
  // every type accepts it, so a dynamic slot may hold a plain null without the "value" and "type"
  // wrapper.
  std::expected<Value, Error> Decode(const JValue& j, const Type& t) {
    if (j.kind != JValue::K::kNull) {
      switch (t.kind()) {
        case Kind::kDynamic:
          return Dynamic(j);
        case Kind::kList:
        case Kind::kSet:
        case Kind::kTuple:
          return Sequence(j, t);
        case Kind::kMap:
          return MapOf(j, t);
        case Kind::kObject:
          return ObjectOf(j, t);
        default:
          break;
      }
    }
    return Leaf(j, t);
  }

 private:
  using Result = std::expected<Value, Error>;

  // The error takes path_ as it stands, so a step must be pushed before the element it names is
  // decoded.
  CTY_OUTLINE std::unexpected<Error> Fail(std::string msg) const {
    return std::unexpected(Error(std::move(msg), path_));
  }
  CTY_OUTLINE std::unexpected<Error> FailNamed(std::string_view what, std::string_view name,
                                               std::string_view after = "") const {
    return Fail(std::string(what) + " \"" + std::string(name) + "\"" + std::string(after));
  }
  CTY_OUTLINE std::unexpected<Error> Mismatch(const Type& t, const JValue& j) const {
    return Fail(t.FriendlyName() + " required, found JSON " + JKindName(j.kind));
  }

  // Nulls and primitives, with the conversions JSON state allows.
  CTY_OUTLINE Result Leaf(const JValue& j, const Type& t) {
    // The null carries the expected type, so {"value":null,"type":"string"} yields a null string.
    if (j.kind == JValue::K::kNull) return NullVal(t);
    switch (t.kind()) {
      case Kind::kString:
        // For a number, text is the token from the input, so no reformatting takes place.
        if (j.kind == JValue::K::kString || j.kind == JValue::K::kNumber) return StringVal(j.text);
        if (j.kind == JValue::K::kBool) return StringVal(j.b ? "true" : "false");
        return Mismatch(t, j);
      case Kind::kNumber: {
        // A quoted number is accepted too. Both kinds keep their characters in text, and
        // Number::Parse decides whether a string such as "12" is a number.
        if (j.kind != JValue::K::kNumber && j.kind != JValue::K::kString) return Mismatch(t, j);
        auto n = Number::Parse(j.text);
        if (!n) return Fail(n.error().message);
        return NumberVal(std::move(*n));
      }
      case Kind::kBool:
        if (j.kind == JValue::K::kBool) return BoolVal(j.b);
        // Only these two exact words count; "1", "True" and the number 1 are mismatches.
        if (j.kind == JValue::K::kString && (j.text == "true" || j.text == "false")) {
          return BoolVal(j.text == "true");
        }
        return Mismatch(t, j);
      default:
        return Fail("unsupported type");
    }
  }

  CTY_OUTLINE Result Dynamic(const JValue& j) {
    if (j.kind != JValue::K::kObject) {
      return Fail("dynamic value must be an object with \"value\" and \"type\"");
    }
    const JValue* value = nullptr;
    const JValue* type = nullptr;
    for (size_t i = 0; i < j.keys.size(); ++i) {
      // slot points at the local pointer to fill, or is null for an unknown key. A pointer that is
      // already set reveals a duplicate, and the two keys may come in either order.
      const JValue** slot = j.keys[i] == "value" ? &value : j.keys[i] == "type" ? &type : nullptr;
      if (!slot) return FailNamed("invalid key", j.keys[i], " in a dynamic value");
      if (*slot) return FailNamed("duplicate key", j.keys[i], " in a dynamic value");
      *slot = &j.items[i];
    }
    if (!type) return Fail("missing type in a dynamic value");
    if (!value) return Fail("missing value in a dynamic value");
    // The type has to be known before the value can be read, which is why both are only located in
    // the loop above. Errors from TypeFrom have no path, so the message is wrapped again to say
    // where the slot is.
    auto t = TypeFrom(*type);
    if (!t) return Fail(t.error().message);
    // No path step is pushed, so an error inside the wrapped value is reported at the slot itself,
    // without a "value" step.
    return Decode(*value, *t);
  }

  CTY_OUTLINE Result Sequence(const JValue& j, const Type& t) {
    if (j.kind != JValue::K::kArray) return Mismatch(t, j);
    auto tuple = t.TupleElements();
    // Equal lengths are what make the tuple[i] in the loop valid. Lists and sets take any length.
    if (t.IsTuple() && tuple.size() != j.items.size()) {
      return Fail("tuple with " + std::to_string(tuple.size()) + " elements required, found " +
                  std::to_string(j.items.size()));
    }
    std::vector<Value> elems;
    elems.reserve(j.items.size());
    for (size_t i = 0; i < j.items.size(); ++i) {
      path_.Push(PathStep::Index(static_cast<int64_t>(i)));
      auto e = Decode(j.items[i], t.IsTuple() ? tuple[i] : t.ElementType());
      // The step is left on path_ on failure. That does no harm, because the error is already
      // built and DecodeJson uses a new decoder for each document.
      if (!e) return e;
      path_.Pop();
      elems.push_back(std::move(*e));
    }
    if (t.IsSet()) return MakeSet(t, std::move(elems));
    return MakeSequence(t, std::move(elems));
  }

  CTY_OUTLINE Result MapOf(const JValue& j, const Type& t) {
    if (j.kind != JValue::K::kObject) return Mismatch(t, j);
    std::vector<std::pair<std::string, Value>> entries;
    entries.reserve(j.items.size());
    for (size_t i = 0; i < j.items.size(); ++i) {
      path_.Push(PathStep::Key(j.keys[i]));
      auto e = Decode(j.items[i], t.ElementType());
      if (!e) return e;
      path_.Pop();
      entries.emplace_back(j.keys[i], std::move(*e));
    }
    return FinishMap(t, std::move(entries));
  }

  // Runs after all entries are decoded, so a bad value is reported ahead of a duplicate key. By
  // then path_ names the map itself, and the message names the key.
  CTY_OUTLINE Result FinishMap(const Type& t,
                               std::vector<std::pair<std::string, Value>> entries) const {
    std::optional<std::string> dup;
    Value v = MakeMapFromEntries(t, std::move(entries), &dup);
    if (dup) return FailNamed("duplicate map key", *dup);
    return v;
  }

  CTY_OUTLINE Result ObjectOf(const JValue& j, const Type& t) {
    if (j.kind != JValue::K::kObject) return Mismatch(t, j);
    auto attrs = t.Attributes();
    // Values are placed by the type's attribute order, not the document's. For attributes a and b,
    // {"b":1} fills index 1 and leaves index 0 to the last loop.
    std::vector<Value> values(attrs.size());
    std::vector<bool> seen(attrs.size());
    for (size_t i = 0; i < j.items.size(); ++i) {
      auto idx = t.AttributeIndex(j.keys[i]);
      // Checked before the path step is pushed: the path names the object and the message names
      // the attribute.
      if (!idx) return FailNamed("unsupported attribute", j.keys[i]);
      if (seen[*idx]) return FailNamed("duplicate attribute", j.keys[i]);
      seen[*idx] = true;
      path_.Push(PathStep::Attr(j.keys[i]));
      auto e = Decode(j.items[i], attrs[*idx].type);
      if (!e) return e;
      path_.Pop();
      values[*idx] = std::move(*e);
    }
    // A missing attribute becomes a null of its own type, whether or not the type lists it as
    // optional.
    for (size_t i = 0; i < attrs.size(); ++i) {
      if (!seen[i]) values[i] = NullVal(attrs[i].type);
    }
    return MakeSequence(t, std::move(values));
  }

  Path path_;
};

// Turns the calls of EncodeWalk into text. It keeps no nesting state: a comma is written before
// each item or key except index 0, so the walk must pass indexes that start at 0 in every
// container. Text written before an error stays in out_, and EncodeJson then drops it.
class JsonSink {
 public:
  // With false, EncodeWalk sends such a null through BeginDynamic and EndDynamic, giving
  // {"value":null,"type":"string"} for a null string. A null whose own type is dynamic is written
  // as plain null.
  static constexpr bool kNullBeforeDynamic = false;  // a typed null keeps its type

  std::optional<std::string> Unknown(const Value&, const Type&) {
    return "value is not yet known, so it cannot be written as JSON";
  }
  void Null() { out_ += "null"; }
  void String(std::string_view s) { WriteString(&out_, s); }
  void Bool(bool b) { out_ += b ? "true" : "false"; }
  // The parameter type is qualified because this method's own name hides the class inside
  // JsonSink.
  std::optional<std::string> Number(const cty::Number& n) {
    if (n.IsInfinity()) return "infinity cannot be written as JSON";
    out_ += n.CompactString();
    return std::nullopt;
  }
  // The value comes first, so the type is left to EndDynamic, which is given the same type again.
  void BeginDynamic(const Type&) { out_ += "{\"value\":"; }
  void EndDynamic(const Type& concrete) {
    out_ += ",\"type\":";
    WriteType(&out_, concrete);
    out_ += '}';
  }
  void BeginArray(size_t) { out_ += '['; }
  void Item(size_t i) {
    if (i) out_ += ',';
  }
  void EndArray() { out_ += ']'; }
  void BeginMap(size_t) { out_ += '{'; }
  void Key(size_t i, std::string_view k) {
    if (i) out_ += ',';
    WriteString(&out_, k);
    out_ += ':';
  }
  void EndMap() { out_ += '}'; }

  // Moves the text out, so it is called once, after the walk has succeeded.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

namespace {
void WriteDebug(std::string* out, const Value& v) {
  // Unknown and null are handled first, since neither has contents for the code below to read. The
  // unknown markers stand without quotes, so the output is not always JSON.
  if (v.IsUnknown()) {
    *out += v.refinements().empty() ? "<unknown>" : "<unknown, refined>";
    return;
  }
  if (v.IsNull()) {
    *out += "null";
    return;
  }
  switch (v.type().kind()) {
    case Kind::kString:
      return WriteString(out, v.AsString());
    case Kind::kNumber:
      *out += v.AsNumber().CompactString();
      return;
    case Kind::kBool:
      *out += v.AsBool() ? "true" : "false";
      return;
    default:
      break;
  }
  bool keyed = v.type().IsMap() || v.type().IsObject();
  auto elems = v.Elements();
  auto keys = v.MapKeys();
  auto attrs = v.type().Attributes();
  *out += keyed ? '{' : '[';
  for (size_t i = 0; i < elems.size(); ++i) {
    if (i) *out += ", ";
    if (keyed) {
      // Map entries take their name from keys. Where keys has no entry i, the attribute at the
      // same index is used, as an object's elements stand in attribute order.
      WriteString(out, i < keys.size() ? keys[i] : attrs[i].name);
      *out += ": ";
    }
    WriteDebug(out, elems[i]);
  }
  *out += keyed ? '}' : ']';
}
}  // namespace

std::string DebugString(const Value& v) {
  std::string out;
  WriteDebug(&out, v);
  return out;
}

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// namespace of their types. Failed assertions then show the contents instead of raw bytes.
void PrintTo(const Value& v, std::ostream* os) {
  *os << DebugString(v);
}
void PrintTo(const Type& t, std::ostream* os) {
  *os << TypeJson(t);
}

// The text must be exactly one JSON value. Syntax is checked to the end before any of it is
// matched to the type, so a syntax error hides a mismatch that comes earlier in the text.
std::expected<Value, Error> DecodeJson(std::string_view text, const Type& type) {
  auto doc = JParser(text).ParseDocument();
  if (!doc) return std::unexpected(doc.error());
  return JsonDecoder().Decode(*doc, type);
}

std::expected<std::string, Error> EncodeJson(const Value& v, const Type& type) {
  JsonSink sink;
  if (auto r = EncodeWalk(sink).Run(v, type); !r) return std::unexpected(r.error());
  return sink.Take();
}

std::expected<Type, Error> ParseTypeJson(std::string_view text) {
  return ParseTypeJsonNested(text, kMaxNesting);
}

// The limit counts JSON levels, not type levels. ["list","string"] needs a max_depth of 1, but
// ["object",{"a":"string"}] needs 2, because the attribute map is a level of its own.
std::expected<Type, Error> ParseTypeJsonNested(std::string_view text, int max_depth) {
  auto doc = JParser(text, max_depth).ParseDocument();
  if (!doc) return std::unexpected(doc.error());
  return TypeFrom(*doc);
}

std::string TypeJson(const Type& type) {
  std::string out;
  WriteType(&out, type);
  return out;
}

}  // namespace skelvane::cty
