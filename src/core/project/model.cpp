/*
 * Copies projects, hands out element ids, and turns the constant field, property and widget rows
 * into text for the help window and the inspector. The three help tables are filled once, during
 * static initialization, from fresh records and the rows, and are const afterwards. The id counter
 * is the only state here that changes later, shared by new_id() and reset_id_counter().
 */
#include "core/project/model.h"

#include <atomic>
#include <cstdio>

#include "core/project/field_rows.h"
#include "core/project/widget_kinds.h"


namespace quorvane {

Project::Project(const Project& o) {
  // Only members with a row in PROJECT_FIELD_SPECS are copied; one without a row would keep its
  // default initializer in the copy.
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) f.field.ops->copy(f.field.at(*this), f.field.at_const(o));
}

Project& Project::operator=(const Project& o) {
  if (this != &o) {
    // The copy is complete before *this changes, so an exception while copying leaves the old
    // project whole; the move that follows is noexcept.
    Project copy(o);
    *this = std::move(copy);
  }
  return *this;
}

namespace {
std::atomic<uint64_t> id_counter{1};
}

std::string new_id(std::string_view prefix) {
  uint64_t n = id_counter.fetch_add(1);
  char digits[32];
  // Pads to four digits but cuts nothing: with prefix "w", 7 gives "w0007" and 12345 gives
  // "w12345".
  std::snprintf(digits, sizeof digits, "%04llu", static_cast<unsigned long long>(n));
  std::string id(prefix);
  id += digits;
  return id;
}

namespace {

// The default of a field as the help window prints it, read from a fresh record.
template <class Record, class Spec>
std::optional<std::string> default_text(const Record& fresh, const Spec& f) {
  if (!f.schema_default) return std::nullopt;
  return f.field.ops->default_text(f.field.at_const(fresh));
}

}  // namespace

const std::vector<FieldSchema> ELEMENT_FIELDS = [] {
  const GUIElement fresh("", "");
  std::vector<FieldSchema> out;
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS)
    out.push_back({std::string(f.name), std::string(f.schema_type), default_text(fresh, f)});
  return out;
}();

const std::vector<FieldSchema> PROJECT_FIELDS = [] {
  const Project fresh;
  std::vector<FieldSchema> out;
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS)
    out.push_back({std::string(f.name), std::string(f.schema_type), default_text(fresh, f)});
  return out;
}();

const std::vector<WidgetTemplate> WIDGET_TEMPLATES = [] {
  std::vector<WidgetTemplate> out;
  for (const WidgetKind& k : WIDGET_KINDS) {
    WidgetTemplate t{std::string(k.type), std::string(k.help_description), {}};
    for (const KindProperty& p : k.help_props) t.props.emplace_back(property(p.id).key, p.value);
    out.push_back(std::move(t));
  }
  return out;
}();

JsonObject default_props_of(std::string_view type) {
  const WidgetKind& kind = widget_kind(type);
  JsonObject p;
  if (kind.shows_type_name) p.set(std::string(property_of_kind(TEXT_VALUE).key), std::string(type));
  for (const KindProperty& o : kind.default_props) p.set(std::string(property(o.id).key), std::string(o.value));
  return p;
}

std::string element_field_help(const GUIElement& e, std::string_view key) {
  std::string help = field_description(key);
  const PropertySpec* p = property(key);
  const JsonValue* value = p ? e.props.find(p->key) : nullptr;
  const WidgetKind& kind = widget_kind(e.type);
  // A key such as "x", which is no property, leaves p null and value with it, so the first test
  // returns before p->id is read.
  if (!value || !value->truthy() || kind.takes.has(p->id)) return help;
  std::string what = kind.classic ? e.type : "themed " + e.type;
  // On a themed kind a non-empty styled_by decides the reason first: a stored bg that the kind
  // does not take gives "its style sets the colours".
  std::string why = !kind.classic && !p->styled_by.empty() ? "its style sets the " + std::string(p->styled_by)
                    : p->kind == &HANDLER_VALUE              ? std::string("it calls no handler")
                                                             : std::string("it does not use it");
  const bool vowel = std::string_view("AEIOUaeiou").find(what.front()) != std::string_view::npos;
  std::string note = std::string(p->key) + " has no effect on " + (vowel ? "an " : "a ") + what + ": " + why;
  return help.empty() ? note : help + " " + note;
}

void reset_id_counter() { id_counter.store(1); }

}  // namespace quorvane
