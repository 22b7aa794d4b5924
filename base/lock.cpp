#include "base/lock.h"

// Function-local statics: constructed on first use (at the latest when the
// first plug-in object is made) and destroyed at library unload.
LockedObject& pluginProcessLock() {
    static LockedObject lock;
    return lock;
}

LockedObject& processorProcessLock() {
    static LockedObject lock;
    return lock;
}

LockedObject& interfaceHostingLock() {
    static LockedObject lock;
    return lock;
}
