// The size checker: a one-shot timer, re-armed on every monitor change, so
// that the size setting shrinks to the monitor once the window has settled.
#include "gui/timer.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {
constexpr int32_t kSizeCheckMs = 1000;
} // namespace

GenericPluginInterface::SizeChecker::SizeChecker(GenericPluginInterface* f)
    : gui::Component(f->ui), frame(f), timer(f->ui->createTimer()) {
    if (!timer) return;
    timer->interval.assign(kSizeCheckMs);
    timer->tick.setHandler(new NotifyEvent::HandlerImpl0<SizeChecker>(this, &SizeChecker::ticked));
}

GenericPluginInterface::SizeChecker::~SizeChecker() {
    if (timer) timer->tick.setHandler(nullptr);
}

void GenericPluginInterface::SizeChecker::ticked(void*) {
    timer->stop();
    frame->checkInterfaceSize();
}
