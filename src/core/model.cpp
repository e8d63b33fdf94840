/*
 * Copies projects, hands out ids, and builds at start-up the tables that the help window prints.
 * Schema defaults are read from a freshly made record, so the member initializers remain their one
 * source. Lookups go through the field rows by name, and a key without a row is sought among the
 * element's properties. The id counter is shared by the whole process.
 */
#include "core/model.h"

#include <atomic>
#include <cstdio>

#include "core/value_text.h"

namespace quorvane {

Project::Project(const Project& o) {
  // Apart from the element list, a member is copied only through its row's text or number; one
  // without such a row would keep its default in the copy.
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) {
    if (f.text) this->*f.text = o.*f.text;
    if (f.number) this->*f.number = o.*f.number;
  }
  elements.reserve(o.elements.size());
  for (const auto& e : o.elements) elements.push_back(std::make_shared<GUIElement>(*e));
}

Project& Project::operator=(const Project& o) {
  if (this != &o) {
    // If copying an element throws, this project has not been touched yet.
    Project copy(o);
    *this = std::move(copy);
  }
  return *this;
}

namespace {
std::atomic<uint64_t> id_counter{1};
}

std::string new_id(std::string_view prefix) {
  // The atomic step gives two threads different numbers. Four digits are a minimum width: 7 with
  // prefix "w" gives "w0007", 12345 gives "w12345".
  uint64_t n = id_counter.fetch_add(1);
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04llu", static_cast<unsigned long long>(n));
  std::string id(prefix);
  id += digits;
  return id;
}

namespace {

// The default of a field as the help window prints it, read from a fresh record.
template <class Record, class Spec>
std::optional<std::string> default_text(const Record& fresh, const Spec& f) {
  // Having no default to show is nullopt, which differs from an empty text, the real default of a
  // field such as author.
  if (!f.schema_default) return std::nullopt;
  switch (f.kind) {
    case FieldKind::Text: return fresh.*f.text;
    case FieldKind::WholeNumber: return std::to_string(fresh.*f.number);
    case FieldKind::OptionalText: return std::string("None");
    default: return std::nullopt;
  }
}

}  // namespace

const std::vector<FieldSchema> ELEMENT_FIELDS = [] {
  // The constructor demands an id and a type; empty ones do, since only the defaults of the other
  // fields are wanted.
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

const ElementFieldSpec* element_field(std::string_view name) {
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS)
    if (f.name == name) return &f;
  return nullptr;
}

std::string inspector_text(const GUIElement& e, std::string_view key) {
  if (const ElementFieldSpec* f = element_field(key)) {
    switch (f->kind) {
      case FieldKind::Text: return e.*f->text;
      case FieldKind::WholeNumber: return std::to_string(e.*f->number);
      case FieldKind::Tags: {
        const std::vector<std::string>& tags = e.*f->tags;
        std::string out;
        for (size_t i = 0; i < tags.size(); ++i) {
          if (i) out += ", ";
          out += tags[i];
        }
        return out;
      }
      // A field of another kind ends here with an empty text; it does not fall through to a
      // property of the same name.
      default: return "";
    }
  }
  const JsonValue* v = e.props.find(key);
  return v ? value_text(*v) : std::string();
}

const std::vector<WidgetTemplate> WIDGET_TEMPLATES = [] {
  std::vector<WidgetTemplate> out;
  for (const WidgetKind& k : WIDGET_KINDS) {
    WidgetTemplate t{std::string(k.type), std::string(k.help_description), {}};
    for (const KindOption& p : k.help_props) t.props.emplace_back(p.name, p.value);
    out.push_back(std::move(t));
  }
  return out;
}();

JsonObject default_props_of(std::string_view type) {
  const WidgetKind& kind = widget_kind(type);
  JsonObject p;
  // Set first, so that a "text" among the row's own defaults replaces the type name.
  if (kind.shows_type_name) p.set("text", std::string(type));
  for (const KindOption& o : kind.default_props) p.set(std::string(o.name), std::string(o.value));
  return p;
}

const std::vector<std::pair<std::string, std::string>> FIELD_DESCRIPTIONS = {
    {"text", "Text displayed on the widget."},
    {"command", "Name of method called when the widget is activated."},
    {"placeholder", "Hint text shown when the field is empty."},
    {"x", "Horizontal position in pixels."},
    {"y", "Vertical position in pixels."},
    {"w", "Width in pixels."},
    {"h", "Height in pixels."},
    {"name", "Variable name used during Python export."},
    {"tags", "Comma-separated semantic tags for grouping and AI context."},
};

std::string field_description(std::string_view key) {
  for (const auto& [k, text] : FIELD_DESCRIPTIONS)
    if (k == key) return text;
  return "";
}

// Ids handed out earlier will come up again, so a project that holds them must not be given new
// elements afterwards.
void reset_id_counter() { id_counter.store(1); }

}  // namespace quorvane
