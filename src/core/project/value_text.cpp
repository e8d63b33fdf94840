/*
 * Writes JSON values as text for display and for messages. put() walks a value recursively and
 * appends to one string, which compact_json() returns and value_text() uses for anything but a
 * top-level string or null. describe_value(), for values other than arrays and objects, and
 * quoted_for_message() pass their text through shortened(), which holds it to 60 bytes.
 */
#include "core/project/value_text.h"

namespace quorvane {

namespace {
void put_string(std::string& out, const std::string& s) {
  JsonWriter::write_string(out, s, JsonWriter::Escape::AsIs);
}

void put(std::string& out, const JsonValue& v, int depth) {
  // Bounds the recursion: the outermost value has depth 0, and one nested deeper than
  // JSON_MAX_DEPTH + 1 is written as a bare "..." instead.
  if (depth > JSON_MAX_DEPTH + 1) { out += "..."; return; }
  switch (v.kind()) {
    case JsonValue::Kind::Null: out += "null"; break;
    case JsonValue::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case JsonValue::Kind::Int: out += std::to_string(v.as_int()); break;
    case JsonValue::Kind::BigInt: out += v.as_string(); break;
    case JsonValue::Kind::Double: JsonWriter::write_double(out, v.as_double()); break;
    case JsonValue::Kind::String: put_string(out, v.as_string()); break;
    case JsonValue::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        put(out, item, depth + 1);
      }
      out += ']';
      break;
    }
    case JsonValue::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, item] : v.as_object()) {
        if (!first) out += ", ";
        first = false;
        put_string(out, k);
        out += ": ";
        put(out, item, depth + 1);
      }
      out += '}';
      break;
    }
  }
}
}  // namespace

std::string compact_json(const JsonValue& v) {
  std::string out;
  put(out, v, 0);
  return out;
}

std::string value_text(const JsonValue& v) {
  // A string is given bare only at the top level; inside an array or object put() still writes it
  // through put_string().
  if (v.is_string()) return v.as_string();
  if (v.is_null()) return "";
  return compact_json(v);
}

}  // namespace quorvane

namespace quorvane {

namespace {
std::string shortened(std::string s) {
  if (s.size() <= 60) return s;
  // Text that opened with a quote gets a closing one after the cut: 56 bytes plus four make 60,
  // while other text ends at 59.
  bool text = s[0] == '"';
  s.resize(56);
  return s + (text ? "...\"" : "...");
}
}  // namespace

std::string describe_value(const JsonValue& v) {
  if (v.is_array()) return "an array";
  if (v.is_object()) return "an object";
  return shortened(dump_json(v));
}

std::string quoted_for_message(std::string_view s) {
  std::string out;
  JsonWriter::write_string(out, s);
  return shortened(std::move(out));
}

}  // namespace quorvane
