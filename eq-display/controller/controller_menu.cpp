// The band menu and band copy and paste.
#include <algorithm>
#include <cmath>

#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/eq_controller.h"
#include "framework/generic_plugin.h"

void EQController::updateContextMenu() {}
