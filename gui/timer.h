// The toolkit's periodic tick source. Any thread may change the properties;
// the platform side (start, stop, the frame list) is only touched on the
// interface thread: a change elsewhere posts a restart to deferred-call list 1.
#pragma once

#include <cstdint>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/control.h"

namespace gui {

class Timer : public Component {
public:
    explicit Timer(UserInterface* ui);
    ~Timer() override;

    void propertyChanged(AbstractProperty* property) override;
    void deferredCall(int32_t a, int32_t b) override;
    void componentUnlinked(Component* other) override;
    virtual void stop() = 0;
    virtual void start() = 0;

    void restart();

    Property<bool> running;
    Property<int32_t> interval;
    Property<bool> frameSynchronised;
    NotifyEvent tick;
};

} // namespace gui
