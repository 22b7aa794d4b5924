// Observable values. Assigning a value that passes the type's change test
// stores it and tells the owner, synchronously on the assigning thread.
// Nothing here locks; a property belongs to the thread that drives its owner.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

template <typename T>
class ValueAssignable {
public:
    virtual void assign(T value) = 0;

protected:
    ~ValueAssignable() = default;
};

class AbstractProperty;

class PropertyOwner {
public:
    // `property` is the AbstractProperty part of the member that changed;
    // compare it with the addresses of the owner's own properties.
    virtual void propertyChanged(AbstractProperty* property) = 0;

protected:
    ~PropertyOwner() = default;
};

// The address of this part is a property's identity.
class AbstractProperty {
public:
    explicit AbstractProperty(PropertyOwner* o = nullptr) : owner(o) {}
    // A copy would report to the original's owner under another identity.
    AbstractProperty(const AbstractProperty&) = delete;
    AbstractProperty& operator=(const AbstractProperty&) = delete;

    PropertyOwner* owner;

protected:
    void notifyOwner() {
        if (owner) owner->propertyChanged(this);
    }
};

// When an assignment counts as a change. Other subsystems specialise it for
// their own value types (colours, points, rectangles...).
template <typename T, typename Enable = void>
struct PropertyChangeTest {
    static bool changed(const T& stored, const T& candidate) { return !(stored == candidate); }
};

// Floats change only when strictly less or greater: NaN on either side is
// ignored, and -0.0 equals 0.0.
template <typename T>
struct PropertyChangeTest<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static bool changed(T stored, T candidate) { return candidate < stored || candidate > stored; }
};

// One-byte comparison, whatever the representation of the argument.
template <>
struct PropertyChangeTest<bool> {
    static bool changed(bool stored, bool candidate) {
        unsigned char a, b;
        static_assert(sizeof(bool) == 1);
        std::memcpy(&a, &stored, 1);
        std::memcpy(&b, &candidate, 1);
        return a != b;
    }
};

template <typename T>
class Property : public ValueAssignable<T>, public AbstractProperty {
public:
    Property() : AbstractProperty(nullptr), value() {}
    Property(const T& initial) : AbstractProperty(nullptr), value(initial) {}
    explicit Property(PropertyOwner* o) : AbstractProperty(o), value() {}
    Property(PropertyOwner* o, const T& initial) : AbstractProperty(o), value(initial) {}

    // Taken by value so that a string argument is moved into place.
    void assign(T newValue) override {
        if (!PropertyChangeTest<T>::changed(value, newValue)) return;
        value = std::move(newValue);
        notifyOwner();
    }

    const T& set(const T& newValue) {
        if (PropertyChangeTest<T>::changed(value, newValue)) {
            value = newValue;
            notifyOwner();
        }
        return newValue;
    }

    const T& get() const { return value; }

    T value;
};

// Limits when the constructor gets none: the type's whole range, 0..1 for floats.
template <typename T>
struct LimitedPropertyDefaults {
    static_assert(std::numeric_limits<T>::is_specialized, "give the limits explicitly");
    static constexpr T minimum() { return std::numeric_limits<T>::lowest(); }
    static constexpr T maximum() { return std::numeric_limits<T>::max(); }
};

template <>
struct LimitedPropertyDefaults<float> {
    static constexpr float minimum() { return 0.0f; }
    static constexpr float maximum() { return 1.0f; }
};

template <>
struct LimitedPropertyDefaults<double> {
    static constexpr double minimum() { return 0.0; }
    static constexpr double maximum() { return 1.0; }
};

// A property whose value is kept within [minimum, maximum]. The owner may
// write the limits directly (not validated, not notified) or use setLimits,
// which also clamps the current value.
template <typename T>
class LimitedProperty : public ValueAssignable<T>, public AbstractProperty {
public:
    LimitedProperty() : LimitedProperty(nullptr, T()) {}
    LimitedProperty(const T& initial) : LimitedProperty(nullptr, initial) {}
    LimitedProperty(const T& initial, const T& minimumValue, const T& maximumValue)
        : LimitedProperty(nullptr, initial, minimumValue, maximumValue) {}
    explicit LimitedProperty(PropertyOwner* o) : LimitedProperty(o, T()) {}
    LimitedProperty(PropertyOwner* o, const T& initial)
        : LimitedProperty(o, initial, LimitedPropertyDefaults<T>::minimum(), LimitedPropertyDefaults<T>::maximum()) {}
    // Construction never notifies; the initial value is clamped silently.
    LimitedProperty(PropertyOwner* o, const T& initial, const T& minimumValue, const T& maximumValue)
        : AbstractProperty(o), maximum(maximumValue), minimum(minimumValue), value(initial) {
        value = clamp(value);
    }

    void assign(T newValue) override {
        const T candidate = clamp(newValue);
        if (!PropertyChangeTest<T>::changed(value, candidate)) return;
        value = candidate;
        notifyOwner();
    }

    const T& set(const T& newValue) {
        assign(newValue);
        return newValue;
    }

    void setLimits(const T& minimumValue, const T& maximumValue) {
        minimum = minimumValue;
        maximum = maximumValue;
        assign(value);
    }

    const T& get() const { return value; }

    T maximum;
    T minimum;
    T value;

private:
    T clamp(const T& v) const {
        bool notANumber = false;
        if constexpr (std::is_floating_point_v<T>) notANumber = std::isnan(v);
        if (notANumber || v < minimum) return minimum;
        if (v > maximum) return maximum;
        return v;
    }
};

// A getter and a setter presented as a property: no owner and no change test
// of its own. Used to animate derived quantities such as a control's centre.
template <typename T>
class DelegatingProperty : public ValueAssignable<T> {
public:
    DelegatingProperty() = default;
    DelegatingProperty(std::function<T()> get, std::function<void(const T&)> set)
        : getter(std::move(get)), setter(std::move(set)) {}
    DelegatingProperty(const DelegatingProperty&) = delete;
    DelegatingProperty& operator=(const DelegatingProperty&) = delete;

    void assign(T newValue) override { setter(newValue); }
    void set(const T& newValue) { setter(newValue); }
    T get() const { return getter(); }

    std::function<T()> getter;
    std::function<void(const T&)> setter;
};
