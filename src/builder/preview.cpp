/*
 * Forwards do_one_event to tk, and modal calls fn directly for its result.
 */
#include "builder/preview.h"

#include "tk/tk.h"

namespace quorvane::preview {

void do_one_event() { tk::do_one_event(); }

std::string modal(const std::function<std::string()>& fn) { return fn(); }

}  // namespace quorvane::preview
