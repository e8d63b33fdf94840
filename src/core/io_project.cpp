#include "core/io_project.h"

#include <cmath>
#include <functional>
#include <stdexcept>

#include "core/file_io.h"
#include "core/json.h"
#include "core/text_rules.h"

namespace quorvane {

namespace {

std::string member_name(std::string_view key) { return "\"" + std::string(key) + "\""; }

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

std::string shortened(std::string s) {
  if (s.size() <= 60) return s;
  bool text = s[0] == '"';
  s.resize(56);
  return s + (text ? "...\"" : "...");
}

// A value as a message shows it: scalars as JSON, long ones shortened.
std::string describe(const JsonValue& v) {
  if (v.is_array()) return "an array";
  if (v.is_object()) return "an object";
  return shortened(dump_json(v));
}

std::string quoted(std::string_view s) {
  std::string out;
  JsonWriter::write_string(out, s);
  return shortened(std::move(out));
}

// Whole-number reading: the number, or an empty result whose error() says
// why the value does not read as one.
struct WholeNumber {
  bool ok = false;
  int32_t value = 0;
  bool range = false;  // a number, but outside 32 bits
  explicit operator bool() const { return ok; }
  int32_t operator*() const { return value; }
  std::string error(const JsonValue& v) const {
    return std::string(range ? "out of the 32-bit range: " : "not a whole number: ") + describe(v);
  }
};

WholeNumber whole_number(const JsonValue& v) {
  WholeNumber r;
  switch (v.kind()) {
    case JsonValue::Kind::Int:
      r.range = v.as_int() < INT32_MIN || v.as_int() > INT32_MAX;
      r.ok = !r.range;
      r.value = static_cast<int32_t>(v.as_int());
      break;
    case JsonValue::Kind::BigInt:
      r.range = true;
      break;
    case JsonValue::Kind::Double: {
      double d = v.as_double();
      if (!std::isfinite(d)) break;
      double t = std::trunc(d);
      r.range = t < -2147483648.0 || t > 2147483647.0;
      r.ok = !r.range;
      if (r.ok) r.value = static_cast<int32_t>(t);
      break;
    }
    case JsonValue::Kind::String:
      if (auto n = parse_whole_number(v.as_string())) {
        r.ok = true;
        r.value = *n;
      }
      break;
    case JsonValue::Kind::Bool:
      r.ok = true;
      r.value = v.as_bool() ? 1 : 0;
      break;
    default:
      break;
  }
  return r;
}

int32_t whole_number(const JsonValue& v, const char* key) {
  auto n = whole_number(v);
  if (!n) fail(member_name(key) + ": " + n.error(v));
  return *n;
}

const std::string& text_member(const JsonValue& v, const std::string& where) {
  if (!v.is_string()) fail(where + ": not a string: " + describe(v));
  return v.as_string();
}

// The settings of the top-level object; "elements" is read by the callers.
void read_settings(Project& p, const JsonObject& top) {
  struct Text {
    const char* key;
    std::string Project::*field;
    const char* missing;
  };
  static const Text TEXTS[] = {
      {"title", &Project::title, "Quorvane Project"},
      {"version", &Project::version, "0.1.0"},  // files from before versions were written
      {"author", &Project::author, ""},
      {"description", &Project::description, ""},
      {"priority", &Project::priority, "Normal"},
      {"theme", &Project::theme, "dark"},
  };
  for (const Text& t : TEXTS) {
    const JsonValue* v = top.find(t.key);
    p.*(t.field) = v ? text_member(*v, member_name(t.key)) : t.missing;
  }
  if (const JsonValue* v = top.find("canvas_w")) p.canvas_w = whole_number(*v, "canvas_w");
  if (const JsonValue* v = top.find("canvas_h")) p.canvas_h = whole_number(*v, "canvas_h");
}

// Names an element in messages: its index and, once known, its id.
struct ElementPlace {
  size_t index;
  const std::string* id = nullptr;
  std::string operator()() const {
    std::string s = "element " + std::to_string(index);
    if (id) s += " (id " + quoted(*id) + ")";
    return s;
  }
};

// One element object. With `owned`, its texts, tags and props are moved out
// of item. Message texts are only built when a member fails.
ElementPtr read_element(size_t index, const JsonValue& item, bool owned) {
  ElementPlace place{index};
  if (!item.is_object()) fail(place() + ": not an object but " + describe(item));
  const JsonObject& o = item.as_object();
  auto text = [&](const JsonValue& v, const char* key) -> std::string {
    if (!v.is_string()) fail(place() + ": " + member_name(key) + ": not a string: " + describe(v));
    if (owned) return std::move(const_cast<std::string&>(v.as_string()));
    return v.as_string();
  };
  const JsonValue* id = o.find("id");
  if (!id) fail(place() + ": missing \"id\"");
  if (!id->is_string()) fail(place() + ": \"id\": not a string: " + describe(*id));
  place.id = &id->as_string();
  const JsonValue* type = o.find("type");
  if (!type) fail(place() + ": missing \"type\"");
  std::string type_text = text(*type, "type");
  auto e = std::make_shared<GUIElement>(std::string(), std::move(type_text));
  place.id = &e->id;
  e->id = text(*id, "id");

  if (const JsonValue* v = o.find("name")) e->name = text(*v, "name");
  if (const JsonValue* v = o.find("tags")) {
    if (!v->is_array()) fail(place() + ": \"tags\": not an array: " + describe(*v));
    const JsonArray& tags = v->as_array();
    e->tags.reserve(tags.size());
    for (size_t k = 0; k < tags.size(); ++k) {
      if (!tags[k].is_string())
        fail(place() + ": \"tags\": item " + std::to_string(k) + " is not a string: " + describe(tags[k]));
      e->tags.push_back(text(tags[k], "tags"));
    }
  }
  static const std::pair<const char*, int32_t GUIElement::*> NUMBERS[] = {
      {"x", &GUIElement::x}, {"y", &GUIElement::y}, {"w", &GUIElement::w}, {"h", &GUIElement::h}};
  for (const auto& [key, field] : NUMBERS) {
    if (const JsonValue* v = o.find(key)) {
      auto n = whole_number(*v);
      if (!n) fail(place() + ": " + member_name(key) + ": " + n.error(*v));
      (*e).*field = *n;
    }
  }
  if (const JsonValue* v = o.find("props")) {
    if (!v->is_object()) fail(place() + ": \"props\": not an object: " + describe(*v));
    if (owned) e->props = std::move(const_cast<JsonObject&>(v->as_object()));
    else e->props = v->as_object();
  }
  if (const JsonValue* v = o.find("parent_id"); v && !v->is_null()) e->parent_id = text(*v, "parent_id");
  return e;
}

// Ids key the live widgets of the editor, so a file that repeats one is
// refused. An open-addressing table of element positions keeps this cheap.
void check_unique_ids(const std::vector<ElementPtr>& elements) {
  // Each slot holds a position and the upper hash bits, which settle most
  // probes without reading the element.
  size_t cap = 16;
  while (cap < elements.size() * 2) cap *= 2;
  std::vector<std::pair<uint32_t, uint32_t>> table(cap, {UINT32_MAX, 0});
  std::hash<std::string_view> hash;
  for (size_t i = 0; i < elements.size(); ++i) {
    const std::string& id = elements[i]->id;
    size_t full = hash(id);
    uint32_t tag = static_cast<uint32_t>(full >> 32);
    size_t h = full & (cap - 1);
    for (; table[h].first != UINT32_MAX; h = (h + 1) & (cap - 1)) {
      if (table[h].second == tag && elements[table[h].first]->id == id)
        fail("duplicate element id " + quoted(id) + " (elements " + std::to_string(table[h].first) + " and " +
             std::to_string(i) + ")");
    }
    table[h] = {static_cast<uint32_t>(i), tag};
  }
}


}  // namespace

JsonValue Project::to_dict() const {
  JsonArray elems;
  elems.reserve(elements.size());
  for (const ElementPtr& e : elements) {
    JsonArray tags(e->tags.begin(), e->tags.end());
    JsonObject o;
    o.reserve(10);
    o.set("id", e->id);
    o.set("type", e->type);
    o.set("name", e->name);
    o.set("tags", std::move(tags));
    o.set("x", e->x);
    o.set("y", e->y);
    o.set("w", e->w);
    o.set("h", e->h);
    o.set("props", e->props);
    o.set("parent_id", e->parent_id ? JsonValue(*e->parent_id) : JsonValue());
    elems.emplace_back(std::move(o));
  }
  JsonObject top;
  top.reserve(9);
  top.set("title", title);
  top.set("version", version);
  top.set("author", author);
  top.set("description", description);
  top.set("priority", priority);
  top.set("theme", theme);
  top.set("canvas_w", canvas_w);
  top.set("canvas_h", canvas_h);
  top.set("elements", std::move(elems));
  return JsonValue(std::move(top));
}

Project Project::from_dict(const JsonValue& value) {
  if (!value.is_object()) fail(std::string("the top-level value is ") + json_kind_name(value) + ", not an object");
  const JsonObject& top = value.as_object();
  Project p;
  read_settings(p, top);
  if (const JsonValue* v = top.find("elements")) {
    if (!v->is_array()) fail("\"elements\": not an array: " + describe(*v));
    const JsonArray& items = v->as_array();
    p.elements.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) p.elements.push_back(read_element(i, items[i], false));
  }
  check_unique_ids(p.elements);
  return p;
}

namespace {

// Writes the project file's text to out; calls flush() whenever out has grown
// past FLUSH_AT, so that a large project is written in pieces.
constexpr size_t FLUSH_AT = 1 << 20;

template <class Flush>
void write_project(std::string& out, const Project& p, Flush flush) {
  JsonWriter w(out);
  w.begin_object();
  w.key("title"); w.string(p.title);
  w.key("version"); w.string(p.version);
  w.key("author"); w.string(p.author);
  w.key("description"); w.string(p.description);
  w.key("priority"); w.string(p.priority);
  w.key("theme"); w.string(p.theme);
  w.key("canvas_w"); w.integer(p.canvas_w);
  w.key("canvas_h"); w.integer(p.canvas_h);
  w.key("elements");
  w.begin_array();
  for (const ElementPtr& e : p.elements) {
    w.begin_object();
    w.key("id"); w.string(e->id);
    w.key("type"); w.string(e->type);
    w.key("name"); w.string(e->name);
    w.key("tags");
    w.begin_array();
    for (const std::string& t : e->tags) w.string(t);
    w.end_array();
    w.key("x"); w.integer(e->x);
    w.key("y"); w.integer(e->y);
    w.key("w"); w.integer(e->w);
    w.key("h"); w.integer(e->h);
    w.key("props");
    w.begin_object();
    for (const auto& [k, v] : e->props) {
      w.key(k);
      w.value(v);
    }
    w.end_object();
    w.key("parent_id");
    if (e->parent_id) w.string(*e->parent_id);
    else w.null();
    w.end_object();
    if (out.size() >= FLUSH_AT) flush();
  }
  w.end_array();
  w.end_object();
}

}  // namespace

std::string dump_project(const Project& p) {
  std::string out;
  out.reserve(512 + p.elements.size() * 320);
  write_project(out, p, [] {});
  return out;
}

void save_project(const std::string& path, const Project& project) {
  ReplacingFile file(path);
  std::string buffer;
  buffer.reserve(FLUSH_AT + 64 * 1024);
  try {
    write_project(buffer, project, [&] {
      file.write(buffer);
      buffer.clear();
    });
  } catch (const std::invalid_argument& e) {
    fail("cannot write \"" + path + "\": " + e.what());
  }
  file.write(buffer);
  file.commit();
}

Project load_project(const std::string& path) {
  std::string bytes = read_file(path, MAX_PROJECT_FILE_BYTES);
  try {
    return load_project_from_bytes(bytes);
  } catch (const JsonError& e) {
    fail("\"" + path + "\": not a valid JSON text: " + e.what());
  } catch (const std::runtime_error& e) {
    fail("\"" + path + "\": " + e.what());
  }
}

Project load_project_from_bytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF"))
    fail("the file begins with a UTF-8 byte-order mark (project files are UTF-8 without one)");
  if (size_t bad = find_invalid_utf8(bytes); bad != std::string_view::npos) {
    const TextPosition at = text_position(bytes, bad);
    fail("not valid UTF-8: byte " + std::to_string(bad) + " (line " + std::to_string(at.line) + " column " +
         std::to_string(at.column) + ")");
  }

  JsonReader r(bytes);
  if (r.peek() != '{') {
    JsonValue v = parse_json(bytes);  // reports a syntax error first, like a full parse would
    return Project::from_dict(v);     // fails: not an object
  }
  r.expect('{', "Expecting value");

  // Members other than "elements" are kept as values until the end, since a
  // later duplicate key replaces an earlier one. The elements are converted
  // as they are read; a conversion error is held back, because a later
  // "elements" member would replace that array and a syntax error anywhere
  // must win.
  JsonObject settings;
  bool have_elements = false;
  bool elements_is_array = false;
  JsonValue elements_not_array;
  std::vector<ElementPtr> elements;
  std::string elements_error;
  static const std::string_view SETTINGS[] = {"title", "version", "author", "description",
                                              "priority", "theme", "canvas_w", "canvas_h"};
  if (!r.accept('}')) {
    do {
      std::string key = r.read_key();
      r.expect(':', "Expecting ':' delimiter");
      if (key == "elements") {
        have_elements = true;
        elements.clear();
        elements_error.clear();
        elements_not_array = JsonValue();
        elements_is_array = r.peek() == '[';
        if (!elements_is_array) {
          elements_not_array = r.read_value(1);
          continue;
        }
        r.expect('[', "Expecting value");
        if (r.accept(']')) continue;
        size_t index = 0;
        do {
          JsonValue item = r.read_value(2);
          if (elements_error.empty()) {
            try {
              elements.push_back(read_element(index, item, true));
            } catch (const std::runtime_error& e) {
              elements_error = e.what();
              elements = {};
            }
          }
          ++index;
        } while (r.accept(','));
        r.expect(']', "Expecting ',' delimiter");
      } else {
        JsonValue v = r.read_value(1);
        for (std::string_view known : SETTINGS) {
          if (key == known) {
            settings.set(std::move(key), std::move(v));
            break;
          }
        }
      }
    } while (r.accept(','));
    r.expect('}', "Expecting ',' delimiter");
  }
  r.finish();

  Project p;
  read_settings(p, settings);
  if (have_elements) {
    if (!elements_is_array) fail("\"elements\": not an array: " + describe(elements_not_array));
    if (!elements_error.empty()) fail(elements_error);
    p.elements = std::move(elements);
  }
  check_unique_ids(p.elements);
  return p;
}

}  // namespace quorvane
