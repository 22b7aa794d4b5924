/*
 * Builds checkable menu items for the other plug-in instances and passes the chosen instance's
 * number to the caller's handler.
 */
#include "interface/eq-match/other_instance_menu.h"

#include "framework/instance_proxy.h"

int OtherInstanceItemHandler::invoke(void*, int, int) {
    if (handler) handler(instanceNumber);
    return 0;
}

void appendOtherInstanceItems(gui::Menu& menu, IGenericPluginInstance* self, int32_t currentInstance,
                              const std::function<void(int32_t)>& handler) {
    // Instances of other projects in the process stay selectable.
    const InstanceProxyList list =
        collectInstanceProxies(self, CollectTrackOrder | CollectWithoutSelf | CollectSamePluginType);
    for (const auto& proxy : list.proxies) {
        const int32_t number = proxy->instanceNumber();
        auto* item = new gui::MenuItem(proxy->instanceName());
        item->checked.set(number == currentInstance);
        // Each item gets its own copy of the handler and number, so the proxy list can go when
        // this function returns.
        item->selected.setHandler(new OtherInstanceItemHandler(handler, number));
        menu.insertItem(menu.count(), item);
    }
}
