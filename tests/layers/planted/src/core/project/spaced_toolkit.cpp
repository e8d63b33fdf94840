// must be refused: the pure library reaching the toolkit layer, spelled with spaces.
  #  include   "../../tk/tk.h"
