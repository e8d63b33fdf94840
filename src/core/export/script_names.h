// The names the exported window gives its elements, and the radio groups it
// forms: worked out once for a whole project, so that the script and the
// designer's notes about it say the same.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "core/project/model.h"

namespace quorvane {

// Whether container f holds the whole rectangle of r.
bool container_holds(const GUIElement& f, const GUIElement& r);

// The radio groups: for each element, the index of its group (-1 for an
// element that is no radio button), and for each group, the element index
// of its container (-1 for the window's own group), in the order of each
// group's first radio button. A radio button belongs to the smallest
// container that holds its whole rectangle, the earlier one of two of the
// same size; one that no container holds belongs to the window.
struct RadioGroups {
  std::vector<long> group_of;
  std::vector<long> owner;
};
RadioGroups radio_groups(const Project& project);

// Per element, in list order: its variable in the script, distinct from
// every other element's, and its handler ("" for a kind without a command,
// or one whose command is not text: the script refuses that one).
struct ScriptNames {
  std::vector<std::string> vars;
  std::vector<std::string> handlers;
  std::unordered_set<std::string> handler_forms;  // NFKC forms of the handlers
};
ScriptNames script_names(const Project& project);

// What the designer tells about element index of project in the export: the
// radio group it joins (and a container it only partly lies over), and the
// variable it gets when another element's name gives the same one. "" when
// there is nothing to tell.
std::string element_export_note(const Project& project, size_t index);

}  // namespace quorvane
