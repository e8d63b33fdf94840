#include "ui/app_identity.h"

#include <string>
#include <vector>

namespace quorvane {

void set_window_icon(tk::Interp& interp) {
  std::vector<tk::Obj> words = {"wm", "iconphoto", ".", "-default"};
  std::vector<std::string> images;
  for (size_t i = 0; i < WINDOW_ICON_IMAGE_COUNT; ++i) {
    const WindowIconImage& icon = WINDOW_ICON_IMAGES[i];
    const std::string name = "quorvane_icon" + std::to_string(icon.size);
    if (!interp.try_call({"image", "create", "photo", name, "-format", "png", "-data",
                          tk::Obj::bytes(icon.png, icon.length)}))
      continue;
    images.push_back(name);
    words.emplace_back(name);
  }
  if (!images.empty()) interp.try_call(words);
  // Tk copies the pixels into the windows' icon: the images are not needed
  // any more.
  for (const auto& name : images) interp.try_call({"image", "delete", name});
}

}  // namespace quorvane
