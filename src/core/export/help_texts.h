// The texts of the help window. Every line ends with "\n", the last one
// included; the fixed texts begin with a blank line, the generated ones
// (templates and the schemas) with their heading.
#pragma once

#include <string>
#include <vector>

namespace quorvane {

// The help window's own version text, independent of any project's version.
extern const char* const HELP_VERSION;

// What the schema texts print after "  Default: " for a field that has no
// plain default (id, type, tags, props, elements).
extern const char* const HELP_NO_DEFAULT_MARKER;

std::string help_overview_text();
std::string help_getting_started_text();
std::string help_workflow_text();
std::string help_templates_text();       // from WIDGET_TEMPLATES
std::string help_project_schema_text();  // from PROJECT_FIELDS
std::string help_element_schema_text();  // from ELEMENT_FIELDS
std::string help_limitations_text();
std::string help_version_text();

struct HelpTab {
  const char* label;
  std::string (*text)();
};
// The tabs in their order in the window.
extern const std::vector<HelpTab> HELP_TABS;

}  // namespace quorvane
