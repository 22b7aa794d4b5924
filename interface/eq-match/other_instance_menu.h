// The submenu of the other instances of this product in the process, shared
// by the EQ Match reference menu and the analyzer's side-chain source menu.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/menu_model.h"

class IGenericPluginInstance;

// Calls the handler with the instance number of the item chosen.
class OtherInstanceItemHandler : public NotifyEvent::Handler {
public:
    OtherInstanceItemHandler(std::function<void(int32_t)> chosen, int32_t number)
        : handler(std::move(chosen)), instanceNumber(number) {}
    int invoke(void* sender, int a, int b) override;
    bool match(const HandlerDescriptor&) const override { return false; }

    std::function<void(int32_t)> handler;
    int32_t instanceNumber;
};

// Appends one item per other instance of the same product type (any project),
// in track order, named by the instance and checked when its number is
// currentInstance (-1 checks none). The items keep numbers only, never the
// instances themselves.
void appendOtherInstanceItems(gui::Menu& menu, IGenericPluginInstance* self, int32_t currentInstance,
                              const std::function<void(int32_t)>& handler);
