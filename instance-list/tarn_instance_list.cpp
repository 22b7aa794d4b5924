#include "instance-list/tarn_instance_list.h"

#include "plugin-ui/generic_plugin_interface.h"

TarnInstanceList::TarnInstanceList(GenericPluginInterface* o, TarnController* c)
    : gui::AnimatedControl(o->ui, nullptr), owner(o), controller(c) {}

TarnInstanceList::~TarnInstanceList() = default;
