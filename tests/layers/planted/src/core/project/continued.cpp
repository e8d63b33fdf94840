// must be refused: an include split over two lines.
#include \
  <tk.h>
