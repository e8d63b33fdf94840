#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/app.h"
#include "ui/app_identity.h"
#include "ui/preview.h"
#include "ui/window_size.h"
#include "core/project/field_rows.h"
#include "core/project/model.h"
#include "core/text/text_rules.h"

namespace quorvane {

namespace {

// The project's fields that the dialog shows, top to bottom.
std::vector<const ProjectFieldSpec*> dialog_fields() {
  std::vector<const ProjectFieldSpec*> out;
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS)
    if (f.dialog.order) out.push_back(&f);
  std::stable_sort(out.begin(), out.end(),
                   [](const ProjectFieldSpec* a, const ProjectFieldSpec* b) { return a->dialog.order < b->dialog.order; });
  return out;
}

enum class FieldWidget { Entry, Choice, TextArea };

FieldWidget widget_of(const ProjectFieldSpec& f) {
  if (!f.choices.empty()) return FieldWidget::Choice;
  return f.dialog.lines > 0 ? FieldWidget::TextArea : FieldWidget::Entry;
}

// ".props", or ".propsN" while an earlier dialog of that name still exists.
std::string free_dialog_path(tk::Interp& ip) {
  std::string path = ".props";
  for (int n = 2; ip.call({"winfo", "exists", path}).str() == "1"; ++n) path = ".props" + std::to_string(n);
  return path;
}

// The dialog's windows and commands. The commands and, when it is still
// there, the dialog are deleted on every way out of project_properties
// (exceptions included).
class PropertiesDialog {
 public:
  // A field of the dialog: its row, its kind of window and the window that
  // holds its value.
  struct Field {
    const ProjectFieldSpec* spec;
    FieldWidget widget;
    std::string path;
  };

  PropertiesDialog(tk::Interp& ip, std::string path) : ip_(ip), path_(std::move(path)), body_(path_ + ".f") {}
  PropertiesDialog(const PropertiesDialog&) = delete;
  PropertiesDialog& operator=(const PropertiesDialog&) = delete;
  ~PropertiesDialog() {
    ip_.try_call({"destroy", path_});
    for (const auto& c : commands_) ip_.delete_command(c);
  }

  const std::string& path() const { return path_; }
  const std::vector<Field>& fields() const { return fields_; }

  // The window, its frame and a field per dialog row, top to bottom. The
  // description's focus ring is in ring_colour, on frame_colour when the
  // box has no focus: the toolkit's black ring would not show on a dark
  // frame.
  void build(std::string_view ring_colour, std::string_view frame_colour) {
    ip_.call({"toplevel", path_, "-class", APP_CLASS});
    ip_.call({"wm", "title", path_, "Project Properties"});
    ip_.call({"wm", "geometry", path_, window_size(ip_, path_, 420, 450).text()});
    ip_.call({"wm", "transient", path_, "."});
    // A refused grab (another application holding one) leaves the dialog
    // usable; Save reads the project only when it runs.
    ip_.try_call({"grab", "set", path_});

    ip_.call({"ttk::frame", body_});
    ip_.call({"pack", body_, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", 20});
    for (const ProjectFieldSpec* f : dialog_fields()) fields_.push_back(make_field(*f, ring_colour, frame_colour));
  }

  // Each field shows its value in p.
  void show(const Project& p) {
    for (const Field& f : fields_) {
      const std::string text = f.spec->field.ops->show(f.spec->field.at_const(p));
      switch (f.widget) {
        case FieldWidget::Entry: ip_.call({f.path, "insert", 0, text}); break;
        // `set` works on a read-only combobox and shows any text, also one
        // that is none of the values.
        case FieldWidget::Choice: ip_.call({f.path, "set", text}); break;
        case FieldWidget::TextArea: ip_.call({f.path, "insert", "1.0", text}); break;
      }
    }
  }

  // The typed values into `typed`; false when a field refuses its text.
  bool read(Project& typed) {
    bool parsed = true;
    for (const Field& f : fields_) {
      std::string text = ip_.call(f.widget == FieldWidget::TextArea ? std::vector<tk::Obj>{f.path, "get", "1.0", "end"}
                                                                     : std::vector<tk::Obj>{f.path, "get"})
                             .str();
      // A value picked from the allowed ones is stored as it stands.
      if (f.widget != FieldWidget::Choice) text = strip(text);
      parsed = f.spec->field.ops->parse(text, f.spec->field.at(typed)) && parsed;
    }
    return parsed;
  }

  // A Tcl command that runs fn and is deleted with the dialog, as a list.
  tk::Obj command(std::function<void()> fn, const char* hint) {
    return tk::Obj::list({own_command(
        [fn = std::move(fn)](const tk::Args&) {
          fn();
          return tk::Code::Ok;
        },
        hint)});
  }

  // Tab and Shift-Tab leave the description as they leave every other field
  // (the text class would insert a tab, or do nothing); Control-Tab inserts
  // the tab instead.
  void bind_text_area_keys() {
    tk::Interp& ip = ip_;
    const std::string keys_cmd = own_command(
        [&ip](const tk::Args& a) {
          if (a.size() < 3) return tk::Code::Break;
          const std::string action = a.str(1), w = a.str(2);
          if (action == "tab")
            ip.call({"tk::TextInsert", w, "\t"});
          else
            ip.call({"tk::TabToWindow", ip.call({action == "next" ? "tk_focusNext" : "tk_focusPrev", w})});
          return tk::Code::Break;
        },
        "props_keys");
    for (const Field& f : fields_) {
      if (f.widget != FieldWidget::TextArea) continue;
      for (auto [event, action] : {std::pair{"<Tab>", "next"}, {"<Shift-Tab>", "prev"}, {"<<PrevWindow>>", "prev"},
                                   {"<Control-Shift-Tab>", "prev"}, {"<Control-Tab>", "tab"}})
        ip_.call({"bind", f.path, event, tk::Obj::list({keys_cmd, action, "%W"})});
    }
  }

  // Save is made first so that Tab reaches it before Cancel, in the order
  // the two stand; packing from the right puts Cancel at the edge.
  void make_buttons(const tk::Obj& save_cmd, const tk::Obj& cancel_cmd) {
    const std::string buttons = body_ + ".buttons";
    ip_.call({"ttk::frame", buttons});
    ip_.call({"pack", buttons, "-fill", "x", "-pady", tk::Obj::list({16, 0})});
    ip_.call({"ttk::button", buttons + ".save", "-text", "Save", "-command", save_cmd});
    ip_.call({"ttk::button", buttons + ".cancel", "-text", "Cancel", "-command", cancel_cmd});
    ip_.call({"pack", buttons + ".cancel", "-side", "right", "-padx", 6});
    ip_.call({"pack", buttons + ".save", "-side", "right"});
  }

  // As in every desktop dialog: Return in a one-line field saves, as the
  // Save button does, and Escape anywhere in the dialog cancels (the bind on
  // the dialog's own tag reaches each of its windows). In the description
  // Return still starts a new line.
  void bind_return_and_escape(const std::function<void()>& save, const tk::Obj& cancel_cmd) {
    const std::string return_cmd = own_command(
        [save](const tk::Args&) {
          save();
          return tk::Code::Break;
        },
        "props_return");
    for (const Field& f : fields_)
      if (f.widget != FieldWidget::TextArea)
        for (const char* event : {"<Return>", "<KP_Enter>"}) ip_.call({"bind", f.path, event, tk::Obj::list({return_cmd})});
    ip_.call({"bind", path_, "<Escape>", cancel_cmd});
  }

 private:
  Field make_field(const ProjectFieldSpec& f, std::string_view ring_colour, std::string_view frame_colour) {
    const std::string key(f.dialog.widget);
    Field out{&f, widget_of(f), body_ + "." + key};
    switch (out.widget) {
      case FieldWidget::Entry: {
        const std::string row = out.path;
        ip_.call({"ttk::frame", row});
        ip_.call({"pack", row, "-fill", "x", "-pady", 6});
        ip_.call({"ttk::label", row + ".l", "-text", f.dialog.label, "-width", 14});
        ip_.call({"pack", row + ".l", "-side", "left"});
        out.path = row + ".e";
        ip_.call({"ttk::entry", out.path});
        ip_.call({"pack", out.path, "-side", "left", "-fill", "x", "-expand", 1});
        break;
      }
      case FieldWidget::Choice: {
        heading(key, f.dialog.label);
        std::vector<tk::Obj> values;
        for (std::string_view v : f.choices) values.emplace_back(v);
        ip_.call({"ttk::combobox", out.path, "-values", tk::Obj::list(values), "-state", "readonly"});
        ip_.call({"pack", out.path, "-fill", "x"});
        break;
      }
      case FieldWidget::TextArea:
        heading(key, f.dialog.label);
        // The highlight ring is its focus ring: as thick as the scaled pixel.
        ip_.call({"text", out.path, "-height", f.dialog.lines, "-highlightcolor", ring_colour, "-highlightbackground",
                  frame_colour, "-highlightthickness", scaled_pixels(ip_, path_, 1)});
        ip_.call({"pack", out.path, "-fill", "x"});
        break;
    }
    return out;
  }

  // The label above a field that stands below its label.
  void heading(std::string_view key, std::string_view label) {
    const std::string path = body_ + "." + std::string(key) + "_l";
    ip_.call({"ttk::label", path, "-text", label});
    ip_.call({"pack", path, "-anchor", "w", "-pady", tk::Obj::list({12, 4})});
  }

  std::string own_command(tk::CommandFn fn, const char* hint) {
    commands_.push_back(ip_.create_command(std::move(fn), hint));
    return commands_.back();
  }

  tk::Interp& ip_;
  std::string path_;
  std::string body_;
  std::vector<Field> fields_;
  std::vector<std::string> commands_;
};

}  // namespace

void QuorvaneApp::project_properties() {
  tk::Interp& ip = *ip_;
  PropertiesDialog dialog(ip, free_dialog_path(ip));
  const std::string& dlg = dialog.path();
  dialog.build(t.fg, t.panel);
  dialog.show(*project);
  // The dialog opens ready for typing in its first field.
  if (!dialog.fields().empty()) ip.call({"focus", dialog.fields().front().path});

  auto save = [&, this] {
    // Everything is read and checked before anything is stored: the values
    // go to a scratch project first.
    Project typed;
    // The dialog's whole numbers are the target window's size.
    if (!dialog.read(typed)) {
      _show_error("Invalid Dimensions", "Width and Height must be integers.");
      return;
    }
    for (const auto& f : dialog.fields()) {
      if (below_lower_bound(*f.spec, typed)) {
        _show_error("Invalid Dimensions", "Width and Height must be at least " + std::to_string(*f.spec->at_least) + ".");
        return;
      }
    }
    for (const auto& f : dialog.fields()) f.spec->field.ops->copy(f.spec->field.at(*project), f.spec->field.at_const(typed));
    editor->project = project.get();
    editor->rebuild_from_project();
    _set_dirty(true);
    _refresh_title();
    ip.try_call({"destroy", dlg});
  };
  const tk::Obj save_cmd = dialog.command(save, "props_save");
  const tk::Obj cancel_cmd = dialog.command([&] { ip.try_call({"destroy", dlg}); }, "props_cancel");

  dialog.bind_text_area_keys();
  dialog.make_buttons(save_cmd, cancel_cmd);
  ip.call({"wm", "protocol", dlg, "WM_DELETE_WINDOW", cancel_cmd});
  dialog.bind_return_and_escape(save, cancel_cmd);

  // The nested loop runs through the preview runner so that a Render View
  // preview's callbacks stay callable while the dialog is open; it ends also
  // when the main window goes.
  _wait([&] {
    if (ip.call({"winfo", "exists", dlg}).str() == "1") ip.call({"tkwait", "window", dlg});
    return std::string();
  });
}

}  // namespace quorvane
