// Sentences for declaration errors.
#include "tools/vmx/vmx_mismatch.h"

#include <charconv>
#include <vector>

#include "engine/table/key_encoding.h"
#include "filesvc/declarations/declarations.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/values/data_types.h"

namespace kv::vmx {
namespace {

// The code of a difference between schema and table. Any other code is explained from the schema
// and the error's own message.
constexpr char kMismatch[] = "D00001";

// A file error code taken apart: "FIELD : 2 : SIZE : D00001" gives kind FIELD, number 2, item SIZE
// and code D00001. Fields, memos and keys are numbered from 1; for COMPONENT the number packs both
// key and component.
struct CodeParts {
  std::string kind;
  size_t number = 0;
  std::string item;
  std::string code;
};

// Gives nullopt unless the text has exactly four parts and the second is a plain number that fits,
// so callers never see a half-filled CodeParts.
std::optional<CodeParts> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  // Steps over the three characters of the separator; what follows the last one is added after the
  // loop.
  for (size_t sep; (sep = text.find(" : ", at)) != std::string::npos; at = sep + 3) {
    parts.push_back(text.substr(at, sep - at));
  }
  parts.push_back(text.substr(at));
  if (parts.size() != 4) return std::nullopt;
  CodeParts p{parts[0], 0, parts[2], parts[3]};
  const auto r = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), p.number);
  // The number must use up its whole part: "2x" stops at the x and is refused, as are an empty
  // part and a value too large for size_t.
  if (r.ec != std::errc() || r.ptr != parts[1].data() + parts[1].size()) return std::nullopt;
  return p;
}

// Only 1 takes the singular, so zero reads "0 fields". The s is simply appended, which suits words
// with a regular plural.
std::string Plural(size_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// "in the schema but ... in the table."
std::string Sides(const std::string& declared, const std::string& stored) {
  return declared + " in the schema but " + stored + " in the table.";
}

// Lists the words in a fixed order, so equal attributes read the same on both sides of a sentence.
// No known bit gives "no attributes", which still fits after "has".
std::string KeyAttributes(uint32_t declared_bits) {
  std::string words;
  const std::pair<uint32_t, const char*> kWords[] = {
      {filesvc::kKeyDup, "DUP"}, {filesvc::kKeyOpt, "OPT"}, {filesvc::kKeyNocase, "NOCASE"},
      {filesvc::kKeyIndex, "INDEX"}};
  for (const auto& [bit, word] : kWords) {
    if ((declared_bits & bit) != 0) words += (words.empty() ? "" : " ") + std::string(word);
  }
  return words.empty() ? "no attributes" : words;
}

// Compares totals, so the number in the code plays no part. With 3 fields against 2 it gives "The
// schema declares 3 fields, the table has 2."
std::string FileSentence(const CodeParts& p, const Schema& d, const engine::TableDefinition& s) {
  auto counts = [](size_t declared, size_t stored, const std::string& word) {
    return "The schema declares " + Plural(declared, word) + ", the table has " +
           std::to_string(stored) + ".";
  };
  if (p.item == "FIELDS") return counts(d.fields.size(), s.fields.size(), "field");
  if (p.item == "MEMOS") return counts(d.memos.size(), s.memos.size(), "memo");
  if (p.item == "KEYS") return counts(d.keys.size(), s.keys.size(), "key");
  return "";
}

// Like the memo and key versions, returns an empty string when either side lacks the numbered item
// or the item has no sentence.
std::string FieldSentence(const CodeParts& p, const Schema& d, const engine::TableDefinition& s) {
  const size_t i = p.number - 1;
  if (i >= d.fields.size() || i >= s.fields.size()) return "";
  const SchemaField& f = d.fields[i];
  const engine::DefinitionField& t = s.fields[i];
  const std::string head = "Field " + std::to_string(p.number) + " (" + f.name + ") ";
  if (p.item == "TYPE") {
    return head + "is " + Sides(std::string("a ") + filesvc::DataTypeName(f.type),
                                std::string("a ") + filesvc::DataTypeName(t.type));
  }
  if (p.item == "SIZE") {
    // The declared size is that of one element, so it is multiplied up to the whole field: 3
    // elements of 4 bytes read "12 bytes long".
    return head + "is " + Sides(Plural(ElementSize(f) * f.elements, "byte") + " long",
                                Plural(t.size, "byte"));
  }
  if (p.item == "DIM") {
    return head + "has " + Sides(Plural(f.elements, "element"), Plural(t.element_count, "element"));
  }
  if (p.item == "PLACES") {
    return head + "has " + Sides(Plural(f.places, "decimal place"), Plural(t.places, "decimal place"));
  }
  if (p.item == "OVER") {
    // Looks at the table's side alone: the error already says the two differ, so the schema must
    // be the opposite.
    return head + (t.overlaid ? "lies over another field in the table, not in the schema."
                              : "lies over another field in the schema, not in the table.");
  }
  return "";
}

std::string MemoSentence(const CodeParts& p, const Schema& d, const engine::TableDefinition& s) {
  const size_t i = p.number - 1;
  if (i >= d.memos.size() || i >= s.memos.size()) return "";
  const SchemaMemo& m = d.memos[i];
  const engine::DefinitionMemo& t = s.memos[i];
  const std::string head = "Memo " + std::to_string(p.number) + " (" + m.name + ") ";
  if (p.item == "SIZE") return head + "holds " + Sides(Plural(m.size, "byte"), Plural(t.size, "byte"));
  if (p.item == "BINARY") {
    // The table keeps this as an attribute bit, the schema as a bool; both are turned into the
    // same words.
    const bool binary = (t.attributes & engine::kDefinitionMemoBinary) != 0;
    return head + "is " + Sides(m.binary ? "binary" : "text", binary ? "binary" : "text");
  }
  return "";
}

std::string KeySentence(const CodeParts& p, const Schema& d, const engine::TableDefinition& s) {
  const size_t i = p.number - 1;
  if (i >= d.keys.size() || i >= s.keys.size()) return "";
  const SchemaKey& k = d.keys[i];
  const std::string head = "Key " + std::to_string(p.number) + " (" + k.name + ") ";
  if (p.item == "ATTRIBUTE") {
    // Converts the stored definition to a Schema first, so that both sides carry the filesvc key
    // bits that KeyAttributes tests.
    const Schema stored = SchemaOf(s);
    return head + "has " + Sides(KeyAttributes(k.attributes & ~filesvc::kKeyPrimary),
                                 KeyAttributes(stored.keys[i].attributes & ~filesvc::kKeyPrimary));
  }
  if (p.item == "FIELDS") {
    return head + "has " + Sides(Plural(k.components.size(), "component"),
                                 Plural(s.keys[i].components.size(), "component"));
  }
  return "";
}

std::string ComponentSentence(const CodeParts& p, const Schema& d, const engine::TableDefinition& s) {
  // The number is 1000 times the key plus the component, both counted from 1. The lowest is
  // therefore 1001, and anything smaller would wrap in the subtraction below.
  if (p.number < 1001) return "";
  // For 2003, 1002 / 1000 gives key index 1 and 1002 % 1000 gives component index 2: the third
  // component of the second key.
  const size_t key = (p.number - 1001) / 1000;
  const size_t component = (p.number - 1001) % 1000;
  if (key >= d.keys.size() || key >= s.keys.size()) return "";
  if (component >= d.keys[key].components.size() || component >= s.keys[key].components.size()) return "";
  const SchemaComponent& c = d.keys[key].components[component];
  const engine::DefinitionComponent& t = s.keys[key].components[component];
  const std::string head = "Component " + std::to_string(component + 1) + " of key " +
                           std::to_string(key + 1) + " (" + d.keys[key].name + ") ";
  if (p.item == "FIELD") {
    // A stored field may have no name, or the index may lie outside the field list; its number
    // counted from 1 then stands in for the name.
    const std::string stored = t.field < s.fields.size() && s.fields[t.field].name
                                   ? *s.fields[t.field].name
                                   : std::to_string(t.field + 1);
    return head + "is " + Sides("on field " + d.fields[c.field].name, "on field " + stored);
  }
  if (p.item == "ASCENDING") {
    return head + "is " + Sides(c.descending ? "descending" : "ascending",
                                t.descending ? "descending" : "ascending");
  }
  return "";
}

// The item a declaration fault names, for the faults that are not mismatches.
std::string ItemName(const CodeParts& p, const Schema& d) {
  // Number 0 wraps to the largest size_t, which the bounds checks below turn away.
  const size_t i = p.number - 1;
  if (p.kind == "FIELD" && i < d.fields.size()) return "Field " + std::to_string(p.number) + " (" + d.fields[i].name + ")";
  if (p.kind == "MEMO/BLOB" && i < d.memos.size()) return "Memo " + std::to_string(p.number) + " (" + d.memos[i].name + ")";
  if (p.kind == "KEY" && i < d.keys.size()) return "Key " + std::to_string(p.number) + " (" + d.keys[i].name + ")";
  return "";
}

}  // namespace

// Gives a sentence for a declaration error, or an empty string when none can be made. Faults of
// the schema itself need only `declared`; mismatches also need `stored`, and the kind picks the
// function that words them.
std::string ExplainDeclarationError(const VmxError& error, const Schema& declared,
                                    const std::optional<engine::TableDefinition>& stored) {
  if (error.code != filesvc::kInvalidRecordDeclaration) return "";
  const std::optional<CodeParts> parts = Split(error.file_error_code);
  // Only FILE errors may carry number 0; the other kinds subtract 1 from it to get an index.
  if (!parts || (parts->number == 0 && parts->kind != "FILE")) return "";
  // For field 1 named A this gives "Field 1 (A) of the schema: ", then the error's message and a
  // full stop. FILE and COMPONENT faults have no item name and so give no sentence.
  if (parts->code != kMismatch) {
    const std::string item = ItemName(*parts, declared);
    return item.empty() ? "" : item + " of the schema: " + error.file_error_message + ".";
  }
  // A mismatch sentence quotes both sides, so without the table's definition there is nothing to
  // say.
  if (!stored) return "";
  if (parts->kind == "FILE") return FileSentence(*parts, declared, *stored);
  if (parts->kind == "FIELD") return FieldSentence(*parts, declared, *stored);
  if (parts->kind == "MEMO/BLOB") return MemoSentence(*parts, declared, *stored);
  if (parts->kind == "KEY") return KeySentence(*parts, declared, *stored);
  if (parts->kind == "COMPONENT") return ComponentSentence(*parts, declared, *stored);
  return "";
}

}  // namespace kv::vmx
