#include "ui/help_panel.h"

#include <algorithm>
#include <string>

#include "core/export/help_texts.h"
#include "ui/app_identity.h"
#include "ui/window_size.h"

namespace quorvane {

const char* const HelpPanel::VERSION = HELP_VERSION;

HelpPanel::HelpPanel(tk::Interp& interp, std::string parent_) : parent(std::move(parent_)), ip_(interp) {
  _build();
}

void HelpPanel::_build() {
  // Every opening makes a window of its own; earlier ones stay open.
  const std::string base = (parent == "." ? "" : parent) + ".help";
  static unsigned long serial = 0;
  do {
    win = base + std::to_string(++serial);
  } while (ip_.call({"winfo", "exists", win}).str() == "1");

  ip_.call({"toplevel", win, "-class", APP_CLASS});
  ip_.call({"wm", "title", win, "Quorvane Help & Reference"});
  const WindowSize size = window_size(ip_, win, 900, 650);
  ip_.call({"wm", "geometry", win, size.text()});
  ip_.call({"wm", "transient", win, parent});

  const std::string nb = win + ".nb";
  ip_.call({"ttk::notebook", nb});
  ip_.call({"pack", nb, "-fill", "both", "-expand", 1});

  using Builder = std::string (HelpPanel::*)(const std::string&);
  static const std::pair<const char*, Builder> PAGES[] = {
      {"Overview", &HelpPanel::_overview_tab},
      {"Getting Started", &HelpPanel::_getting_started_tab},
      {"Workflow", &HelpPanel::_workflow_tab},
      {"Widget Templates", &HelpPanel::_templates_tab},
      {"Project Schema", &HelpPanel::_project_schema_tab},
      {"Element Schema", &HelpPanel::_element_schema_tab},
      {"Known Limitations", &HelpPanel::_limitations_tab},
      {"Version", &HelpPanel::_version_tab},
  };
  for (const auto& [label, build] : PAGES) ip_.call({nb, "add", (this->*build)(nb), "-text", label});

  // A notebook narrower than its row of tabs squeezes the labels; the window
  // then opens just wide enough for them (never wider than the screen). The
  // notebook asks for its size only from an idle handler, after the window
  // has been mapped; configuring it makes it ask now, without running the
  // event loop.
  ip_.call({nb, "configure", "-width", 0});
  const long need = std::stol(ip_.call({"winfo", "reqwidth", nb}).str());
  const long screen = std::stol(ip_.call({"winfo", "screenwidth", win}).str());
  const long width = std::min(need, screen);
  if (width > size.w) ip_.call({"wm", "geometry", win, WindowSize{width, size.h}.text()});
}

std::pair<std::string, std::string> HelpPanel::_scrollable_text(const std::string& notebook) {
  const std::string page = notebook + ".p" + ip_.call({"llength", ip_.call({"winfo", "children", notebook})}).str();
  const std::string text = page + ".text", sb = page + ".sb";
  ip_.call({"ttk::frame", page});
  // The focus ring takes the theme's text colour on its frame's colour (the
  // toolkit's black ring would not show on a dark frame).
  ip_.call({"text", text, "-wrap", "word", "-highlightcolor", ip_.call({"ttk::style", "lookup", ".", "-foreground"}),
            "-highlightbackground", ip_.call({"ttk::style", "lookup", "TFrame", "-background"}), "-highlightthickness",
            scaled_pixels(ip_, notebook, 1)});
  ip_.call({"pack", text, "-side", "left", "-fill", "both", "-expand", 1});
  ip_.call({"ttk::scrollbar", sb, "-orient", "vertical", "-command", tk::Obj::list({text, "yview"})});
  ip_.call({"pack", sb, "-side", "right", "-fill", "y"});
  ip_.call({text, "configure", "-yscrollcommand", tk::Obj::list({sb, "set"})});
  return {page, text};
}

std::string HelpPanel::_text_page(const std::string& notebook, const std::string& content) {
  auto [page, text] = _scrollable_text(notebook);
  ip_.call({text, "insert", "1.0", content});
  ip_.call({text, "configure", "-state", "disabled"});
  return page;
}

std::string HelpPanel::_overview_tab(const std::string& nb) { return _text_page(nb, help_overview_text()); }
std::string HelpPanel::_getting_started_tab(const std::string& nb) {
  return _text_page(nb, help_getting_started_text());
}
std::string HelpPanel::_workflow_tab(const std::string& nb) { return _text_page(nb, help_workflow_text()); }
std::string HelpPanel::_templates_tab(const std::string& nb) { return _text_page(nb, help_templates_text()); }
std::string HelpPanel::_project_schema_tab(const std::string& nb) {
  return _text_page(nb, help_project_schema_text());
}
std::string HelpPanel::_element_schema_tab(const std::string& nb) {
  return _text_page(nb, help_element_schema_text());
}
std::string HelpPanel::_limitations_tab(const std::string& nb) { return _text_page(nb, help_limitations_text()); }
std::string HelpPanel::_version_tab(const std::string& nb) { return _text_page(nb, help_version_text()); }

}  // namespace quorvane
