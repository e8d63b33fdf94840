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

int32_t whole_number(const JsonValue& v, std::string_view key) {
  auto n = whole_number(v);
  if (!n) fail(member_name(key) + ": " + n.error(v));
  return *n;
}

const std::string& text_member(const JsonValue& v, const std::string& where) {
  if (!v.is_string()) fail(where + ": not a string: " + describe(v));
  return v.as_string();
}

// The settings of the top-level object into a fresh project; "elements" is
// read by the callers.
void read_settings(Project& p, const JsonObject& top) {
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) {
    const JsonValue* v = top.find(f.name);
    switch (f.kind) {
      case FieldKind::Text:
        if (v) p.*f.text = text_member(*v, member_name(f.name));
        else if (f.missing_from_file) p.*f.text = f.missing_from_file;
        break;
      case FieldKind::WholeNumber:
        if (v) p.*f.number = whole_number(*v, f.name);
        break;
      default:
        break;
    }
  }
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
  auto text = [&](const JsonValue& v, std::string_view key) -> std::string {
    if (!v.is_string()) fail(place() + ": " + member_name(key) + ": not a string: " + describe(v));
    if (owned) return std::move(const_cast<std::string&>(v.as_string()));
    return v.as_string();
  };
  auto e = std::make_shared<GUIElement>(std::string(), std::string());
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS) {
    const JsonValue* v = o.find(f.name);
    if (!v) {
      if (f.required) fail(place() + ": missing " + member_name(f.name));
      continue;
    }
    switch (f.kind) {
      case FieldKind::Text:
        (*e).*f.text = text(*v, f.name);
        // Messages name the element by its id from here on.
        if (f.text == &GUIElement::id) place.id = &e->id;
        break;
      case FieldKind::OptionalText:
        if (!v->is_null()) (*e).*f.optional_text = text(*v, f.name);
        break;
      case FieldKind::WholeNumber: {
        auto n = whole_number(*v);
        if (!n) fail(place() + ": " + member_name(f.name) + ": " + n.error(*v));
        (*e).*f.number = *n;
        break;
      }
      case FieldKind::Tags: {
        if (!v->is_array()) fail(place() + ": " + member_name(f.name) + ": not an array: " + describe(*v));
        const JsonArray& items = v->as_array();
        std::vector<std::string>& tags = (*e).*f.tags;
        tags.reserve(items.size());
        for (size_t k = 0; k < items.size(); ++k) {
          if (!items[k].is_string())
            fail(place() + ": " + member_name(f.name) + ": item " + std::to_string(k) +
                 " is not a string: " + describe(items[k]));
          tags.push_back(text(items[k], f.name));
        }
        break;
      }
      case FieldKind::Properties:
        if (!v->is_object()) fail(place() + ": " + member_name(f.name) + ": not an object: " + describe(*v));
        if (owned) (*e).*f.props = std::move(const_cast<JsonObject&>(v->as_object()));
        else (*e).*f.props = v->as_object();
        break;
      case FieldKind::Elements:
        break;
    }
  }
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
    JsonObject o;
    o.reserve(std::size(ELEMENT_FIELD_SPECS));
    for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS) {
      std::string key(f.name);
      switch (f.kind) {
        case FieldKind::Text: o.set(std::move(key), (*e).*f.text); break;
        case FieldKind::OptionalText: {
          const std::optional<std::string>& v = (*e).*f.optional_text;
          o.set(std::move(key), v ? JsonValue(*v) : JsonValue());
          break;
        }
        case FieldKind::WholeNumber: o.set(std::move(key), (*e).*f.number); break;
        case FieldKind::Tags: {
          const std::vector<std::string>& tags = (*e).*f.tags;
          o.set(std::move(key), JsonArray(tags.begin(), tags.end()));
          break;
        }
        case FieldKind::Properties: o.set(std::move(key), (*e).*f.props); break;
        case FieldKind::Elements: break;
      }
    }
    elems.emplace_back(std::move(o));
  }
  JsonObject top;
  top.reserve(std::size(PROJECT_FIELD_SPECS));
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) {
    std::string key(f.name);
    switch (f.kind) {
      case FieldKind::Text: top.set(std::move(key), this->*f.text); break;
      case FieldKind::WholeNumber: top.set(std::move(key), this->*f.number); break;
      case FieldKind::Elements: top.set(std::move(key), std::move(elems)); break;
      default: break;
    }
  }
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

void write_element(JsonWriter& w, const GUIElement& e) {
  w.begin_object();
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS) {
    w.key(f.name);
    switch (f.kind) {
      case FieldKind::Text: w.string(e.*f.text); break;
      case FieldKind::OptionalText:
        if (const std::optional<std::string>& v = e.*f.optional_text) w.string(*v);
        else w.null();
        break;
      case FieldKind::WholeNumber: w.integer(e.*f.number); break;
      case FieldKind::Tags:
        w.begin_array();
        for (const std::string& t : e.*f.tags) w.string(t);
        w.end_array();
        break;
      case FieldKind::Properties:
        w.begin_object();
        for (const auto& [k, v] : e.*f.props) {
          w.key(k);
          w.value(v);
        }
        w.end_object();
        break;
      case FieldKind::Elements: w.null(); break;
    }
  }
  w.end_object();
}

template <class Flush>
void write_project(std::string& out, const Project& p, Flush flush) {
  JsonWriter w(out);
  w.begin_object();
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) {
    w.key(f.name);
    switch (f.kind) {
      case FieldKind::Text: w.string(p.*f.text); break;
      case FieldKind::WholeNumber: w.integer(p.*f.number); break;
      case FieldKind::Elements:
        w.begin_array();
        for (const ElementPtr& e : p.elements) {
          write_element(w, *e);
          if (out.size() >= FLUSH_AT) flush();
        }
        w.end_array();
        break;
      default: w.null(); break;
    }
  }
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
        for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) {
          if (key == f.name) {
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
