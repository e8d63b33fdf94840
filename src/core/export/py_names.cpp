#include "core/export/py_names.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <stdexcept>

#include "core/export/py_literals.h"
#include "core/text/text_rules.h"

namespace quorvane {

namespace {

// Python 3.11, the oldest interpreter the script is written for, knows
// Unicode 14; ICU may know a newer version. Identifier characters assigned
// later than that would be refused by that interpreter.
constexpr uint8_t PY_UNICODE_MAJOR = 14;

// keyword.kwlist, sorted.
constexpr std::string_view PY_KEYWORDS[] = {
    "False", "None", "True", "and", "as", "assert", "async", "await", "break", "class",
    "continue", "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if",
    "import", "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try",
    "while", "with", "yield",
};

// Members the generated window class relies on: every non-dunder attribute of
// tkinter.Tk in any CPython from 3.6 to 3.13 (the union of dir(tkinter.Tk) and
// of the attributes Tk and Misc set on the instance at run time: 3.13 adds
// after_info, _unbind and the busy family, 3.11 info_patchlevel), and the
// script's own root_frame, _t and _build_ui. Dunder names are reserved by
// rule. Sorted.
constexpr std::string_view RESERVED_MEMBERS[] = {
    "_Misc__winfo_getint", "_Misc__winfo_parseitem", "_bind", "_build_ui", "_configure",
    "_displayof", "_getboolean", "_getconfigure", "_getconfigure1", "_getdoubles", "_getints",
    "_grid_configure", "_gridconvvalue", "_last_child_ids", "_loadtk", "_name", "_nametowidget",
    "_noarg_", "_options", "_register", "_report_exception", "_root", "_subst_format",
    "_subst_format_str", "_substitute", "_t", "_tclCommands", "_temporary", "_tkloaded", "_unbind",
    "_w", "_windowingsystem", "_windowingsystem_cached", "after", "after_cancel", "after_idle",
    "after_info", "anchor", "aspect", "attributes", "bbox", "bell", "bind", "bind_all",
    "bind_class", "bindtags", "busy", "busy_cget", "busy_config", "busy_configure", "busy_current",
    "busy_forget", "busy_hold", "busy_status", "cget", "children", "client", "clipboard_append",
    "clipboard_clear", "clipboard_get", "colormapwindows", "columnconfigure", "command", "config",
    "configure", "deiconify", "deletecommand", "destroy", "event_add", "event_delete",
    "event_generate", "event_info", "focus", "focus_displayof", "focus_force", "focus_get",
    "focus_lastfor", "focus_set", "focusmodel", "forget", "frame", "geometry", "getboolean",
    "getdouble", "getint", "getvar", "grab_current", "grab_release", "grab_set", "grab_set_global",
    "grab_status", "grid", "grid_anchor", "grid_bbox", "grid_columnconfigure", "grid_location",
    "grid_propagate", "grid_rowconfigure", "grid_size", "grid_slaves", "group", "iconbitmap",
    "iconify", "iconmask", "iconname", "iconphoto", "iconposition", "iconwindow", "image_names",
    "image_types", "info_patchlevel", "keys", "lift", "loadtk", "lower", "mainloop", "manage",
    "master", "maxsize", "minsize", "nametowidget", "option_add", "option_clear", "option_get",
    "option_readfile", "overrideredirect", "pack_propagate", "pack_slaves", "place_slaves",
    "positionfrom", "propagate", "protocol", "quit", "readprofile", "register",
    "report_callback_exception", "resizable", "root_frame", "rowconfigure", "selection_clear",
    "selection_get", "selection_handle", "selection_own", "selection_own_get", "send", "setvar",
    "size", "sizefrom", "slaves", "state", "title", "tk", "tk_bisque", "tk_busy", "tk_busy_cget",
    "tk_busy_config", "tk_busy_configure", "tk_busy_current", "tk_busy_forget", "tk_busy_hold",
    "tk_busy_status", "tk_focusFollowsMouse", "tk_focusNext", "tk_focusPrev", "tk_setPalette",
    "tk_strictMotif", "tkraise", "transient", "unbind", "unbind_all", "unbind_class", "update",
    "update_idletasks", "wait_variable", "wait_visibility", "wait_window", "waitvar", "widgetName",
    "winfo_atom", "winfo_atomname", "winfo_cells", "winfo_children", "winfo_class",
    "winfo_colormapfull", "winfo_containing", "winfo_depth", "winfo_exists", "winfo_fpixels",
    "winfo_geometry", "winfo_height", "winfo_id", "winfo_interps", "winfo_ismapped",
    "winfo_manager", "winfo_name", "winfo_parent", "winfo_pathname", "winfo_pixels",
    "winfo_pointerx", "winfo_pointerxy", "winfo_pointery", "winfo_reqheight", "winfo_reqwidth",
    "winfo_rgb", "winfo_rootx", "winfo_rooty", "winfo_screen", "winfo_screencells",
    "winfo_screendepth", "winfo_screenheight", "winfo_screenmmheight", "winfo_screenmmwidth",
    "winfo_screenvisual", "winfo_screenwidth", "winfo_server", "winfo_toplevel", "winfo_viewable",
    "winfo_visual", "winfo_visualid", "winfo_visualsavailable", "winfo_vrootheight",
    "winfo_vrootwidth", "winfo_vrootx", "winfo_vrooty", "winfo_width", "winfo_x", "winfo_y",
    "withdraw", "wm_aspect", "wm_attributes", "wm_client", "wm_colormapwindows", "wm_command",
    "wm_deiconify", "wm_focusmodel", "wm_forget", "wm_frame", "wm_geometry", "wm_grid", "wm_group",
    "wm_iconbitmap", "wm_iconify", "wm_iconmask", "wm_iconname", "wm_iconphoto", "wm_iconposition",
    "wm_iconwindow", "wm_manage", "wm_maxsize", "wm_minsize", "wm_overrideredirect",
    "wm_positionfrom", "wm_protocol", "wm_resizable", "wm_sizefrom", "wm_state", "wm_title",
    "wm_transient", "wm_withdraw",
};

template <size_t N>
bool in_sorted(const std::string_view (&table)[N], std::string_view s) {
  return std::binary_search(std::begin(table), std::end(table), s);
}

// ---- character classes ------------------------------------------------------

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

// UTF-8 to UTF-16 and back for ICU's string functions. The program's UTF-8
// decoder reads the text (each byte of an invalid sequence as U+FFFD, as
// everywhere else); ICU's converters do the rest.
std::u16string to_utf16(std::string_view utf8) {
  std::u32string cps = utf8_to_u32(utf8);
  std::u16string out(cps.size() * 2, u'\0');  // at most two UTF-16 units per code point
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF32(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n,
                 reinterpret_cast<const UChar32*>(cps.data()), static_cast<int32_t>(cps.size()), &err);
  if (U_FAILURE(err)) throw std::runtime_error(std::string("Unicode conversion failed: ") + u_errorName(err));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string from_utf16(const std::u16string& s) {
  std::string out(s.size() * 3, '\0');  // at most three bytes per UTF-16 unit
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, reinterpret_cast<const UChar*>(s.data()),
                     static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) throw std::runtime_error(std::string("Unicode conversion failed: ") + u_errorName(err));
  out.resize(static_cast<size_t>(n));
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

bool is_dunder(std::string_view s) {
  return s.size() > 4 && s.substr(0, 2) == "__" && s.substr(s.size() - 2) == "__" && s[s.size() - 3] != '_';
}

}  // namespace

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


std::string unreserved(std::string ident) {
  if (is_reserved_member(ident)) ident += '_';
  return ident;
}

std::string variable_name(const GUIElement& e) {
  std::string v = _safe_ident(e.name);
  return v.empty() ? _default_varname(e) : unreserved(std::move(v));
}

std::optional<std::string> handler_name(const GUIElement& e, const std::string& var) {
  std::string handler;
  if (const JsonValue* cmd = e.props.find(property_of_kind(HANDLER_VALUE).key)) {
    if (!cmd->is_string()) return std::nullopt;
    handler = _safe_ident(cmd->as_string());
  }
  return unreserved(handler.empty() ? "on_" + var : std::move(handler));
}

}  // namespace quorvane
