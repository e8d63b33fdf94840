/*
 * Turns a project into a text report or a JSON tree, leaving the project unchanged. Both builders
 * walk the elements in stored order and ask event_value for the event of each element whose kind
 * has a command. They part on a command that is not text: the report throws, the tree carries it
 * along.
 */
#include "core/export/context_export.h"

#include <stdexcept>

#include "core/project/widget_kinds.h"

namespace quorvane {

namespace {

const std::string& label_of(const GUIElement& e) { return e.name.empty() ? e.id : e.name; }


}  // namespace

JsonValue event_value(const GUIElement& button) {
  // Python truthiness decides "absent": an empty text and the empty or zero
  // values that only a project file can bring all fall back to the "on_" name.
  const JsonValue* cmd = button.props.find(property_of_kind(HANDLER_VALUE).key);
  // A command of 5 is truthy and comes back as a number; with no command, an empty name and id
  // "b1", the result is "on_b1".
  if (cmd && cmd->truthy()) return *cmd;
  return JsonValue("on_" + label_of(button));
}

std::string gpt_text_context(const Project& project) {
  // Every line after the first is preceded by a line feed: none ends the text.
  std::string out = "PROJECT SUMMARY";
  auto line = [&out](std::string_view text) {
    out += '\n';
    out += text;
  };
  line("---------------");
  line("Name: " + project.title);
  line("Author: " + project.author);
  line("Priority: " + project.priority);
  line("Canvas: " + std::to_string(project.canvas_w) + "x" + std::to_string(project.canvas_h));
  line("");
  line("WIDGETS");
  line("-------");
  for (const auto& e : project.elements) {
    std::string tags;
    for (size_t i = 0; i < e->tags.size(); ++i) {
      if (i) tags += ", ";
      tags += e->tags[i];
    }
    if (e->tags.empty()) tags = "none";
    // A line reads, for example, "go (Button) x=10 y=20 w=80 h=30 tags=a, b".
    line(label_of(*e) + " (" + e->type + ") x=" + std::to_string(e->x) + " y=" + std::to_string(e->y) +
         " w=" + std::to_string(e->w) + " h=" + std::to_string(e->h) + " tags=" + tags);
  }
  line("");
  line("EVENT STUBS");
  line("-----------");
  for (const auto& e : project.elements) {
    if (!widget_kind(e->type).has_command()) continue;
    JsonValue event = event_value(*e);
    // Only text can be written as a call. A command of false never gets here, as event_value has
    // already replaced it with an "on_" name.
    if (!event.is_string())
      throw std::runtime_error("Button " + e->id + ": its \"" + std::string(property_of_kind(HANDLER_VALUE).key) +
                               "\" is " + json_kind_name(event) + ", not a text");
    line(event.as_string() + "()");
  }
  return out;
}

JsonValue gpt_json_context(const Project& project) {
  JsonArray widgets;
  JsonArray events;
  widgets.reserve(project.elements.size());
  for (const auto& e : project.elements) {
    JsonArray tags(e->tags.begin(), e->tags.end());
    // The name stays empty here when the element has none, whereas the text report shows the id
    // instead. Properties are the stored ones, so an empty command remains empty there even though
    // its event gets an "on_" name.
    widgets.emplace_back(JsonObject{
        {"id", e->id},
        {"name", e->name},
        {"type", e->type},
        {"position", JsonObject{{"x", e->x}, {"y", e->y}, {"width", e->w}, {"height", e->h}}},
        {"tags", std::move(tags)},
        {"properties", e->props},
    });
    // Events follow element order and repeat when two elements share a command.
    if (widget_kind(e->type).has_command()) events.push_back(event_value(*e));
  }
  return JsonObject{
      {"project", JsonObject{{"name", project.title},
                             {"author", project.author},
                             {"priority", project.priority},
                             {"canvas", JsonObject{{"width", project.canvas_w}, {"height", project.canvas_h}}}}},
      {"widgets", std::move(widgets)},
      {"events", std::move(events)},
  };
}

}  // namespace quorvane
