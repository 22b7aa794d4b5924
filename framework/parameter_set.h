// Groups of parameters: a named set (one EQ band) that forwards to the real
// owner, arrays of such sets, and flat ordered collections whose values are
// read and written as one vector.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/parameter_owner.h"
#include "framework/plugin_parameter.h"

class GenericPluginBase;

// A group that owns no parameters itself: registration and changes go to the
// plug-in or processor that really owns them.
class PluginParameterSet : public GenericParameterOwner {
public:
    // The group index is the owner's index of the set's name (an existing name
    // keeps its index); products may assign another.
    PluginParameterSet(GenericPluginBase* owner, const std::string& name);

    void beginChange() override;
    void addResponder(Responder* responder) override;
    void endChange() override;
    int parameterCount() override { return static_cast<int>(parameters.size()); }
    AbstractPluginParameter* parameter(int index) override { return parameters[static_cast<size_t>(index)]; }
    int groupIndex() override { return groupIndex_; }
    std::string groupName() override { return name; }
    void setParameter(int index, float value, int flags) override;
    int registerParameter(AbstractPluginParameter* parameter) override;
    void registerParameterAlias(AbstractPluginParameter* parameter, const std::string& alias) override;
    int customSettingIndex(const std::string& name) override;
    ~PluginParameterSet() override = default;
    // Products assign ranges, units, names and help texts here.
    virtual void setupParameters() {}

    void resetToDefaults();

    int32_t groupIndex_ = 0;
    std::string name;
    GenericPluginBase* owner;                         // not owned
    std::vector<AbstractPluginParameter*> parameters; // not owned
};

class ParameterVisitor {
public:
    virtual ~ParameterVisitor() = default;
    virtual void visit(AbstractPluginParameter* parameter) = 0;
};

class AbstractParameterSetArray {
public:
    virtual void visitParameters(ParameterVisitor& visitor) = 0;
    virtual bool containsParameterIndex(int32_t index) = 0;
    // The set that holds a parameter index, or -1.
    virtual int32_t setIndexForParameter(int32_t index) = 0;
    virtual int count() = 0;
    virtual PluginParameterSet* set(int i) = 0;
    virtual void resetToDefaults() = 0;
    virtual int32_t firstParameterIndex() = 0;
    virtual ~AbstractParameterSetArray() = default;
};

// Sets of one kind, registered one after another with equally many parameters.
template <typename T>
class ParameterSetArray : public AbstractParameterSetArray {
public:
    ParameterSetArray() = default;
    ParameterSetArray(const ParameterSetArray&) = delete;
    ParameterSetArray& operator=(const ParameterSetArray&) = delete;

    void visitParameters(ParameterVisitor& visitor) override {
        for (auto& s : sets)
            for (AbstractPluginParameter* p : s->parameters) visitor.visit(p);
    }
    bool containsParameterIndex(int32_t index) override {
        const int32_t first = firstParameterIndex();
        const int32_t last = lastParameterIndex();
        if (first == -1 || last - first + 1 <= 0) return false;
        if (index == -1) return true;
        return first <= index && index <= last;
    }
    int32_t setIndexForParameter(int32_t index) override {
        if (sets.empty() || sets.front()->parameters.empty()) return -1;
        const int32_t perSet = static_cast<int32_t>(sets.front()->parameters.size());
        const int32_t i = (index - firstParameterIndex()) / perSet;
        return (index - firstParameterIndex() >= 0 && i < static_cast<int32_t>(sets.size())) ? i : -1;
    }
    int count() override { return static_cast<int>(sets.size()); }
    PluginParameterSet* set(int i) override { return sets[static_cast<size_t>(i)].get(); }
    void resetToDefaults() override {
        for (auto& s : sets) s->resetToDefaults();
    }
    int32_t firstParameterIndex() override {
        if (sets.empty() || sets.front()->parameters.empty()) return -1;
        return sets.front()->parameters.front()->index;
    }
    ~ParameterSetArray() override {
        // First to last, as they were registered.
        for (auto& s : sets) s.reset();
    }

    int32_t lastParameterIndex() {
        if (!sets.empty() && !sets.back()->parameters.empty()) return sets.back()->parameters.back()->index;
        return firstParameterIndex();
    }

    std::vector<std::unique_ptr<T>> sets;
};

// A flat ordered list of parameters (not owned).
class ParameterCollection {
public:
    explicit ParameterCollection(GenericParameterOwner* owner = nullptr) : owner(owner) {}
    ParameterCollection(const ParameterCollection&) = delete;
    ParameterCollection& operator=(const ParameterCollection&) = delete;
    virtual ~ParameterCollection() = default;
    // Appends and returns the new position.
    virtual int32_t add(AbstractPluginParameter* parameter);

    // Sets as many parameters as both the collection and the vector hold.
    void setValues(const std::vector<float>& values);
    void values(std::vector<float>& out) const;

    GenericParameterOwner* owner;
    std::vector<AbstractPluginParameter*> parameters;
};
