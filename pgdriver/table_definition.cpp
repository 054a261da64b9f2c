#include "pgdriver/table_definition.h"

#include <sstream>
#include <vector>

#include "filesvc/declarations/declaration_check.h"
#include "filesvc/values/data_types.h"

namespace kv::pgdriver {

namespace {

using filesvc::DeclarationKind;

constexpr char kPrefix[] = "kelvardo 1";
constexpr uint32_t kKeyPrimary = 0x10;

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

std::vector<long> Numbers(const std::string& text) {
  std::vector<long> out;
  for (const std::string& n : Split(text, ',')) out.push_back(std::strtol(n.c_str(), nullptr, 10));
  return out;
}

std::string FieldText(const filesvc::DriverFieldEntry& f) {
  const bool decimal = f.type == filesvc::TypeNumber(filesvc::DataType::DECIMAL) ||
                       f.type == filesvc::TypeNumber(filesvc::DataType::PDECIMAL);
  return "F" + std::to_string(f.type) + "," + std::to_string(f.elementCount) + "," +
         std::to_string(f.size) + "," + (f.overlaid ? "1" : "0") + "," +
         std::to_string(decimal ? f.decimalPlaces : 0) + "," + std::to_string(decimal ? f.decimalSize : 0);
}

int32_t Mismatch(DeclarationKind kind, const char* name, int32_t number) {
  return filesvc::SetDeclarationError(kind, filesvc::kMismatchesStoredFile, name, number, true,
                                      std::nullopt);
}

}  // namespace

std::string DefinitionText(const filesvc::DriverInstance& instance) {
  std::string text = kPrefix;
  text += ";" + std::to_string(instance.fields.size()) + "," + std::to_string(instance.memos.size()) +
          "," + std::to_string(instance.keys.size());
  for (const filesvc::DriverFieldEntry& f : instance.fields) text += ";" + FieldText(f);
  for (const auto& m : instance.memos) {
    text += ";M" + std::to_string(m->size) + "," + std::to_string(m->attributes);
  }
  for (const auto& k : instance.keys) {
    text += ";K" + std::to_string(k->attributes & 0x7F);
    for (const filesvc::DriverKeyComponent& c : k->components) {
      text += "/" + std::to_string(c.field->number) + "," + (c.descending ? "1" : "0");
    }
  }
  return text;
}

int32_t CompareDefinition(const std::string& stored, const filesvc::DriverInstance& instance) {
  const std::vector<std::string> parts = Split(stored, ';');
  if (parts.size() < 2 || parts[0] != kPrefix) return Mismatch(DeclarationKind::kFile, "VERSION", 0);
  const std::vector<long> counts = Numbers(parts[1]);
  if (counts.size() != 3) return Mismatch(DeclarationKind::kFile, "VERSION", 0);
  if (counts[0] != static_cast<long>(instance.fields.size())) return Mismatch(DeclarationKind::kFile, "FIELDS", 0);
  if (counts[1] != static_cast<long>(instance.memos.size())) return Mismatch(DeclarationKind::kFile, "MEMOS", 0);
  if (counts[2] != static_cast<long>(instance.keys.size())) return Mismatch(DeclarationKind::kFile, "KEYS", 0);
  if (parts.size() != 2 + instance.fields.size() + instance.memos.size() + instance.keys.size()) {
    return Mismatch(DeclarationKind::kFile, "VERSION", 0);
  }
  size_t at = 2;
  for (size_t i = 0; i < instance.fields.size(); ++i, ++at) {
    const std::vector<long> s = Numbers(parts[at].substr(1));
    const std::vector<long> d = Numbers(FieldText(instance.fields[i]).substr(1));
    const int32_t n = filesvc::FieldFaultNumber(static_cast<uint32_t>(i));
    if (s.size() != 6) return Mismatch(DeclarationKind::kField, "TYPE", n);
    if (s[0] != d[0]) return Mismatch(DeclarationKind::kField, "TYPE", n);
    if (s[1] != d[1]) return Mismatch(DeclarationKind::kField, "DIM", n);
    if (s[2] != d[2]) return Mismatch(DeclarationKind::kField, "SIZE", n);
    if (s[3] != d[3]) return Mismatch(DeclarationKind::kField, "OVER", n);
    if (s[4] != d[4]) return Mismatch(DeclarationKind::kField, "PLACES", n);
    if (s[5] != d[5]) return Mismatch(DeclarationKind::kField, "SIZE", n);
  }
  for (size_t i = 0; i < instance.memos.size(); ++i, ++at) {
    const std::vector<long> s = Numbers(parts[at].substr(1));
    const filesvc::DriverMemoEntry& m = *instance.memos[i];
    const int32_t n = static_cast<int32_t>(i + 1);
    if (s.size() != 2) return Mismatch(DeclarationKind::kMemo, "SIZE", n);
    if ((m.attributes & filesvc::kMemoBlob) == 0 && s[0] != static_cast<long>(m.size)) {
      return Mismatch(DeclarationKind::kMemo, "SIZE", n);
    }
    if (((s[1] ^ m.attributes) & filesvc::kMemoBinary) != 0) return Mismatch(DeclarationKind::kMemo, "BINARY", n);
  }
  for (size_t i = 0; i < instance.keys.size(); ++i, ++at) {
    const filesvc::DriverKeyEntry& k = *instance.keys[i];
    const std::vector<std::string> pieces = Split(parts[at].substr(1), '/');
    const int32_t n = filesvc::KeyFaultNumber(static_cast<uint32_t>(i));
    const long attributes = pieces.empty() ? -1 : std::strtol(pieces[0].c_str(), nullptr, 10);
    if (((attributes ^ static_cast<long>(k.attributes & 0x7F)) & ~static_cast<long>(kKeyPrimary)) != 0) {
      return Mismatch(DeclarationKind::kKey, "ATTRIBUTE", n);
    }
    if (pieces.size() - 1 != k.components.size()) return Mismatch(DeclarationKind::kKey, "FIELDS", n);
    for (size_t j = 0; j < k.components.size(); ++j) {
      const std::vector<long> c = Numbers(pieces[j + 1]);
      const int32_t cn = filesvc::ComponentFaultNumber(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
      if (c.size() != 2 || c[0] != static_cast<long>(k.components[j].field->number)) {
        return Mismatch(DeclarationKind::kComponent, "FIELD", cn);
      }
      if (c[1] != (k.components[j].descending ? 1 : 0)) {
        return Mismatch(DeclarationKind::kComponent, "ASCENDING", cn);
      }
    }
  }
  return 0;
}

}  // namespace kv::pgdriver
