// The owner through which every parameter reports and registers itself: the
// plug-in object, the processor, or a parameter set forwarding to one of them.
#pragma once

#include <string>

class AbstractPluginParameter;

class GenericParameterOwner {
public:
    // An object the owner keeps and deletes together with itself.
    class Responder {
    public:
        virtual ~Responder() = default;
    };

    // Change brackets nest; owners report the changes once the outermost closes.
    virtual void beginChange() = 0;
    virtual void addResponder(Responder* responder) = 0;
    virtual void endChange() = 0;
    virtual int parameterCount() = 0;
    virtual AbstractPluginParameter* parameter(int index) = 0;
    virtual int groupIndex() = 0;
    virtual std::string groupName() = 0;
    // Bit 0 of flags: the change comes from the host and is not echoed back.
    virtual void setParameter(int index, float value, int flags) = 0;
    // Returns the parameter's global index.
    virtual int registerParameter(AbstractPluginParameter* parameter) = 0;
    virtual void registerParameterAlias(AbstractPluginParameter* parameter, const std::string& alias) = 0;
    virtual int customSettingIndex(const std::string& name) = 0;
    virtual ~GenericParameterOwner() = default;
};
