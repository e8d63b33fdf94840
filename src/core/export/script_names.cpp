#include "core/export/script_names.h"

#include <cstdint>
#include <unordered_map>

#include "core/export/py_literals.h"
#include "core/export/py_names.h"
#include "core/project/widget_kinds.h"
#include "core/text/text_rules.h"

namespace quorvane {

bool container_holds(const GUIElement& f, const GUIElement& r) {
  return f.x <= r.x && f.y <= r.y && int64_t{r.x} + r.w <= int64_t{f.x} + f.w &&
         int64_t{r.y} + r.h <= int64_t{f.y} + f.h;
}

// Containers are found through a grid of cells that each list the
// containers covering them, so that a large design costs about one look per
// radio button and container nearby; containers too large for the grid are
// tried for every radio button.
RadioGroups radio_groups(const Project& project) {
  constexpr int64_t CELL = 32;
  constexpr int64_t MAX_CELLS = 4096;
  auto cell = [](int64_t v) { return v >= 0 ? v / CELL : -((-v + CELL - 1) / CELL); };
  auto key = [](int64_t cx, int64_t cy) { return (static_cast<uint64_t>(cx) << 32) ^ static_cast<uint32_t>(cy); };
  const auto& els = project.elements;
  const size_t n = els.size();
  std::unordered_map<uint64_t, std::vector<size_t>> grid;
  std::vector<size_t> large;
  for (size_t i = 0; i < n; ++i) {
    const GUIElement& f = *els[i];
    if (!widget_kind(f.type).container || f.w <= 0 || f.h <= 0) continue;
    const int64_t cx1 = cell(f.x), cy1 = cell(f.y);
    const int64_t cx2 = cell(int64_t{f.x} + f.w - 1), cy2 = cell(int64_t{f.y} + f.h - 1);
    if ((cx2 - cx1 + 1) * (cy2 - cy1 + 1) > MAX_CELLS) {
      large.push_back(i);
      continue;
    }
    for (int64_t cx = cx1; cx <= cx2; ++cx)
      for (int64_t cy = cy1; cy <= cy2; ++cy) grid[key(cx, cy)].push_back(i);
  }
  auto area = [&](size_t fi) { return int64_t{els[fi]->w} * els[fi]->h; };
  RadioGroups out;
  out.group_of.assign(n, -1);
  std::unordered_map<long, long> group_of_owner;
  for (size_t i = 0; i < n; ++i) {
    const GUIElement& r = *els[i];
    if (!widget_kind(r.type).py_value_is_id) continue;
    long best = -1;
    auto consider = [&](size_t fi) {
      if (!container_holds(*els[fi], r)) return;
      const long b = static_cast<long>(fi);
      if (best < 0 || area(fi) < area(static_cast<size_t>(best)) ||
          (area(fi) == area(static_cast<size_t>(best)) && b < best))
        best = b;
    };
    // A container that holds the radio button covers the cell of its corner.
    if (auto it = grid.find(key(cell(r.x), cell(r.y))); it != grid.end())
      for (size_t fi : it->second) consider(fi);
    for (size_t fi : large) consider(fi);
    auto [it, fresh] = group_of_owner.try_emplace(best, static_cast<long>(out.owner.size()));
    if (fresh) out.owner.push_back(best);
    out.group_of[i] = it->second;
  }
  return out;
}

ScriptNames script_names(const Project& project) {
  const auto& els = project.elements;
  const size_t n = els.size();
  ScriptNames s;
  s.vars.resize(n);
  s.handlers.resize(n);
  for (size_t i = 0; i < n; ++i) s.vars[i] = variable_name(*els[i]);

  // A variable that an earlier element holds gets "_2", "_3", ... (the first
  // free one), so that each widget stays reachable. The suffixed name never
  // takes one that another element's own name gives, nor a member of the
  // window. Python compares names after NFKC.
  std::unordered_set<std::string> own_forms, held;
  for (const std::string& v : s.vars) own_forms.insert(nfkc(v));
  for (std::string& var : s.vars) {
    if (held.insert(nfkc(var)).second) continue;
    for (unsigned k = 2;; ++k) {
      std::string candidate = var + "_" + std::to_string(k);
      std::string form = nfkc(candidate);
      if (own_forms.count(form) != 0 || held.count(form) != 0 || is_reserved_member(candidate)) continue;
      var = std::move(candidate);
      held.insert(std::move(form));
      break;
    }
  }

  for (size_t i = 0; i < n; ++i) {
    const GUIElement& e = *els[i];
    if (!widget_kind(e.type).has_command()) continue;
    if (auto h = handler_name(e, s.vars[i])) {
      s.handler_forms.insert(nfkc(*h));
      s.handlers[i] = std::move(*h);
    }
  }

  // A variable is an attribute of the window, so one that equals a Button's
  // handler would replace that method before (or after) the Button is given
  // it. Such a variable gets a trailing "_", as one that meets a member of
  // the window does, and stays clear of the other variables.
  if (s.handler_forms.empty()) return s;
  auto meets_handler = [&](const std::string& var) {
    if (is_ascii(var)) return s.handler_forms.count(var) != 0;  // its own NFKC form
    return s.handler_forms.count(nfkc(var)) != 0;
  };
  for (std::string& var : s.vars) {
    if (!meets_handler(var)) continue;
    held.erase(nfkc(var));
    do var = unreserved(var + '_');
    while (meets_handler(var) || held.count(nfkc(var)) != 0);
    held.insert(nfkc(var));
  }
  return s;
}

namespace {

// "Frame "Kind" (w0003)", or "Frame w0003" for an element without a name.
std::string element_label(const GUIElement& e) {
  std::string name = strip(e.name);
  return name.empty() ? e.type + " " + e.id : e.type + " \"" + name + "\" (" + e.id + ")";
}

bool overlaps(const GUIElement& a, const GUIElement& b) {
  return int64_t{a.x} < int64_t{b.x} + b.w && int64_t{b.x} < int64_t{a.x} + a.w && int64_t{a.y} < int64_t{b.y} + b.h &&
         int64_t{b.y} < int64_t{a.y} + a.h;
}

}  // namespace

std::string element_export_note(const Project& project, size_t index) {
  const auto& els = project.elements;
  if (index >= els.size()) return "";
  const GUIElement& e = *els[index];
  std::string note;
  auto add = [&note](const std::string& s) { note += note.empty() ? s : " " + s; };

  if (!strip(e.name).empty()) {
    const std::string form = nfkc(variable_name(e));
    std::vector<size_t> others;
    for (size_t j = 0; j < els.size(); ++j)
      if (j != index && nfkc(variable_name(*els[j])) == form) others.push_back(j);
    if (!others.empty()) {
      const ScriptNames names = script_names(project);
      std::string who = element_label(*els[others.front()]);
      if (others.size() > 1)
        who += " and " + std::to_string(others.size() - 1) +
               (others.size() == 2 ? " other element" : " other elements");
      add("The name is also held by " + who + ": in the exported window this element is self." +
          names.vars[index] + ".");
    }
  }

  if (widget_kind(e.type).py_value_is_id) {
    const RadioGroups groups = radio_groups(project);
    const long owner = groups.owner[static_cast<size_t>(groups.group_of[index])];
    if (owner >= 0)
      add("Radio group: " + element_label(*els[static_cast<size_t>(owner)]) +
          ", the smallest Frame that holds this radio whole; one radio of its group is chosen at a time.");
    else
      add("Radio group: the window's own, as no Frame holds this radio whole.");
    for (size_t j = 0; j < els.size(); ++j) {
      const GUIElement& f = *els[j];
      if (j == index || static_cast<long>(j) == owner || !widget_kind(f.type).container) continue;
      if (overlaps(f, e) && !container_holds(f, e))
        add("It lies partly over " + element_label(f) + " without being wholly inside it, so it is not in that " +
            f.type + "'s group.");
    }
  }
  return note;
}

}  // namespace quorvane
