#include <algorithm>
#include <string>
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

// Deletes the dialog's commands and, when it is still there, the dialog, on
// every way out of project_properties (exceptions included).
struct DialogGuard {
  tk::Interp& ip;
  std::string path;
  std::vector<std::string> commands;
  ~DialogGuard() {
    ip.try_call({"destroy", path});
    for (const auto& c : commands) ip.delete_command(c);
  }
};

}  // namespace

void QuorvaneApp::project_properties() {
  tk::Interp& ip = *ip_;
  const std::string dlg = free_dialog_path(ip);
  DialogGuard guard{ip, dlg, {}};

  ip.call({"toplevel", dlg, "-class", APP_CLASS});
  ip.call({"wm", "title", dlg, "Project Properties"});
  ip.call({"wm", "geometry", dlg, window_size(ip, dlg, 420, 450).text()});
  ip.call({"wm", "transient", dlg, "."});
  // A refused grab (another application holding one) leaves the dialog
  // usable; Save reads the project only when it runs.
  ip.try_call({"grab", "set", dlg});

  const std::string body = dlg + ".f";
  ip.call({"ttk::frame", body});
  ip.call({"pack", body, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", 20});

  auto heading = [&](std::string_view key, std::string_view label) {
    const std::string path = body + "." + std::string(key) + "_l";
    ip.call({"ttk::label", path, "-text", label});
    ip.call({"pack", path, "-anchor", "w", "-pady", tk::Obj::list({12, 4})});
  };
  struct Shown {
    const ProjectFieldSpec* spec;
    FieldWidget widget;
    std::string path;
  };
  std::vector<Shown> shown;
  for (const ProjectFieldSpec* f : dialog_fields()) {
    const std::string key(f->dialog.widget);
    Shown s{f, widget_of(*f), body + "." + key};
    switch (s.widget) {
      case FieldWidget::Entry: {
        const std::string row = s.path;
        ip.call({"ttk::frame", row});
        ip.call({"pack", row, "-fill", "x", "-pady", 6});
        ip.call({"ttk::label", row + ".l", "-text", f->dialog.label, "-width", 14});
        ip.call({"pack", row + ".l", "-side", "left"});
        s.path = row + ".e";
        ip.call({"ttk::entry", s.path});
        ip.call({"pack", s.path, "-side", "left", "-fill", "x", "-expand", 1});
        break;
      }
      case FieldWidget::Choice: {
        heading(key, f->dialog.label);
        std::vector<tk::Obj> values;
        for (size_t i = 0; i < f->choices.size(); ++i) values.emplace_back(f->choices.items[i]);
        ip.call({"ttk::combobox", s.path, "-values", tk::Obj::list(values), "-state", "readonly"});
        ip.call({"pack", s.path, "-fill", "x"});
        break;
      }
      case FieldWidget::TextArea:
        heading(key, f->dialog.label);
        // Its focus ring in the palette's text colour, on the frame's colour
        // when the box has no focus: the toolkit's black ring would not show
        // on a dark frame.
        ip.call({"text", s.path, "-height", f->dialog.lines, "-highlightcolor", t.fg, "-highlightbackground", t.panel});
        ip.call({"pack", s.path, "-fill", "x"});
        break;
    }
    shown.push_back(std::move(s));
  }

  for (const Shown& s : shown) {
    const std::string text = s.spec->field.ops->show(s.spec->field.at_const(*project));
    switch (s.widget) {
      case FieldWidget::Entry: ip.call({s.path, "insert", 0, text}); break;
      // `set` works on a read-only combobox and shows any text, also one
      // that is none of the values.
      case FieldWidget::Choice: ip.call({s.path, "set", text}); break;
      case FieldWidget::TextArea: ip.call({s.path, "insert", "1.0", text}); break;
    }
  }
  // The dialog opens ready for typing in its first field.
  if (!shown.empty()) ip.call({"focus", shown.front().path});

  auto save = [&, this] {
    // Everything is read and checked before anything is stored: the values
    // go to a scratch project first.
    Project typed;
    bool numbers = true;
    for (const Shown& s : shown) {
      std::string text = ip.call(s.widget == FieldWidget::TextArea ? std::vector<tk::Obj>{s.path, "get", "1.0", "end"}
                                                                    : std::vector<tk::Obj>{s.path, "get"})
                             .str();
      // A value picked from the allowed ones is stored as it stands.
      if (s.widget != FieldWidget::Choice) text = strip(text);
      numbers = s.spec->field.ops->parse(text, s.spec->field.at(typed)) && numbers;
    }
    // The dialog's whole numbers are the target window's size.
    if (!numbers) {
      _show_error("Invalid Dimensions", "Width and Height must be integers.");
      return;
    }
    for (const Shown& s : shown) {
      if (below_lower_bound(*s.spec, typed)) {
        _show_error("Invalid Dimensions", "Width and Height must be at least " + std::to_string(*s.spec->at_least) + ".");
        return;
      }
    }
    for (const Shown& s : shown) s.spec->field.ops->copy(s.spec->field.at(*project), s.spec->field.at_const(typed));
    editor->project = project.get();
    editor->rebuild_from_project();
    _set_dirty(true);
    _refresh_title();
    ip.try_call({"destroy", dlg});
  };
  auto close = [&] { ip.try_call({"destroy", dlg}); };

  auto command = [&](std::function<void()> fn, const char* hint) {
    std::string name = ip.create_command(
        [fn = std::move(fn)](const tk::Args&) {
          fn();
          return tk::Code::Ok;
        },
        hint);
    guard.commands.push_back(name);
    return tk::Obj::list({name});
  };
  const tk::Obj save_cmd = command(save, "props_save");
  const tk::Obj cancel_cmd = command(close, "props_cancel");

  // Tab and Shift-Tab leave the description as they leave every other field
  // (the text class would insert a tab, or do nothing); Control-Tab inserts
  // the tab instead.
  const std::string keys_cmd = ip.create_command(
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
  guard.commands.push_back(keys_cmd);
  for (const Shown& s : shown) {
    if (s.widget != FieldWidget::TextArea) continue;
    for (auto [event, action] : {std::pair{"<Tab>", "next"}, {"<Shift-Tab>", "prev"}, {"<<PrevWindow>>", "prev"},
                                 {"<Control-Shift-Tab>", "prev"}, {"<Control-Tab>", "tab"}})
      ip.call({"bind", s.path, event, tk::Obj::list({keys_cmd, action, "%W"})});
  }

  // Save is made first so that Tab reaches it before Cancel, in the order
  // the two stand; packing from the right puts Cancel at the edge.
  const std::string buttons = body + ".buttons";
  ip.call({"ttk::frame", buttons});
  ip.call({"pack", buttons, "-fill", "x", "-pady", tk::Obj::list({16, 0})});
  ip.call({"ttk::button", buttons + ".save", "-text", "Save", "-command", save_cmd});
  ip.call({"ttk::button", buttons + ".cancel", "-text", "Cancel", "-command", cancel_cmd});
  ip.call({"pack", buttons + ".cancel", "-side", "right", "-padx", 6});
  ip.call({"pack", buttons + ".save", "-side", "right"});
  ip.call({"wm", "protocol", dlg, "WM_DELETE_WINDOW", cancel_cmd});

  // As in every desktop dialog: Return in a one-line field saves, as the
  // Save button does, and Escape anywhere in the dialog cancels (the bind on
  // the dialog's own tag reaches each of its windows). In the description
  // Return still starts a new line.
  const std::string return_cmd = ip.create_command(
      [save](const tk::Args&) {
        save();
        return tk::Code::Break;
      },
      "props_return");
  guard.commands.push_back(return_cmd);
  for (const Shown& s : shown)
    if (s.widget != FieldWidget::TextArea)
      for (const char* event : {"<Return>", "<KP_Enter>"}) ip.call({"bind", s.path, event, tk::Obj::list({return_cmd})});
  ip.call({"bind", dlg, "<Escape>", cancel_cmd});

  // The nested loop runs through the preview runner so that a Render View
  // preview's callbacks stay callable while the dialog is open; it ends also
  // when the main window goes.
  _wait([&] {
    if (ip.call({"winfo", "exists", dlg}).str() == "1") ip.call({"tkwait", "window", dlg});
    return std::string();
  });
}

}  // namespace quorvane
