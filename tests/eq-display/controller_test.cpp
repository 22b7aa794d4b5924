// The EQ display controller: selection, deferred events and undo steps,
// parameter reloads, result curves, EQ Match and painting order.
#include <gtest/gtest.h>

#include "controller_fixture.h"
#include "eq-display/controller/eq_controller.h"
