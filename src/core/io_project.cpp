#include "core/io_project.h"

#include <cmath>
#include <unordered_map>
#include <stdexcept>

#include "core/field_rows.h"
#include "core/file_io.h"
#include "core/json.h"
#include "core/text_rules.h"
#include "core/value_text.h"

namespace quorvane {

namespace {

std::string member_name(std::string_view key) { return "\"" + std::string(key) + "\""; }

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

std::string describe(const JsonValue& v) { return describe_value(v); }

std::string quoted(std::string_view s) { return quoted_for_message(s); }

// The settings of the top-level object into a fresh project, their values
// moved out of top; "elements" is read by the callers.
void read_settings(Project& p, JsonObject& top) {
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) {
    if (f.elements) continue;
    void* value = f.field.at(p);
    if (JsonValue* v = top.find(f.name)) {
      std::string error = f.field.ops->read(*v, value);
      if (!error.empty()) fail(member_name(f.name) + ": " + error);
    } else if (!f.missing_from_file.empty()) {
      f.field.ops->parse(f.missing_from_file, value);
    }
  }
}

// Why a field's value is not one its row allows, or "".
std::string choice_error(const Choices& choices, const std::string& value) {
  if (choices.allows(value)) return "";
  std::string out = "not one of";
  for (size_t i = 0; i < choices.size(); ++i) out += (i ? ", " : " ") + std::string(choices.items[i]);
  return out + ": " + quoted(value);
}

// The name of the element list's member.
constexpr std::string_view elements_key() {
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS)
    if (f.elements) return f.name;
  return {};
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

// One element object, its values moved out of item. Message texts are only
// built when a member fails.
ElementPtr read_element(size_t index, JsonValue& item) {
  ElementPlace place{index};
  if (!item.is_object()) fail(place() + ": not an object but " + describe(item));
  JsonObject& o = item.as_object();
  auto e = std::make_shared<GUIElement>(std::string(), std::string());
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS) {
    JsonValue* v = o.find(f.name);
    if (!v) {
      if (f.required) fail(place() + ": missing " + member_name(f.name));
      continue;
    }
    std::string error = f.field.ops->read(*v, f.field.at(*e));
    if (error.empty() && !f.choices.empty()) error = choice_error(f.choices, f.field.ops->show(f.field.at(*e)));
    if (!error.empty()) fail(place() + ": " + member_name(f.name) + ": " + error);
    // Messages name the element by its id from here on.
    if (f.field.at(*e) == &e->id) place.id = &e->id;
  }
  return e;
}

// Ids key the live widgets of the editor, so a file that repeats one is
// refused.
void check_unique_ids(const std::vector<ElementPtr>& elements) {
  std::unordered_map<std::string_view, size_t> first;  // id -> position of its first element
  first.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    auto [at, fresh] = first.try_emplace(elements[i]->id, i);
    if (!fresh)
      fail("duplicate element id " + quoted(elements[i]->id) + " (elements " + std::to_string(at->second) + " and " +
           std::to_string(i) + ")");
  }
}

}  // namespace

// The dictionary forms go through the file's own writer and reader, so that
// they follow the same rules and messages.
JsonValue Project::to_dict() const { return parse_json(dump_project(*this)); }

Project Project::from_dict(const JsonValue& value) {
  std::string text;
  try {
    text = dump_json(value);
  } catch (const std::invalid_argument& e) {
    fail(e.what());
  }
  return load_project_from_bytes(text);
}

namespace {

// Writes the project file's text to out; calls flush() whenever out has grown
// past FLUSH_AT, so that a large project is written in pieces.
constexpr size_t FLUSH_AT = 1 << 20;

void write_element(JsonWriter& w, const GUIElement& e) {
  w.begin_object();
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS) {
    w.key(f.name);
    f.field.ops->write(w, f.field.at_const(e));
  }
  w.end_object();
}

template <class Flush>
void write_project(std::string& out, const Project& p, Flush flush) {
  JsonWriter w(out);
  w.begin_object();
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) {
    w.key(f.name);
    if (!f.elements) {
      f.field.ops->write(w, f.field.at_const(p));
      continue;
    }
    w.begin_array();
    for (const ElementPtr& e : p.elements) {
      write_element(w, *e);
      if (out.size() >= FLUSH_AT) flush();
    }
    w.end_array();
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

namespace {

// What an element keeps in memory, by the reader's JsonCosts: the record and
// its block, its place in the list and in the id check, its texts and props.
size_t element_held_bytes(const GUIElement& e) {
  size_t total = sizeof(GUIElement) + 16 + 2 * sizeof(ElementPtr) + 64;
  total += JsonCosts::text(e.id.size()) + JsonCosts::text(e.type.size()) + JsonCosts::text(e.name.size());
  if (e.parent_id) total += JsonCosts::text(e.parent_id->size());
  for (const std::string& t : e.tags) total += sizeof(std::string) + JsonCosts::text(t.size());
  for (const auto& [k, v] : e.props)
    total += JsonCosts::KEY + JsonCosts::VALUE + JsonCosts::text(k.size()) + json_held_bytes(v);
  if (e.props.size() >= 16) total += e.props.size() * 48;
  return total;
}

Project read_project(std::string_view bytes) {
  // What the project and the reader may hold: the budget of each value read
  // is what is left of the limit once the values kept so far are counted.
  const size_t limit = project_memory_limit(bytes.size());
  size_t kept = 0, kept_elements = 0;
  JsonReader r(bytes);
  auto budget = [&] { r.set_budget(limit > kept + kept_elements ? limit - kept - kept_elements : 0); };
  if (r.peek() != '{') {
    budget();
    JsonValue v = r.read_value(0);  // reports a syntax error first, like a full parse would
    r.finish();
    fail(std::string("the top-level value is ") + json_kind_name(v) + ", not an object");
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
      if (key == elements_key()) {
        have_elements = true;
        elements.clear();
        kept_elements = 0;
        elements_error.clear();
        elements_not_array = JsonValue();
        elements_is_array = r.peek() == '[';
        if (!elements_is_array) {
          budget();
          elements_not_array = r.read_value(1);
          kept_elements = json_held_bytes(elements_not_array);
          continue;
        }
        r.expect('[', "Expecting value");
        if (r.accept(']')) continue;
        size_t index = 0;
        do {
          budget();
          JsonValue item = r.read_value(2);
          if (elements_error.empty()) {
            try {
              elements.push_back(read_element(index, item));
              kept_elements += element_held_bytes(*elements.back());
            } catch (const std::runtime_error& e) {
              elements_error = e.what();
              elements = {};
              kept_elements = 0;
            }
          }
          ++index;
        } while (r.accept(','));
        r.expect(']', "Expecting ',' delimiter");
      } else {
        budget();
        JsonValue v = r.read_value(1);
        for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) {
          if (key == f.name) {
            kept += JsonCosts::KEY + JsonCosts::VALUE + json_held_bytes(v);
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
    if (!elements_is_array) fail(member_name(elements_key()) + ": not an array: " + describe(elements_not_array));
    if (!elements_error.empty()) fail(elements_error);
    p.elements = std::move(elements);
  }
  check_unique_ids(p.elements);
  return p;
}

}  // namespace

Project load_project_from_bytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF"))
    fail("the file begins with a UTF-8 byte-order mark (project files are UTF-8 without one)");
  if (size_t bad = find_invalid_utf8(bytes); bad != std::string_view::npos) {
    const TextPosition at = text_position(bytes, bad);
    fail("not valid UTF-8: byte " + std::to_string(bad) + " (line " + std::to_string(at.line) + " column " +
         std::to_string(at.column) + ")");
  }
  try {
    return read_project(bytes);
  } catch (const JsonBudgetExceeded&) {
    fail("the file holds too many small values: opening it would need more than " +
         std::to_string(project_memory_limit(bytes.size()) >> 20) + " MB of memory");
  }
}

}  // namespace quorvane
