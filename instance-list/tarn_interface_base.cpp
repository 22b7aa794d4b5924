#include "instance-list/tarn_interface_base.h"

#include "plugin-ui/generic_plugin_interface_base.h"

GenericPluginInterfaceBase* TarnInterfaceBase::frameBase() { return dynamic_cast<GenericPluginInterfaceBase*>(this); }

void TarnInterfaceBase::loadResources() {}
