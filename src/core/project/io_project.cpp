#include "core/project/io_project.h"

#include <cmath>
#include <stdexcept>

#include "core/project/field_rows.h"
#include "core/project/file_io.h"
#include "core/json/json.h"
#include "core/text/text_rules.h"
#include "core/project/value_text.h"

namespace quorvane {

namespace {

std::string member_name(std::string_view key) { return "\"" + std::string(key) + "\""; }

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

std::string describe(const JsonValue& v) { return describe_value(v); }

std::string quoted(std::string_view s) { return quoted_for_message(s); }

// A record's members, read as they come by the rows of its fields. A member
// that fails keeps its reason until the record ends, since a later member of
// the same name replaces it (the last one counts, as for any JSON object);
// members without a row are passed over. Failures are then told in row order.
template <class Spec, size_t N>
struct RowReader {
  explicit RowReader(const Spec (&rows_)[N]) : rows(rows_) {}
  const Spec (&rows)[N];
  bool seen[N] = {};
  std::string errors[N];

  // The row of a member's key, or null. Members mostly come in row order,
  // so the search starts after the row found last.
  const Spec* row(std::string_view key) {
    for (size_t k = 0; k < N; ++k) {
      const size_t i = (last + 1 + k) % N;
      if (rows[i].name == key) return &rows[last = i];
    }
    return nullptr;
  }
  size_t last = N - 1;
  template <class Record>
  void read(JsonReader& r, int depth, const Spec& f, Record& record) {
    const size_t i = static_cast<size_t>(&f - rows);
    seen[i] = true;
    errors[i] = f.field.ops->read(r, depth, f.field.at(record));
  }
};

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

// One element object, the reader at its opening brace. Message texts are
// only built when a member fails.
ElementPtr read_element(JsonReader& r, size_t index) {
  constexpr int DEPTH = 2;  // the top-level object, "elements", the element
  ElementPlace place{index};
  if (!r.enter('{', DEPTH)) fail(place() + ": not an object but " + describe(r.read_shallow(DEPTH)));
  auto e = std::make_shared<GUIElement>(std::string(), std::string());
  RowReader<ElementFieldSpec, std::size(ELEMENT_FIELD_SPECS)> rows(ELEMENT_FIELD_SPECS);
  if (!r.accept('}')) {
    do {
      std::string key = r.read_key();
      r.expect(':', "Expecting ':' delimiter");
      if (const ElementFieldSpec* f = rows.row(key)) rows.read(r, DEPTH + 1, *f, *e);
      else r.read_shallow(DEPTH + 1);
    } while (r.next_or_close('}'));
  }
  for (size_t i = 0; i < std::size(ELEMENT_FIELD_SPECS); ++i) {
    const ElementFieldSpec& f = ELEMENT_FIELD_SPECS[i];
    if (!rows.seen[i]) {
      if (f.required) fail(place() + ": missing " + member_name(f.name));
      continue;
    }
    std::string& error = rows.errors[i];
    if (error.empty() && !f.choices.empty()) error = choices_error(f.choices, JsonValue(f.field.ops->show(f.field.at(*e))));
    if (!error.empty()) fail(place() + ": " + member_name(f.name) + ": " + error);
    // Messages name the element by its id from here on.
    if (f.field.at(*e) == &e->id) place.id = &e->id;
  }
  return e;
}

// The name of the element list's member.
constexpr std::string_view elements_key() {
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS)
    if (f.elements) return f.name;
  return {};
}

// Ids key the live widgets of the editor, so a file that repeats one is
// refused. Each id is looked up as its element is read, while the element is
// still in the cache.
struct IdCheck {
  explicit IdCheck(const std::vector<ElementPtr>& elements_) : elements(elements_) {}
  const std::vector<ElementPtr>& elements;
  KeyIndex first;  // positions of the first element of each id
  std::string error;

  void add_last() {
    const uint32_t i = static_cast<uint32_t>(elements.size() - 1);
    const long at = first.find_or_insert(i, [&](uint32_t k) -> std::string_view { return elements[k]->id; });
    if (at >= 0 && error.empty())
      error = "duplicate element id " + quoted(elements[i]->id) + " (elements " + std::to_string(at) + " and " +
              std::to_string(i) + ")";
  }
  void clear() {
    first.clear();
    error.clear();
  }
};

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

void write_element(JsonWriter& w, const GUIElement& e) {
  w.begin_object();
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS) {
    w.key(f.name);
    f.field.ops->write(w, f.field.at_const(e));
  }
  w.end_object();
}

void write_project(JsonWriter& w, const Project& p) {
  w.begin_object();
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) {
    w.key(f.name);
    if (!f.elements) {
      f.field.ops->write(w, f.field.at_const(p));
      continue;
    }
    w.begin_array();
    for (const ElementPtr& e : p.elements) write_element(w, *e);
    w.end_array();
  }
  w.end_object();
}

}  // namespace

std::string dump_project(const Project& p) {
  std::string out;
  out.reserve(512 + p.elements.size() * 320);
  JsonWriter w(out);
  write_project(w, p);
  return out;
}

std::string dump_project_compact(const Project& p) {
  std::string out;
  out.reserve(512 + p.elements.size() * 160);
  JsonWriter w(out, {}, JsonWriter::Layout::Compact);
  write_project(w, p);
  return out;
}

namespace {

// The reader's reasons for refusing a file, shared with the writer's check.
std::string too_much_content(std::uint64_t content, const ProjectLimits& limits) {
  return "the file holds too much: " + std::to_string(content >> 20) + " MB besides its layout; files of up to " +
         std::to_string(limits.content_bytes >> 20) + " MB can be opened";
}
std::string too_many_small_values(std::uint64_t file_bytes, const ProjectLimits& limits) {
  return "the file holds too many small values: opening it would need more than " +
         std::to_string(limits.memory(file_bytes) >> 20) + " MB of memory";
}

// The text goes to the file a piece at a time (JsonWriter::FLUSH_AT), so
// that saving takes little memory besides the project, whatever its shape.
// Without a file, only counts what would be written.
ProjectFileMeasure write_project_to(ReplacingFile* file, const std::string& path, const Project& project,
                                    JsonWriter::Layout layout) {
  std::string buffer;
  buffer.reserve(JsonWriter::FLUSH_AT + 64 * 1024);
  ProjectFileMeasure measure;
  bool line_start = false;
  auto flush = [&] {
    measure.file_bytes += buffer.size();
    if (layout == JsonWriter::Layout::Indented) {
      for (const char c : buffer) {
        if (line_start && c == ' ') {
          ++measure.indentation_bytes;
          continue;
        }
        line_start = c == '\n';
      }
    }
    if (file) file->write(buffer);
    buffer.clear();
  };
  JsonWriter w(buffer, flush, layout);
  try {
    write_project(w, project);
  } catch (const std::invalid_argument& e) {
    fail("cannot write \"" + path + "\": " + e.what());
  }
  flush();
  measure.content_bytes = w.content_bytes();
  if (file) file->commit();
  return measure;
}

void save_checked(ReplacingFile* file, const std::string& path, const Project& project, JsonWriter::Layout layout) {
  write_project_to(file, path, project, layout);
}

}  // namespace

namespace {

ProjectFileMeasure measure(const std::string& path, const Project& project, bool compact) {
  ProjectFileMeasure m =
      write_project_to(nullptr, path, project, compact ? JsonWriter::Layout::Compact : JsonWriter::Layout::Indented);
  for (const ElementPtr& e : project.elements) m.held_bytes += element_held_bytes(*e);
  return m;
}

}  // namespace

ProjectFileMeasure measure_project_file(const Project& project, bool compact) { return measure("", project, compact); }

std::string why_project_file_cannot_be_opened(const ProjectFileMeasure& m, const ProjectLimits& limits) {
  auto mb = [](std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; };
  if (m.file_bytes > MAX_PROJECT_LAID_OUT_BYTES)
    return "the file would be too large (" + mb(m.file_bytes) + "); files of up to " + mb(MAX_PROJECT_LAID_OUT_BYTES) +
           " can be opened";
  if (m.file_bytes > MAX_PROJECT_FILE_BYTES && m.file_bytes - m.indentation_bytes > MAX_PROJECT_FILE_BYTES)
    return "the file would be too large (" + mb(m.file_bytes) + "); files of up to " + mb(MAX_PROJECT_FILE_BYTES) +
           " can be opened";
  if (m.content_bytes > limits.content_bytes) return too_much_content(m.content_bytes, limits);
  if (m.held_bytes > limits.memory(m.file_bytes)) return too_many_small_values(m.file_bytes, limits);
  return "";
}

void check_project_can_be_opened(const std::string& path, const Project& project, bool compact,
                                 const ProjectLimits& limits) {
  const std::string why = why_project_file_cannot_be_opened(measure(path, project, compact), limits);
  // Refused before anything is written: the old file stays.
  if (!why.empty()) fail("cannot write \"" + path + "\": it could not be opened again: " + why);
}

void save_project(const std::string& path, const Project& project) { save_project(path, project, ProjectLimits{}); }

void save_project(const std::string& path, const Project& project, const ProjectLimits& limits) {
  check_project_can_be_opened(path, project, false, limits);
  ReplacingFile file(path);
  save_checked(&file, path, project, JsonWriter::Layout::Indented);
}

void save_project_compact_at(int dir_fd, const std::string& name, const std::string& shown, const Project& project,
                             const ProjectLimits& limits) {
  check_project_can_be_opened(shown, project, true, limits);
  ReplacingFile file(dir_fd, name, shown);
  save_checked(&file, shown, project, JsonWriter::Layout::Compact);
}

Project load_project(const std::string& path) {
  const LaidOutText laid_out{MAX_PROJECT_LAID_OUT_BYTES};
  std::string bytes = read_laid_out_file(path, MAX_PROJECT_FILE_BYTES, laid_out);
  try {
    return load_project_from_bytes(bytes, {}, laid_out.file_bytes);
  } catch (const JsonError& e) {
    fail("\"" + path + "\": not a valid JSON text: " + e.what());
  } catch (const std::runtime_error& e) {
    fail("\"" + path + "\": " + e.what());
  }
}

namespace {

// What an element keeps at the least: one-letter id and type, nothing else.
size_t least_element_held_bytes() {
  static const size_t least = element_held_bytes(GUIElement("w", "L"));
  return least;
}

// The member that holds the element list. Elements are converted as they are
// read; a conversion error is held back, because a later member of the same
// name would replace the whole list and a syntax error anywhere must win.
class ElementListReader {
 public:
  // `limit`: what the elements may keep, for a file of file_bytes.
  ElementListReader(size_t file_bytes, size_t limit) : file_bytes_(file_bytes), limit_(limit) {}
  ElementListReader(const ElementListReader&) = delete;
  ElementListReader& operator=(const ElementListReader&) = delete;

  // The member's value, the reader after its ':'. It replaces what an
  // earlier member of the name brought.
  void read(JsonReader& r) {
    present_ = true;
    start_over();
    error_.clear();
    not_array_.clear();
    if (!r.enter('[', 1)) {
      not_array_ = describe(r.read_shallow(1));
      return;
    }
    if (r.accept(']')) return;
    const size_t list_from = r.pos();
    bool looked_ahead = false;
    size_t index = 0;
    do {
      // After a failed element the rest are only checked.
      if (!error_.empty()) r.read_shallow(2);
      else read_next(r, index, list_from, looked_ahead);
      ++index;
    } while (r.next_or_close(']'));
  }

  // The list read last into p; a reason held back fails now.
  void move_into(Project& p) {
    if (!present_) return;
    if (!not_array_.empty()) fail(member_name(elements_key()) + ": not an array: " + not_array_);
    if (!error_.empty()) fail(error_);
    if (!ids_.error.empty()) fail(ids_.error);
    p.elements = std::move(elements_);
  }

 private:
  // What the project may keep: the budget of each element read is what is
  // left of the limit once the elements kept so far are counted. Only what
  // is kept counts, so that a project needs the same whatever the file's
  // layout, duplicates or unknown members.
  void read_next(JsonReader& r, size_t index, size_t list_from, bool& looked_ahead) {
    r.set_budget(limit_ - kept_);
    try {
      elements_.push_back(read_element(r, index));
      ids_.add_last();
      kept_ += element_held_bytes(*elements_.back());
      if (kept_ > limit_) throw JsonBudgetExceeded();
      // Elements so small and so many that the rest of them must pass the
      // limit are refused at once: each keeps at least what the least
      // element keeps.
      if (!looked_ahead && JsonReader::projected_past_budget(kept_, limit_, r.pos() - list_from,
                                                             file_bytes_ - list_from)) {
        looked_ahead = true;
        if (r.items_after() > (limit_ - kept_) / least_element_held_bytes()) throw JsonBudgetExceeded();
      }
    } catch (const std::runtime_error& e) {
      if (dynamic_cast<const JsonError*>(&e) || dynamic_cast<const JsonBudgetExceeded*>(&e)) throw;
      error_ = e.what();
      elements_ = {};
      ids_.clear();
      kept_ = 0;
    }
  }

  void start_over() {
    elements_.clear();
    ids_.clear();
    kept_ = 0;
  }

  size_t file_bytes_;
  size_t limit_;
  bool present_ = false;
  std::string not_array_;  // the member's value, described, when it is no array
  std::vector<ElementPtr> elements_;
  IdCheck ids_{elements_};
  size_t kept_ = 0;     // what elements_ keeps
  std::string error_;   // why an element failed
};

// The project's own fields once the file has been read: those missing take
// the text a file of old brings, those that failed fail now, in row order.
template <class Rows>
void finish_project_fields(const Rows& rows, Project& p) {
  for (size_t i = 0; i < std::size(PROJECT_FIELD_SPECS); ++i) {
    const ProjectFieldSpec& f = PROJECT_FIELD_SPECS[i];
    if (f.elements) continue;
    if (!rows.seen[i]) {
      if (!f.missing_from_file.empty()) f.field.ops->parse(f.missing_from_file, f.field.at(p));
      continue;
    }
    if (!rows.errors[i].empty()) fail(member_name(f.name) + ": " + rows.errors[i]);
  }
}

Project read_project(std::string_view bytes, const ProjectLimits& limits, std::uint64_t file_bytes) {
  JsonReader r(bytes);
  if (r.peek() != '{') {
    JsonValue v = r.read_shallow(0);  // reports a syntax error first, like a full parse would
    r.finish();
    fail(std::string("the top-level value is ") + json_kind_name(v) + ", not an object");
  }
  r.expect('{', "Expecting value");

  Project p;
  RowReader<ProjectFieldSpec, std::size(PROJECT_FIELD_SPECS)> rows(PROJECT_FIELD_SPECS);
  ElementListReader elements(bytes.size(), limits.memory(file_bytes));
  if (!r.accept('}')) {
    do {
      std::string key = r.read_key();
      r.expect(':', "Expecting ':' delimiter");
      if (key == elements_key()) elements.read(r);
      else if (const ProjectFieldSpec* f = rows.row(key)) rows.read(r, 1, *f, p);
      else r.read_shallow(1);
    } while (r.next_or_close('}'));
  }
  r.finish();
  finish_project_fields(rows, p);
  elements.move_into(p);
  return p;
}

}  // namespace

Project load_project_from_bytes(std::string_view bytes, const ProjectLimits& limits, std::uint64_t file_bytes) {
  if (file_bytes < bytes.size()) file_bytes = bytes.size();
  if (bytes.starts_with("\xEF\xBB\xBF"))
    fail("the file begins with a UTF-8 byte-order mark (project files are UTF-8 without one)");
  if (size_t bad = find_invalid_utf8(bytes); bad != std::string_view::npos) {
    const TextPosition at = text_position(bytes, bad);
    fail("not valid UTF-8: byte " + std::to_string(bad) + " (line " + std::to_string(at.line) + " column " +
         std::to_string(at.column) + ")");
  }
  // Counted only where it can pass the cap: no file holds more than its bytes.
  if (bytes.size() > limits.content_bytes) {
    const size_t content = json_content_bytes(bytes);
    if (content > limits.content_bytes) fail(too_much_content(content, limits));
  }
  try {
    return read_project(bytes, limits, file_bytes);
  } catch (const JsonBudgetExceeded&) {
    fail(too_many_small_values(file_bytes, limits));
  }
}

}  // namespace quorvane
