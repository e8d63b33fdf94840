#include "core/generator.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "core/text_rules.h"

namespace quorvane {

namespace {

// Python 3.11, the oldest interpreter the script is written for, knows
// Unicode 14; ICU may know a newer version. Identifier characters assigned
// later than that would be refused by that interpreter.
constexpr uint8_t PY_UNICODE_MAJOR = 14;

// Python refuses decimal int literals longer than sys.get_int_max_str_digits(),
// which can be set as low as 640; longer ones are written in hexadecimal.
constexpr size_t MAX_DECIMAL_LITERAL_DIGITS = 640;

// keyword.kwlist, sorted.
constexpr std::string_view PY_KEYWORDS[] = {
    "False", "None", "True", "and", "as", "assert", "async", "await", "break", "class",
    "continue", "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if",
    "import", "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try",
    "while", "with", "yield",
};

// Members the generated window class relies on: every non-dunder attribute of
// tkinter.Tk (dir(tkinter.Tk) of CPython 3.11 plus the attributes Tk and Misc
// set on the instance at run time), and the script's own root_frame, _t and
// _build_ui. Dunder names are reserved by rule. Sorted.
constexpr std::string_view RESERVED_MEMBERS[] = {
    "_Misc__winfo_getint", "_Misc__winfo_parseitem", "_bind", "_build_ui", "_configure",
    "_displayof", "_getboolean", "_getconfigure", "_getconfigure1", "_getdoubles", "_getints",
    "_grid_configure", "_gridconvvalue", "_last_child_ids", "_loadtk", "_name", "_nametowidget",
    "_noarg_", "_options", "_register", "_report_exception", "_root", "_subst_format",
    "_subst_format_str", "_substitute", "_t", "_tclCommands", "_temporary", "_tkloaded", "_w",
    "_windowingsystem", "_windowingsystem_cached", "after", "after_cancel", "after_idle",
    "anchor", "aspect", "attributes", "bbox", "bell", "bind", "bind_all", "bind_class",
    "bindtags", "cget", "children", "client", "clipboard_append", "clipboard_clear",
    "clipboard_get", "colormapwindows", "columnconfigure", "command", "config", "configure",
    "deiconify", "deletecommand", "destroy", "event_add", "event_delete", "event_generate",
    "event_info", "focus", "focus_displayof", "focus_force", "focus_get", "focus_lastfor",
    "focus_set", "focusmodel", "forget", "frame", "geometry", "getboolean", "getdouble", "getint",
    "getvar", "grab_current", "grab_release", "grab_set", "grab_set_global", "grab_status",
    "grid", "grid_anchor", "grid_bbox", "grid_columnconfigure", "grid_location", "grid_propagate",
    "grid_rowconfigure", "grid_size", "grid_slaves", "group", "iconbitmap", "iconify", "iconmask",
    "iconname", "iconphoto", "iconposition", "iconwindow", "image_names", "image_types",
    "info_patchlevel", "keys", "lift", "loadtk", "lower", "mainloop", "manage", "master",
    "maxsize", "minsize", "nametowidget", "option_add", "option_clear", "option_get",
    "option_readfile", "overrideredirect", "pack_propagate", "pack_slaves", "place_slaves",
    "positionfrom", "propagate", "protocol", "quit", "readprofile", "register",
    "report_callback_exception", "resizable", "root_frame", "rowconfigure", "selection_clear",
    "selection_get", "selection_handle", "selection_own", "selection_own_get", "send", "setvar",
    "size", "sizefrom", "slaves", "state", "title", "tk", "tk_bisque", "tk_focusFollowsMouse",
    "tk_focusNext", "tk_focusPrev", "tk_setPalette", "tk_strictMotif", "tkraise", "transient",
    "unbind", "unbind_all", "unbind_class", "update", "update_idletasks", "wait_variable",
    "wait_visibility", "wait_window", "waitvar", "widgetName", "winfo_atom", "winfo_atomname",
    "winfo_cells", "winfo_children", "winfo_class", "winfo_colormapfull", "winfo_containing",
    "winfo_depth", "winfo_exists", "winfo_fpixels", "winfo_geometry", "winfo_height", "winfo_id",
    "winfo_interps", "winfo_ismapped", "winfo_manager", "winfo_name", "winfo_parent",
    "winfo_pathname", "winfo_pixels", "winfo_pointerx", "winfo_pointerxy", "winfo_pointery",
    "winfo_reqheight", "winfo_reqwidth", "winfo_rgb", "winfo_rootx", "winfo_rooty",
    "winfo_screen", "winfo_screencells", "winfo_screendepth", "winfo_screenheight",
    "winfo_screenmmheight", "winfo_screenmmwidth", "winfo_screenvisual", "winfo_screenwidth",
    "winfo_server", "winfo_toplevel", "winfo_viewable", "winfo_visual", "winfo_visualid",
    "winfo_visualsavailable", "winfo_vrootheight", "winfo_vrootwidth", "winfo_vrootx",
    "winfo_vrooty", "winfo_width", "winfo_x", "winfo_y", "withdraw", "wm_aspect", "wm_attributes",
    "wm_client", "wm_colormapwindows", "wm_command", "wm_deiconify", "wm_focusmodel", "wm_forget",
    "wm_frame", "wm_geometry", "wm_grid", "wm_group", "wm_iconbitmap", "wm_iconify",
    "wm_iconmask", "wm_iconname", "wm_iconphoto", "wm_iconposition", "wm_iconwindow", "wm_manage",
    "wm_maxsize", "wm_minsize", "wm_overrideredirect", "wm_positionfrom", "wm_protocol",
    "wm_resizable", "wm_sizefrom", "wm_state", "wm_title", "wm_transient", "wm_withdraw",
};

template <size_t N>
bool in_sorted(const std::string_view (&table)[N], std::string_view s) {
  return std::binary_search(std::begin(table), std::end(table), s);
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
}

// ---- character classes ------------------------------------------------------

// str.isprintable of one character: not Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs,
// except the ASCII space.
bool is_printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7f;
  constexpr uint32_t NOT_PRINTABLE = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK |
                                     U_GC_CN_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & NOT_PRINTABLE) == 0;
}

// Characters that would end, break or visually disguise a line of source when
// written raw into a comment or the opening string: controls other than tab
// (NUL, CR, LF and the other line breaks among them), the line and paragraph
// separators, and the bidirectional formatting controls.
bool is_source_unsafe(char32_t c) {
  if (c < 0x80) return (c < 0x20 && c != '\t') || c == 0x7f;
  if (c < 0xa0) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Letters and digits of the identifier rule: Lu, Ll, Lt, Lm, Lo, Nd, Nl, No.
bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) &
          (U_GC_L_MASK | U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

// Has a Unicode digit value (unicodedata.digit): numeric type Decimal or Digit.
bool has_digit_value(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  int type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

// Whether Python accepts c at this place of an identifier (XID_Start or "_"
// first, XID_Continue after), judged by the Unicode version Python knows.
bool python_ident_char(char32_t c, bool first) {
  if (c < 0x80) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return letter || (!first && c >= '0' && c <= '9');
  }
  UChar32 u = static_cast<UChar32>(c);
  if (!u_hasBinaryProperty(u, first ? UCHAR_XID_START : UCHAR_XID_CONTINUE)) return false;
  UVersionInfo age;
  u_charAge(u, age);
  return age[0] != 0 && age[0] <= PY_UNICODE_MAJOR;
}

// ---- ICU text operations ----------------------------------------------------

std::u16string to_utf16(std::string_view utf8) {
  std::u32string cps = utf8_to_u32(utf8);
  std::u16string out;
  out.reserve(cps.size());
  for (char32_t c : cps) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

std::string from_utf16(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

// Runs an ICU string transformation that writes into a buffer, growing the
// buffer once when ICU reports the size it needs.
template <typename F>
std::u16string icu_transform(const std::u16string& src, F f) {
  std::u16string dst(src.size() + 16, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = f(dst.data(), static_cast<int32_t>(dst.size()), src, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    dst.assign(static_cast<size_t>(n), u'\0');
    err = U_ZERO_ERROR;
    n = f(dst.data(), static_cast<int32_t>(dst.size()), src, &err);
  }
  if (U_FAILURE(err)) throw std::runtime_error(std::string("Unicode conversion failed: ") + u_errorName(err));
  dst.resize(static_cast<size_t>(n));
  return dst;
}

// Full lower-case mapping in the root locale, as Python's str.lower.
std::string to_lower(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& b : out)
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    return out;
  }
  auto lower = [](char16_t* dst, int32_t cap, const std::u16string& src, UErrorCode* err) {
    return u_strToLower(reinterpret_cast<UChar*>(dst), cap, reinterpret_cast<const UChar*>(src.data()),
                        static_cast<int32_t>(src.size()), "", err);
  };
  return from_utf16(icu_transform(to_utf16(utf8), lower));
}

// The NFKC form, which is how Python reads an identifier.
std::string nfkc(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* norm = unorm2_getNFKCInstance(&err);
  if (U_FAILURE(err)) throw std::runtime_error(std::string("Unicode normalizer unavailable: ") + u_errorName(err));
  auto normalize = [norm](char16_t* dst, int32_t cap, const std::u16string& src, UErrorCode* e) {
    return unorm2_normalize(norm, reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()),
                            reinterpret_cast<UChar*>(dst), cap, e);
  };
  return from_utf16(icu_transform(to_utf16(utf8), normalize));
}

// ---- literal pieces ---------------------------------------------------------

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// \xhh, \uhhhh or \Uhhhhhhhh, as repr writes a character it does not print.
void append_hex_escape(std::string& out, char32_t c) {
  int width;
  if (c < 0x100) { out += "\\x"; width = 2; }
  else if (c < 0x10000) { out += "\\u"; width = 4; }
  else { out += "\\U"; width = 8; }
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += HEX_DIGITS[(c >> shift) & 0xF];
}

// The opening string's form of a text: backslashes doubled, double quotes
// escaped, and source-unsafe characters written as escapes, so the value of
// the string is the text itself.
std::string docstring_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : utf8_to_u32(text)) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (is_source_unsafe(c)) append_hex_escape(out, c);
    else append_utf8(out, c);
  }
  return out;
}

// Text for a comment line: source-unsafe characters become spaces.
void append_comment_text(std::string& out, std::string_view text) {
  if (is_ascii(text)) {
    for (char b : text) out += is_source_unsafe(static_cast<unsigned char>(b)) ? ' ' : b;
    return;
  }
  for (char32_t c : utf8_to_u32(text)) {
    if (is_source_unsafe(c)) out += ' ';
    else append_utf8(out, c);
  }
}

// Decimal digits (no sign, no leading zeros) as hexadecimal digits.
std::string decimal_to_hex(std::string_view digits) {
  std::vector<uint64_t> limbs;  // little-endian, base 2^64
  auto mul_add = [&limbs](uint64_t mul, uint64_t add) {
    unsigned __int128 carry = add;
    for (uint64_t& limb : limbs) {
      unsigned __int128 v = static_cast<unsigned __int128>(limb) * mul + carry;
      limb = static_cast<uint64_t>(v);
      carry = v >> 64;
    }
    if (carry != 0) limbs.push_back(static_cast<uint64_t>(carry));
  };
  constexpr size_t CHUNK = 19;  // 10^19 < 2^64
  size_t pos = 0;
  size_t n = digits.size() % CHUNK == 0 ? CHUNK : digits.size() % CHUNK;
  while (pos < digits.size()) {
    uint64_t chunk = 0, mul = 1;
    for (size_t k = 0; k < n; ++k) {
      chunk = chunk * 10 + static_cast<uint64_t>(digits[pos + k] - '0');
      mul *= 10;
    }
    mul_add(mul, chunk);
    pos += n;
    n = CHUNK;
  }
  if (limbs.empty()) return "0";
  std::string out;
  char buf[17];
  auto r = std::to_chars(buf, buf + 16, limbs.back(), 16);
  out.append(buf, r.ptr);
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    for (int shift = 60; shift >= 0; shift -= 4) out += HEX_DIGITS[(limbs[i] >> shift) & 0xF];
  }
  return out;
}

// A Python int literal for a sign and ASCII digits (leading zeros allowed).
std::string py_int_literal(bool negative, std::string_view digits) {
  size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return "0";
  digits.remove_prefix(first);
  std::string out = negative ? "-" : "";
  if (digits.size() <= MAX_DECIMAL_LITERAL_DIGITS) out += digits;
  else out += "0x" + decimal_to_hex(digits);
  return out;
}

// repr of a float (the JSON writer's form); NaN and the infinities have no
// literal, so they are written as calls of float().
std::string py_float_literal(double d) {
  if (std::isnan(d)) return "float('nan')";
  if (std::isinf(d)) return d > 0 ? "float('inf')" : "-float('inf')";
  std::string out;
  JsonWriter::write_double(out, d);
  return out;
}

bool append_literal(std::string& out, const JsonValue& v, int depth) {
  switch (v.kind()) {
    case JsonValue::Kind::Null: out += "None"; return true;
    case JsonValue::Kind::Bool: out += v.as_bool() ? "True" : "False"; return true;
    case JsonValue::Kind::Int: out += std::to_string(v.as_int()); return true;
    case JsonValue::Kind::BigInt: {
      std::string_view digits = v.as_string();
      bool negative = !digits.empty() && digits.front() == '-';
      if (negative || (!digits.empty() && digits.front() == '+')) digits.remove_prefix(1);
      out += py_int_literal(negative, digits);
      return true;
    }
    case JsonValue::Kind::Double: out += py_float_literal(v.as_double()); return true;
    case JsonValue::Kind::String: out += py_repr(v.as_string()); return true;
    case JsonValue::Kind::Array: {
      if (depth >= MAX_LITERAL_DEPTH) return false;
      out += '[';
      bool first = true;
      for (const JsonValue& item : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        if (!append_literal(out, item, depth + 1)) return false;
      }
      out += ']';
      return true;
    }
    case JsonValue::Kind::Object: {
      if (depth >= MAX_LITERAL_DEPTH) return false;
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.as_object()) {
        if (!first) out += ", ";
        first = false;
        out += py_repr(key);
        out += ": ";
        if (!append_literal(out, item, depth + 1)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}


// ---- names ------------------------------------------------------------------

bool is_dunder(std::string_view s) {
  return s.size() > 4 && s.substr(0, 2) == "__" && s.substr(s.size() - 2) == "__" && s[s.size() - 3] != '_';
}

std::string unreserved(std::string ident) {
  if (is_reserved_member(ident)) ident += '_';
  return ident;
}

std::string variable_name(const GUIElement& e) {
  std::string v = _safe_ident(e.name);
  return v.empty() ? _default_varname(e) : unreserved(std::move(v));
}

// ---- font rule pieces -------------------------------------------------------

std::u32string strip32(std::u32string_view t) {
  size_t a = 0, b = t.size();
  while (a < b && is_space(t[a])) ++a;
  while (b > a && is_space(t[b - 1])) --b;
  return std::u32string(t.substr(a, b - a));
}

// The tuple form of a font, or nullopt when some piece is neither a quoted
// string nor an integer.
std::optional<std::string> font_tuple(std::u32string_view inner) {
  std::string out = "(";
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t comma = inner.find(U',', start);
    std::u32string piece = strip32(inner.substr(start, comma == std::u32string_view::npos ? inner.npos : comma - start));
    if (piece.empty()) return std::nullopt;
    if (!first) out += ", ";
    first = false;
    char32_t q = piece.front();
    if ((q == '\'' || q == '"') && piece.size() >= 2 && piece.back() == q) {
      std::u32string_view body = std::u32string_view(piece).substr(1, piece.size() - 2);
      if (body.find(q) != body.npos || body.find(U'\\') != body.npos) return std::nullopt;
      out += py_repr(u32_to_utf8(body));
    } else {
      bool negative = piece.front() == '-';
      std::u32string_view digits = std::u32string_view(piece).substr(negative ? 1 : 0);
      if (digits.empty()) return std::nullopt;
      std::string ascii;
      for (char32_t c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        ascii += static_cast<char>(c);
      }
      out += py_int_literal(negative, ascii);
    }
    if (comma == std::u32string_view::npos) break;
    start = comma + 1;
  }
  out += ')';
  return out;
}

// ---- script text ------------------------------------------------------------

constexpr std::string_view OPENING_THEMES =
    "\"\"\"\n"
    "\n"
    "import tkinter as tk\n"
    "from tkinter import ttk\n"
    "\n"
    "THEMES = {\n"
    "  \"dark\": {\n"
    "    \"bg\": \"#0c0c0e\", \"panel\": \"#0e1117\", \"surface\": \"#10131a\", \"fg\": \"#e6e6e6\",\n"
    "    \"entry_bg\": \"#141a24\", \"accent\": \"#990000\"\n"
    "  },\n"
    "  \"light\": {\n"
    "    \"bg\": \"#f3f4f6\", \"panel\": \"#ffffff\", \"surface\": \"#ffffff\", \"fg\": \"#111827\",\n"
    "    \"entry_bg\": \"#ffffff\", \"accent\": \"#2563eb\"\n"
    "  },\n"
    "}\n"
    "\n"
    "def apply_theme(root, name):\n"
    "    t = THEMES.get(name, THEMES['dark'])\n"
    "    root.configure(bg=t['bg'])\n"
    "    style = ttk.Style(root)\n"
    "    try:\n"
    "        style.theme_use('clam')\n"
    "    except tk.TclError:\n"
    "        pass\n"
    "    style.configure('.', background=t['bg'], foreground=t['fg'])\n"
    "    style.configure('TFrame', background=t['panel'])\n"
    "    style.configure('TLabel', background=t['panel'], foreground=t['fg'])\n"
    "    style.configure('TEntry', fieldbackground=t['entry_bg'], foreground=t['fg'])\n"
    "    style.configure('TCombobox', fieldbackground=t['entry_bg'], foreground=t['fg'])\n"
    "    style.configure('TButton', padding=(10,6))\n"
    "    style.configure('Accent.TButton', padding=(10,6))\n"
    "    style.map('Accent.TButton', background=[('active', t['accent']), ('pressed', t['accent'])])\n"
    "    return t\n"
    "\n";

constexpr std::string_view OPENING_BUILD_UI =
    "        self._build_ui()\n"
    "\n"
    "    def _build_ui(self):\n"
    "        self.root_frame = tk.Frame(self, bg=self._t['surface'])\n"
    "        self.root_frame.place(x=0, y=0, relwidth=1, relheight=1)\n"
    "\n";

constexpr std::string_view STUB_RULE = "    # ------------------------------------------------------------\n";

// The literal of a property for the presence tests of "bg", "fg" and a Text's
// "text": nullopt when absent, empty text, zero, false, null, [] or {} (or
// nested too deeply to be written).
std::optional<std::string> present_literal(const JsonObject& props, std::string_view key) {
  const JsonValue* v = props.find(key);
  if (v == nullptr || !v->truthy()) return std::nullopt;
  return py_literal(*v);
}

void append_guarded_configure(std::string& out, const std::string& var, std::string_view option,
                              const std::string& value) {
  out += "        try: self.";
  out += var;
  out += ".configure(";
  out += option;
  out += '=';
  out += value;
  out += ")\n        except tk.TclError: pass\n";
}

// The handler name of a Button: its "command" through the identifier rule, or
// "on_" and its variable name when that is empty. nullopt for a command that
// is not text (append_element reports it, in element order).
std::optional<std::string> handler_name(const GUIElement& e, const std::string& var) {
  std::string handler;
  if (const JsonValue* cmd = e.props.find("command")) {
    if (!cmd->is_string()) return std::nullopt;
    handler = _safe_ident(cmd->as_string());
  }
  return unreserved(handler.empty() ? "on_" + var : std::move(handler));
}

void append_element(std::string& out, const GUIElement& e, const std::string& var, const std::string& handler,
                    std::set<std::string>& handlers) {
  const WidgetKind& kind = widget_kind(e.type);

  out += "        self.";
  out += var;
  out += " = ";
  out += kind.py_class;
  out += "(self.root_frame";
  if (kind.shows_type_name) {
    out += ", text=";
    out += py_repr(e.type);
  } else if (kind.text == KindText::Caption) {
    const JsonValue* text = e.props.find("text");
    std::optional<std::string> literal = text != nullptr ? py_literal(*text) : std::nullopt;
    out += ", text=";
    out += literal ? *literal : "''";
  }
  out += kind.py_options;
  if (kind.has_command) {
    if (const JsonValue* cmd = e.props.find("command"); cmd != nullptr && !cmd->is_string())
      throw std::runtime_error("Element " + e.id + ": \"command\" must be text, not " + json_kind_name(*cmd));
    out += ", command=self.";
    out += handler;
    handlers.insert(handler);
  }
  out += ")\n";

  if (kind.text == KindText::Body) {
    if (auto text = present_literal(e.props, "text")) {
      out += "        self.";
      out += var;
      out += ".insert('1.0', ";
      out += *text;
      out += ")\n";
    }
  }
  if (auto bg = present_literal(e.props, "bg")) append_guarded_configure(out, var, "bg", *bg);
  if (auto fg = present_literal(e.props, "fg")) append_guarded_configure(out, var, "fg", *fg);
  if (const JsonValue* font = e.props.find("font"); font != nullptr && font->truthy()) {
    if (!font->is_string())
      throw std::runtime_error("Element " + e.id + ": \"font\" must be text, not " + json_kind_name(*font));
    std::string value;
    try {
      value = _parse_font(font->as_string());
    } catch (const std::runtime_error& err) {
      throw std::runtime_error("Element " + e.id + ": " + err.what());
    }
    if (!value.empty()) append_guarded_configure(out, var, "font", value);
  }

  out += "        self.";
  out += var;
  out += ".place(x=" + std::to_string(e.x) + ", y=" + std::to_string(e.y) + ", width=" +
         std::to_string(e.w) + ", height=" + std::to_string(e.h) + ")\n\n";

  if (!e.tags.empty()) {
    out += "        # tags(";
    out += var;
    out += "): ";
    for (size_t i = 0; i < e.tags.size(); ++i) {
      if (i > 0) out += ", ";
      append_comment_text(out, e.tags[i]);
    }
    out += "\n\n";
  }
}

}  // namespace

// ---- public -----------------------------------------------------------------

std::string py_repr(std::string_view text) {
  bool single = false, dbl = false, plain = true;
  for (char b : text) {
    auto u = static_cast<unsigned char>(b);
    if (u == '\'') single = true;
    else if (u == '"') dbl = true;
    else if (u < 0x20 || u >= 0x7f || u == '\\') plain = false;
  }
  const char quote = single && !dbl ? '"' : '\'';
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  if (plain && !(single && quote == '\'')) {
    out += text;
    out += quote;
    return out;
  }
  for (char32_t c : utf8_to_u32(text)) {
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (!is_printable(c)) {
      append_hex_escape(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  out += quote;
  return out;
}

std::optional<std::string> py_literal(const JsonValue& value) {
  std::string out;
  if (!append_literal(out, value, 0)) return std::nullopt;
  return out;
}

bool is_reserved_member(std::string_view ident) {
  std::string n = nfkc(ident);
  return in_sorted(RESERVED_MEMBERS, n) || is_dunder(n);
}

std::string _safe_ident(std::string_view text) {
  std::u32string t = strip32(utf8_to_u32(text));
  if (t.empty()) return "";
  for (char32_t& c : t)
    if (c != '_' && !is_letter_or_digit(c)) c = '_';
  if (has_digit_value(t.front())) t.insert(t.begin(), U'_');
  // What the rule keeps but Python refuses (No such as "½", letters outside
  // XID, characters newer than Python's Unicode tables) becomes "_".
  for (size_t i = 0; i < t.size(); ++i)
    if (!python_ident_char(t[i], i == 0)) t[i] = '_';
  std::string ident = u32_to_utf8(t);
  // Python compares keywords after NFKC, as it reads the name.
  if (in_sorted(PY_KEYWORDS, nfkc(ident))) ident += '_';
  return ident;
}

std::string _default_varname(const GUIElement& e) {
  return unreserved(_safe_ident(to_lower(e.type) + "_" + e.id));
}

std::string _parse_font(std::string_view text) {
  std::u32string t = strip32(utf8_to_u32(text));
  if (t.empty()) return "";
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    if (auto tuple = font_tuple(std::u32string_view(t).substr(1, t.size() - 2))) return *tuple;
  }
  std::vector<std::string> words = split_ws(u32_to_utf8(t));
  if (words.size() >= 2) {
    // Only decimal digits (Nd) make a size; a word of other digit forms
    // ("²", "①") is no size, and the font is written whole as a literal.
    std::u32string size = utf8_to_u32(words[1]);
    if (std::all_of(size.begin(), size.end(), is_decimal_digit)) {
      std::string ascii;
      for (char32_t c : size) ascii += static_cast<char>('0' + decimal_value(c));
      std::string out = "(" + py_repr(words[0]) + ", " + py_int_literal(false, ascii);
      for (size_t i = 2; i < words.size(); ++i) out += ", " + py_repr(words[i]);
      return out + ")";
    }
  }
  return py_repr(u32_to_utf8(t));
}

std::string export_python(const Project& project, const std::string& class_name) {
  std::string out;
  out.reserve(2600 + project.elements.size() * 260);
  out += "#!/usr/bin/env python3\n\"\"\"\nQuorvane Export\nProject: ";
  out += docstring_escaped(project.title);
  out += "\nGenerated by: Quorvane v";
  out += docstring_escaped(project.version);
  out += '\n';
  out += OPENING_THEMES;
  out += "class " + class_name + "(tk.Tk):\n";
  out += "    def __init__(self):\n        super().__init__()\n";
  out += "        self.title(" + py_repr(project.title) + ")\n";
  out += "        self.geometry('" + std::to_string(project.canvas_w) + "x" + std::to_string(project.canvas_h) + "')\n";
  out += "        self._t = apply_theme(self, " + py_repr(project.theme) + ")\n";
  out += OPENING_BUILD_UI;

  // Names first: a variable is an attribute of the window, so one that
  // equals a Button's handler would replace that method before (or after)
  // the Button is given it. Such a variable gets a trailing "_", as one that
  // meets a member of the window does. Python compares names after NFKC.
  const size_t n = project.elements.size();
  std::vector<std::string> vars(n), element_handlers(n);
  std::unordered_set<std::string> handler_forms;
  for (size_t i = 0; i < n; ++i) {
    const GUIElement& e = *project.elements[i];
    vars[i] = variable_name(e);
    if (!widget_kind(e.type).has_command) continue;
    if (auto h = handler_name(e, vars[i])) {
      handler_forms.insert(nfkc(*h));
      element_handlers[i] = std::move(*h);
    }
  }
  auto meets_handler = [&](const std::string& var) {
    if (is_ascii(var)) return handler_forms.count(var) != 0;  // its own NFKC form
    return handler_forms.count(nfkc(var)) != 0;
  };
  if (!handler_forms.empty())
    for (std::string& var : vars)
      while (meets_handler(var)) var = unreserved(var + '_');

  std::set<std::string> handlers;  // byte order of UTF-8 = code point order
  for (size_t i = 0; i < n; ++i) append_element(out, *project.elements[i], vars[i], element_handlers[i], handlers);

  if (!handlers.empty()) {
    out += STUB_RULE;
    out += "    # Auto-generated event stubs\n";
    out += STUB_RULE;
    for (const std::string& stub : handlers) {
      out += "    def ";
      out += stub;
      out += "(self):\n        pass\n\n";
    }
  }
  out += "\nif __name__ == '__main__':\n    ";
  out += class_name;
  out += "().mainloop()\n";
  return out;
}

}  // namespace quorvane
