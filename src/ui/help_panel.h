// The help and reference window: a toplevel with a notebook of read-only,
// scrollable text pages. The object only builds the window; the
// window lives on after the object is dropped.
#pragma once

#include <string>
#include <utility>

#include "tk/tk.h"

namespace quorvane {

class HelpPanel {
 public:
  // The help window's own version text (not a project's version).
  static const char* const VERSION;

  // Builds and shows a new help window as a child of parent.
  HelpPanel(tk::Interp& interp, std::string parent);

  std::string parent;
  std::string win;  // path of the help window

  void _build();
  // One notebook page: a themed frame holding a word-wrapped text widget and
  // its vertical scrollbar. Returns (page, text).
  std::pair<std::string, std::string> _scrollable_text(const std::string& notebook);

  // Each builds its finished page in the notebook and returns the page.
  std::string _overview_tab(const std::string& notebook);
  std::string _getting_started_tab(const std::string& notebook);
  std::string _workflow_tab(const std::string& notebook);
  std::string _templates_tab(const std::string& notebook);
  std::string _project_schema_tab(const std::string& notebook);
  std::string _element_schema_tab(const std::string& notebook);
  std::string _limitations_tab(const std::string& notebook);
  std::string _version_tab(const std::string& notebook);

 private:
  std::string _text_page(const std::string& notebook, const std::string& text);

  tk::Interp& ip_;
};

}  // namespace quorvane
