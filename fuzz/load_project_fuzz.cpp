// libFuzzer target for the project file reader (built and run by scripts/fuzz).
//
// For any bytes:
//  - the streaming loader and from_dict(parse_json(...)) agree: both fail with
//    the same message, or both give the same project;
//  - a project that loads saves to a text that loads again to an equal
//    project and saves to the same bytes;
//  - any JSON text that parses dumps to a text that parses to an equal value
//    and dumps to the same bytes;
//  - reading with containers held as compact text, or only checked, takes
//    and refuses the same texts with the same messages, and compact values
//    equal the parsed ones and dump to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/project/io_project.h"
#include "core/json/json.h"

using namespace quorvane;

namespace {

[[noreturn]] void broken(const char* what, std::string_view a = {}, std::string_view b = {}) {
  std::fprintf(stderr, "property broken: %s\n--- a\n%.*s\n--- b\n%.*s\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

// The reference reading: the whole document first, then the conversion.
Project load_whole(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF") || find_invalid_utf8(bytes) != std::string_view::npos)
    throw std::runtime_error("encoding");
  return Project::from_dict(parse_json(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::optional<JsonValue> doc;
  std::string doc_error;
  try {
    doc = parse_json(bytes);
  } catch (const JsonError& e) {
    doc_error = e.what();
  }
  for (bool keep : {true, false}) {
    std::optional<JsonValue> other;
    std::string other_error;
    try {
      JsonReader r(bytes);
      other = keep ? r.read_compact(0) : r.read_shallow(0);
      r.finish();
    } catch (const JsonError& e) {
      other_error = e.what();
    }
    if (other_error != doc_error) broken("compact or checking read fails differently", doc_error, other_error);
    if (keep && doc && other) {
      if (!(*other == *doc)) broken("compact value differs", dump_json(*doc), dump_json(*other));
      if (dump_json(*other) != dump_json(*doc)) broken("compact value dumps differently", dump_json(*doc));
    }
  }
  if (doc) {
    std::string t1 = dump_json(*doc);
    JsonValue again = parse_json(t1);
    if (!(again == *doc)) broken("parse(dump(v)) != v", t1);
    if (dump_json(again) != t1) broken("dump(parse(dump(v))) != dump(v)", t1, dump_json(again));
  }

  std::optional<Project> streamed, whole;
  std::string streamed_error, whole_error;
  try {
    streamed = load_project_from_bytes(bytes);
  } catch (const std::runtime_error& e) {
    streamed_error = e.what();
  }
  try {
    whole = load_whole(bytes);
  } catch (const std::runtime_error& e) {
    whole_error = e.what();
  }
  if (streamed.has_value() != whole.has_value()) broken("streamed and whole reading disagree", streamed_error, whole_error);
  if (!streamed) {
    if (whole_error != "encoding" && streamed_error != whole_error)
      broken("streamed and whole reading fail differently", streamed_error, whole_error);
    return 0;
  }

  std::string saved = dump_project(*streamed);
  if (saved != dump_project(*whole)) broken("streamed and whole projects differ", saved, dump_project(*whole));
  if (dump_json(streamed->to_dict()) != saved) broken("to_dict text differs from the saved text", saved);
  Project reloaded;
  try {
    reloaded = load_project_from_bytes(saved);
  } catch (const std::runtime_error& e) {
    broken("a saved project does not load", saved, e.what());
  }
  std::string resaved = dump_project(reloaded);
  if (resaved != saved) broken("re-save changed the bytes", saved, resaved);
  if (!(reloaded.to_dict() == streamed->to_dict())) broken("reloaded project differs", saved);
  return 0;
}
