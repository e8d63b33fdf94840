#include "core/model.h"

#include <atomic>
#include <cstdio>

namespace quorvane {

Project::Project(const Project& o)
    : title(o.title), version(o.version), author(o.author), description(o.description),
      priority(o.priority), theme(o.theme), canvas_w(o.canvas_w), canvas_h(o.canvas_h) {
  elements.reserve(o.elements.size());
  for (const auto& e : o.elements) elements.push_back(std::make_shared<GUIElement>(*e));
}

Project& Project::operator=(const Project& o) {
  if (this != &o) {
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
  std::snprintf(digits, sizeof digits, "%04llu", static_cast<unsigned long long>(n));
  std::string id(prefix);
  id += digits;
  return id;
}

const std::vector<FieldSchema> ELEMENT_FIELDS = {
    {"id", "str", std::nullopt},
    {"type", "str", std::nullopt},
    {"name", "str", ""},
    {"tags", "List[str]", std::nullopt},
    {"x", "int", "20"},
    {"y", "int", "20"},
    {"w", "int", "120"},
    {"h", "int", "32"},
    {"props", "Dict[str, Any]", std::nullopt},
    {"parent_id", "Optional[str]", "None"},
};

const std::vector<FieldSchema> PROJECT_FIELDS = {
    {"title", "str", "Quorvane Project"},
    {"version", "str", "0.2.0-Basic"},
    {"author", "str", ""},
    {"description", "str", ""},
    {"priority", "str", "Normal"},
    {"theme", "str", "dark"},
    {"canvas_w", "int", "1200"},
    {"canvas_h", "int", "800"},
    {"elements", "List[GUIElement]", std::nullopt},
};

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

}  // namespace quorvane
