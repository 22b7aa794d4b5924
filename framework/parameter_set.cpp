/*
 * Passes a set's registrations and changes on to its owner while keeping an ordered list of the
 * set's parameters for resetToDefaults. ParameterCollection keeps a similar list and copies values
 * in and out by position.
 */
#include "framework/parameter_set.h"

#include "framework/plugin_base.h"

PluginParameterSet::PluginParameterSet(GenericPluginBase* ownerIn, const std::string& nameIn)
    : name(nameIn), owner(ownerIn) {
    // Without an owner the group index stays 0; the forwarding methods below need a real one.
    if (owner) groupIndex_ = owner->customSettingIndex(name);
}

void PluginParameterSet::beginChange() { owner->beginChange(); }
void PluginParameterSet::addResponder(Responder* responder) { owner->addResponder(responder); }
void PluginParameterSet::endChange() { owner->endChange(); }
// The index is passed on unchanged, so it is the owner's, not a position in this set as in
// parameter().
void PluginParameterSet::setParameter(int index, float value, int flags) { owner->setParameter(index, value, flags); }

int PluginParameterSet::registerParameter(AbstractPluginParameter* p) {
    parameters.push_back(p);
    return owner->registerParameter(p);
}

void PluginParameterSet::registerParameterAlias(AbstractPluginParameter* p, const std::string& alias) {
    owner->registerParameterAlias(p, alias);
}

int PluginParameterSet::customSettingIndex(const std::string& n) { return owner->customSettingIndex(n); }

void PluginParameterSet::resetToDefaults() {
    for (AbstractPluginParameter* p : parameters) p->setValue(p->defaultValue(), 0);
}

int32_t ParameterCollection::add(AbstractPluginParameter* p) {
    parameters.push_back(p);
    return static_cast<int32_t>(parameters.size() - 1);
}

void ParameterCollection::setValues(const std::vector<float>& v) {
    const size_t n = parameters.size() < v.size() ? parameters.size() : v.size();
    for (size_t i = 0; i < n; ++i) parameters[i]->setValue(v[i], 0);
}

void ParameterCollection::values(std::vector<float>& out) const {
    // Sizing the vector to the collection lets setValues write the same values back in the same
    // order.
    out.resize(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) out[i] = parameters[i]->value();
}
