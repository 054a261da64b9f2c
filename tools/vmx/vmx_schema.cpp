// Reading schemas: JSON through a SAX pass that notes the line of every
// value, so that each refusal can name where it is.
#include "tools/vmx/vmx_schema.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <map>
#include <set>

#include "engine/driver/velmarix_driver.h"
#include "filesvc/values/data_types.h"
#include "filesvc/declarations/declarations.h"
#include "engine/table/key_encoding.h"

namespace kv::vmx {
namespace {

using Json = nlohmann::json;

// An input iterator over the text that counts the lines it has passed.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  // Points outside the iterator so that all copies share one count: the JSON library takes
  // iterators by value, and the parser must see how far its copy has come.
  int* line = nullptr;
  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    // Counted as the newline is passed, so what follows is on the new line. A CRLF ending counts
    // once, by its '\n'.
    if (*at == '\n') ++*line;
    ++at;
    return *this;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
  bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

// The deepest nesting of a schema: the object, a list, an item, and a key's
// list of components or attributes.
constexpr size_t kMaxDepth = 4;
// No member of a schema has a longer name; a longer one is refused as it is
// read, which keeps the paths noted below short.
constexpr size_t kMaxMemberName = 32;

// Builds the document and notes the line each value starts on, by its JSON
// pointer ("/fields/2/size"). It refuses, with the line, what no schema
// holds and what would make the noting costly: nesting deeper than
// kMaxDepth, a member name longer than kMaxMemberName, and a member given
// twice in one object (JSON would silently keep the last). So the work and
// the memory grow with the length of the text alone.
class LineNotingParser {
 public:
  // The `false` makes the DOM builder report an error by its return value instead of throwing. The
  // document and the line counter belong to the caller and must outlive the parser.
  LineNotingParser(Json& root, const int* line) : dom_(root, false), line_(line) {}

  bool null() { return Note() && dom_.null() && Done(); }
  bool boolean(bool v) { return Note() && dom_.boolean(v) && Done(); }
  bool number_integer(Json::number_integer_t v) { return Note() && dom_.number_integer(v) && Done(); }
  bool number_unsigned(Json::number_unsigned_t v) { return Note() && dom_.number_unsigned(v) && Done(); }
  bool number_float(Json::number_float_t v, const std::string& s) {
    return Note() && dom_.number_float(v, s) && Done();
  }
  bool string(std::string& v) { return Note() && dom_.string(v) && Done(); }
  bool binary(Json::binary_t& v) { return Note() && dom_.binary(v) && Done(); }
  bool start_object(std::size_t n) { return Note() && Push(false) && dom_.start_object(n); }
  bool start_array(std::size_t n) { return Note() && Push(true) && dom_.start_array(n); }
  bool key(std::string& k) {
    if (k.size() > kMaxMemberName) {
      return Refuse("unknown member \"" + k.substr(0, kMaxMemberName) + "...\" (" +
                    std::to_string(k.size()) + " characters)");
    }
    if (!stack_.back().keys.insert(k).second) {
      return Refuse("the member \"" + k + "\" is given twice in one object");
    }
    stack_.back().key = k;
    return dom_.key(k);
  }
  bool end_object() { return Pop() && dom_.end_object() && Done(); }
  bool end_array() { return Pop() && dom_.end_array() && Done(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_line_ = *line_;
    error_ = e.what();
    // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
    const size_t colon = error_.find("]: ");
    const size_t at = error_.find(": ", colon == std::string::npos ? 0 : colon + 3);
    if (at != std::string::npos) error_ = error_.substr(at + 2);
    return false;
  }

  const std::map<std::string, int>& lines() const { return lines_; }
  const std::string& error() const { return error_; }
  int error_line() const { return error_line_; }

 private:
  struct Level {
    bool array = false;
    size_t index = 0;
    std::string key;
    std::string path;
    std::set<std::string> keys;  // the members of an object so far
  };

  bool Refuse(const std::string& text) {
    error_line_ = *line_;
    error_ = text;
    return false;
  }

  std::string Here() const {
    if (stack_.empty()) return "";
    const Level& l = stack_.back();
    return l.path + "/" + (l.array ? std::to_string(l.index) : l.key);
  }
  bool Note() {
    lines_.emplace(Here(), *line_);
    return true;
  }
  bool Push(bool array) {
    if (stack_.size() >= kMaxDepth) {
      return Refuse("nested deeper than a schema goes (" + std::to_string(kMaxDepth) +
                    " levels of objects and lists)");
    }
    stack_.push_back({array, 0, "", Here(), {}});
    return true;
  }
  bool Pop() {
    stack_.pop_back();
    return true;
  }
  // After a value: the next element of an array is the next index.
  bool Done() {
    if (!stack_.empty() && stack_.back().array) ++stack_.back().index;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  const int* line_;
  std::vector<Level> stack_;
  std::map<std::string, int> lines_;
  std::string error_;
  int error_line_ = 0;
};

// Thrown by SchemaReader::Fail and turned into a SchemaError by ParseSchema, so a check at any
// depth can stop the reading without handing a status back.
struct Failure {
  std::string message;
};

// Validation of the parsed document, every refusal with its line.
class SchemaReader {
 public:
  explicit SchemaReader(const std::map<std::string, int>& lines) : lines_(lines) {}

  // Fields must be read before keys, since ReadKey looks its components up in schema.fields.
  // CheckNames needs all three lists and so comes last. The first refusal ends the reading.
  Schema Read(const Json& root) {
    if (!root.is_object()) Fail("", "the schema must be a JSON object");
    Allow(root, "", "the schema", {"oem", "fields", "keys", "memos"});
    Schema schema;
    if (root.contains("oem")) schema.oem = Bool(root["oem"], "/oem", "oem");
    const Json& fields = List(root, "fields", true);
    for (size_t i = 0; i < fields.size(); ++i) schema.fields.push_back(ReadField(fields[i], i));
    const Json& keys = List(root, "keys", false);
    for (size_t i = 0; i < keys.size(); ++i) schema.keys.push_back(ReadKey(keys[i], i, schema));
    const Json& memos = List(root, "memos", false);
    for (size_t i = 0; i < memos.size(); ++i) schema.memos.push_back(ReadMemo(memos[i], i));
    CheckNames(schema);
    return schema;
  }

 private:
  // Does not return, so code after a check may rely on what was checked. If key 1 lacks its
  // components, "/keys/0/components" has no line and the search settles on "/keys/0".
  [[noreturn]] void Fail(const std::string& path, const std::string& text) const {
    auto it = lines_.find(path);
    // A missing member: the line of the object it is missing from.
    std::string p = path;
    while (it == lines_.end() && !p.empty()) {
      p = p.substr(0, p.rfind('/'));
      it = lines_.find(p);
    }
    const int line = it == lines_.end() ? 1 : it->second;
    throw Failure{"line " + std::to_string(line) + ": " + text};
  }

  void Allow(const Json& object, const std::string& path, const std::string& what,
             std::set<std::string> names) const {
    // nlohmann::json keeps members sorted by name, so of several unknown ones the first by name is
    // reported, not the first in the file.
    for (const auto& [k, v] : object.items()) {
      if (names.count(k) == 0) Fail(path + "/" + k, what + ": unknown member \"" + k + "\"");
    }
  }

  const Json& List(const Json& root, const char* name, bool required) {
    // Static because a reference to it is returned and must stay valid after the call.
    static const Json kEmpty = Json::array();
    const std::string path = std::string("/") + name;
    // operator[] on a const Json must not be asked for an absent member, hence contains() first,
    // here and in the readers below.
    if (!root.contains(name)) {
      if (required) Fail("", std::string("the schema has no \"") + name + "\" list");
      return kEmpty;
    }
    const Json& list = root[name];
    if (!list.is_array()) Fail(path, std::string("\"") + name + "\" must be a list");
    return list;
  }

  bool Bool(const Json& v, const std::string& path, const std::string& what) const {
    if (!v.is_boolean()) Fail(path, what + ": must be true or false");
    return v.get<bool>();
  }
  std::string Text(const Json& v, const std::string& path, const std::string& what) const {
    if (!v.is_string()) Fail(path, what + ": must be a text");
    return v.get<std::string>();
  }
  uint32_t Number(const Json& v, const std::string& path, const std::string& what,
                  uint32_t low, uint32_t high) const {
    // Written as 3.0 a number is a float and is refused. An unsigned value too large for int64_t
    // turns negative in get and fails the lower bound, so the cast below cannot lose digits.
    if (!v.is_number_integer() || v.get<int64_t>() < low || v.get<int64_t>() > high) {
      Fail(path, what + ": must be a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high));
    }
    return static_cast<uint32_t>(v.get<int64_t>());
  }

  // Also establishes that the item is an object, so the readers call it before they touch another
  // member. `what` holds just the position then ("field 2"); they add the name once it is known.
  std::string ItemName(const Json& item, const std::string& path, const std::string& what) const {
    if (!item.is_object()) Fail(path, what + ": must be an object");
    if (!item.contains("name")) Fail(path, what + ": has no \"name\"");
    const std::string name = Text(item["name"], path + "/name", what);
    if (name.empty()) Fail(path + "/name", what + ": the name is empty");
    return name;
  }

  SchemaField ReadField(const Json& item, size_t i) {
    const std::string path = "/fields/" + std::to_string(i);
    std::string what = "field " + std::to_string(i + 1);
    SchemaField f;
    f.name = ItemName(item, path, what);
    what += " (" + f.name + ")";
    Allow(item, path, what, {"name", "type", "size", "places", "dim"});
    if (!item.contains("type")) Fail(path, what + ": has no \"type\"");
    const std::string type = Text(item["type"], path + "/type", what);
    f.type = TypeOfName(type);
    if (f.type == 0) Fail(path + "/type", what + ": unknown type \"" + type + "\"");
    const bool text = filesvc::IsStringType(f.type);
    const bool decimal = filesvc::IsDecimalType(f.type);
    if (text || decimal) {
      if (!item.contains("size")) Fail(path, what + ": a " + type + " needs a \"size\"");
      f.length = Number(item["size"], path + "/size", what, 1, decimal ? 16 : 65535);
    } else if (item.contains("size")) {
      Fail(path + "/size", what + ": a " + type + " has no \"size\"");
    }
    if (item.contains("places")) {
      if (!decimal) Fail(path + "/places", what + ": only a DECIMAL has \"places\"");
      f.places = static_cast<uint8_t>(
          Number(item["places"], path + "/places", what, 0, 2 * f.length - 1));
    }
    if (item.contains("dim")) f.elements = Number(item["dim"], path + "/dim", what, 1, 65535);
    return f;
  }

  static uint8_t TypeOfName(const std::string& name) {
    for (int t = 1; t <= 30; ++t) {
      // The types a Velmarix field may have; a GROUP is not written by name.
      if (t == filesvc::TypeNumber(filesvc::DataType::GROUP) || !engine::IsVelmarixFieldType(t)) {
        continue;
      }
      if (name == filesvc::DataTypeName(t)) return static_cast<uint8_t>(t);
    }
    return 0;
  }

  SchemaKey ReadKey(const Json& item, size_t i, const Schema& schema) {
    const std::string path = "/keys/" + std::to_string(i);
    std::string what = "key " + std::to_string(i + 1);
    SchemaKey k;
    k.name = ItemName(item, path, what);
    what += " (" + k.name + ")";
    Allow(item, path, what, {"name", "components", "attributes"});
    // Absent, not a list and empty all get the same refusal. The order matters: the later tests
    // use the member that the first one finds.
    if (!item.contains("components") || !item["components"].is_array() ||
        item["components"].empty()) {
      Fail(path + "/components", what + ": needs a list of \"components\"");
    }
    const Json& components = item["components"];
    for (size_t c = 0; c < components.size(); ++c) {
      const std::string cpath = path + "/components/" + std::to_string(c);
      const std::string text = Text(components[c], cpath, what);
      // A sign and at least one character: "+ID" passes, while "+" and "ID" are refused.
      if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) {
        Fail(cpath, what + ": component \"" + text + "\" must be a field name after + or -");
      }
      const std::string field = text.substr(1);
      // The key stores the field's index, not its name. The first match wins; a repeated field
      // name makes CheckNames refuse the schema, so no ambiguous index gets out.
      size_t f = 0;
      while (f < schema.fields.size() && schema.fields[f].name != field) ++f;
      if (f == schema.fields.size()) Fail(cpath, what + ": no field \"" + field + "\"");
      k.components.push_back({f, text[0] == '-'});
    }
    if (item.contains("attributes")) {
      const Json& words = item["attributes"];
      if (!words.is_array()) Fail(path + "/attributes", what + ": \"attributes\" must be a list");
      for (size_t a = 0; a < words.size(); ++a) {
        const std::string apath = path + "/attributes/" + std::to_string(a);
        const std::string word = Text(words[a], apath, what);
        const uint32_t bit = AttributeOfName(word);
        if (bit == 0) Fail(apath, what + ": unknown attribute \"" + word + "\"");
        // Bits are combined with OR, so a word listed twice changes nothing.
        k.attributes |= bit;
      }
    }
    return k;
  }

  // Words must match exactly, in capitals. 0 stands for unknown, so an entry added here needs a
  // nonzero bit.
  static uint32_t AttributeOfName(const std::string& word) {
    const std::pair<const char*, uint32_t> kWords[] = {
        {"DUP", filesvc::kKeyDup},         {"OPT", filesvc::kKeyOpt},
        {"NOCASE", filesvc::kKeyNocase},   {"PRIMARY", filesvc::kKeyPrimary},
        {"INDEX", filesvc::kKeyIndex}};
    for (const auto& [name, bit] : kWords) {
      if (word == name) return bit;
    }
    return 0;
  }

  SchemaMemo ReadMemo(const Json& item, size_t i) {
    const std::string path = "/memos/" + std::to_string(i);
    std::string what = "memo " + std::to_string(i + 1);
    SchemaMemo m;
    m.name = ItemName(item, path, what);
    what += " (" + m.name + ")";
    Allow(item, path, what, {"name", "size", "binary", "blob"});
    // The flags are read before the size because `blob` decides its rule: a blob may leave the
    // size out or give 0, a memo must give at least 1.
    if (item.contains("binary")) m.binary = Bool(item["binary"], path + "/binary", what);
    if (item.contains("blob")) m.blob = Bool(item["blob"], path + "/blob", what);
    if (!item.contains("size")) {
      if (!m.blob) Fail(path, what + ": a memo needs a \"size\"");
    } else {
      m.size = Number(item["size"], path + "/size", what, m.blob ? 0 : 1, filesvc::kMaxMemoSize);
    }
    return m;
  }

  // Names are compared without case, as the table's columns are (a CSV
  // header matches them so): "A" and "a" could not both be given back.
  static std::string Folded(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  }

  void CheckNames(const Schema& schema) const {
    std::map<std::string, std::string> seen;  // folded -> as first written
    auto check = [&](const std::string& name, const std::string& path) {
      const auto [it, fresh] = seen.emplace(Folded(name), name);
      if (fresh) return;
      if (it->second == name) Fail(path, "the name \"" + name + "\" is used twice");
      Fail(path, "the name \"" + name + "\" is used twice: \"" + it->second +
                     "\" differs only in case, and names are not case-sensitive");
    };
    for (size_t i = 0; i < schema.fields.size(); ++i) {
      check(schema.fields[i].name, "/fields/" + std::to_string(i) + "/name");
    }
    for (size_t i = 0; i < schema.memos.size(); ++i) {
      check(schema.memos[i].name, "/memos/" + std::to_string(i) + "/name");
    }
    std::set<std::string> keys;
    for (size_t i = 0; i < schema.keys.size(); ++i) {
      if (!keys.insert(Folded(schema.keys[i].name)).second) {
        Fail("/keys/" + std::to_string(i) + "/name",
             "the key name \"" + schema.keys[i].name + "\" is used twice");
      }
    }
    if (schema.fields.empty()) Fail("/fields", "the schema declares no field");
    if (schema.keys.size() > 240) Fail("/keys", "a table has at most 240 keys");
    if (schema.memos.size() > 255) Fail("/memos", "a table has at most 255 memos");
  }

  // Owned by the LineNotingParser, which must outlive the reader.
  const std::map<std::string, int>& lines_;
};

// Translates the engine's stored key bits into the declaration bits that SchemaKey uses.
uint32_t KeyAttributesOf(uint8_t stored) {
  uint32_t bits = 0;
  if (stored & engine::kKeyAttrDup) bits |= filesvc::kKeyDup;
  if (stored & engine::kKeyAttrOpt) bits |= filesvc::kKeyOpt;
  if (stored & engine::kKeyAttrNocase) bits |= filesvc::kKeyNocase;
  if (stored & engine::kKeyAttrPrimary) bits |= filesvc::kKeyPrimary;
  // Two stored kinds end in the same declaration bit, so the schema does not tell them apart.
  if (stored & (engine::kKeyAttrIndex | engine::kKeyAttrDynamic)) bits |= filesvc::kKeyIndex;
  return bits;
}

// Members of the group at `g`: the fields after it that lie inside its
// first element, and inside any group among them.
uint32_t MembersOf(const std::vector<engine::DefinitionField>& fields, size_t g) {
  const engine::DefinitionField& group = fields[g];
  // A group's size covers all its elements: 30 bytes in 3 elements give 10 each, so a group at
  // offset 4 has members from 4 up to 14. With no elements the range is empty and no member is
  // found.
  const uint32_t element = group.element_count == 0 ? 0 : group.size / group.element_count;
  const uint32_t end = group.offset + element;
  size_t i = g + 1;
  // Stops at the first field that reaches outside the element. The last condition also keeps out a
  // field of size 0 that sits exactly at the end.
  while (i < fields.size() && fields[i].offset >= group.offset &&
         fields[i].offset + fields[i].size <= end && fields[i].offset < end) {
    ++i;
  }
  return static_cast<uint32_t>(i - g - 1);
}

}  // namespace

// Works in two passes: the SAX parse fills the document and the line map, then SchemaReader
// validates the one with the help of the other. A syntax error therefore hides any refusal of
// content.
std::variant<Schema, SchemaError> ParseSchema(const std::string& json_text) {
  int line = 1;
  Json root;
  LineNotingParser parser(root, &line);
  CountingIterator begin{json_text.data(), &line};
  CountingIterator end{json_text.data() + json_text.size(), &line};
  // The parser writes into `root` through its reference, so the document is complete only when
  // this returns true.
  if (!Json::sax_parse(begin, end, &parser)) {
    return SchemaError{"line " + std::to_string(parser.error_line()) + ": " + parser.error()};
  }
  try {
    return SchemaReader(parser.lines()).Read(root);
  } catch (const Failure& f) {
    return SchemaError{f.message};
  }
}

// Keeps fields, memos and keys in the definition's order, one for one, so component indexes carry
// over unchanged. `oem` is not taken from the definition and stays false.
Schema SchemaOf(const engine::TableDefinition& definition) {
  Schema schema;
  const auto& fields = definition.fields;
  // Where the next field would start if it followed directly on the one before.
  uint32_t running = 0;
  std::vector<std::pair<size_t, uint32_t>> groups;  // last member index, running after the group
  for (size_t i = 0; i < fields.size(); ++i) {
    const engine::DefinitionField& d = fields[i];
    SchemaField f;
    f.name = d.name.value_or("");
    f.type = d.type;
    // A stored count of 0 becomes 1, which also keeps the group size division below from dividing
    // by zero.
    f.elements = d.element_count == 0 ? 1 : d.element_count;
    if (filesvc::IsStringType(d.type)) f.length = d.element_length;
    if (filesvc::IsDecimalType(d.type)) {
      f.length = d.decimal_size;
      f.places = d.places;
    }
    if (d.type == filesvc::TypeNumber(filesvc::DataType::GROUP)) {
      f.group_size = d.size / f.elements;
      f.members = MembersOf(fields, i);
    }
    // Only a field out of sequence gets an explicit offset. After a field at 0 to 20, one of 4
    // bytes laid over it gets offset 0; the next, at 20, then gets offset 20 since 4 was expected.
    if (d.offset != running) f.offset = d.offset;
    running = d.offset + d.size;
    if (f.members > 0) {
      // For a group at 4 with 3 elements of 10 bytes, 34 is put aside while its members are walked
      // from 4.
      groups.push_back({i + f.members, running});
      running = d.offset;  // the members start where the group does
    }
    // After the last member the position jumps from the end of the first element, 14, to the end
    // of the whole group, 34. Nested groups may end on the same field: the inner is popped first,
    // so the outer one's end stands.
    while (!groups.empty() && groups.back().first == i) {
      running = groups.back().second;
      groups.pop_back();
    }
    schema.fields.push_back(std::move(f));
  }
  for (const engine::DefinitionMemo& m : definition.memos) {
    SchemaMemo memo;
    // The label is preferred; an absent or empty one gives way to the external name, and without
    // either the name is empty.
    memo.name = m.label && !m.label->empty() ? *m.label : m.external_name.value_or("");
    memo.size = m.size;
    memo.binary = (m.attributes & engine::kDefinitionMemoBinary) != 0;
    memo.blob = (m.attributes & engine::kDefinitionMemoBlob) != 0;
    schema.memos.push_back(std::move(memo));
  }
  for (const engine::DefinitionKey& k : definition.keys) {
    SchemaKey key;
    key.name = k.label && !k.label->empty() ? *k.label : k.external_name.value_or("");
    key.attributes = KeyAttributesOf(k.attributes);
    for (const engine::DefinitionComponent& c : k.components) {
      key.components.push_back({c.field, c.descending != 0});
    }
    schema.keys.push_back(std::move(key));
  }
  return schema;
}

// Strings and decimals carry their size in the field, a group has the one SchemaOf worked out, and
// the rest depend on the type alone.
uint32_t ElementSize(const SchemaField& field) {
  if (filesvc::IsStringType(field.type) || filesvc::IsDecimalType(field.type)) return field.length;
  if (field.type == filesvc::TypeNumber(filesvc::DataType::GROUP)) return field.group_size;
  return filesvc::FixedTypeSize(field.type);
}

}  // namespace kv::vmx
