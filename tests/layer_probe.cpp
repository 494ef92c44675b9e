// Built by the layers_hold test, never by the program: a page-layer file that includes the
// session (below it: found) and then the window (above it: must not be found).
#include "protocol/board_session.h"

#include "app/widget.h"
