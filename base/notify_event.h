// A multicast callback: one primary handler and a list of further handlers.
// Firing calls the primary handler first, then the list from the last added
// to the first, synchronously on the firing thread. Handlers receive
// (sender, a, b) and return an int; `notify` returns the result of the last
// handler it invoked. Not thread-safe: an event belongs to its owner's thread.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

// Names one member-operation handler: its target object and member operation.
// The member operation is held by address together with its type, so that
// only a handler made from the same type can compare it.
struct HandlerDescriptor {
    const void* object;
    const void* memberOperation;
    const std::type_info* memberType;
};

class NotifyEvent {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual int invoke(void* sender, int a, int b) = 0;
        virtual bool match(const HandlerDescriptor& descriptor) const = 0;
    };

    // A member operation taking (sender, a, b) and returning a result.
    template <typename T>
    class HandlerImpl : public Handler {
    public:
        using Member = int (T::*)(void* sender, int a, int b);
        HandlerImpl(T* object, std::type_identity_t<Member> member) : target(object), memberOperation(member) {}
        int invoke(void* sender, int a, int b) override { return (target->*memberOperation)(sender, a, b); }
        bool match(const HandlerDescriptor& d) const override {
            return matchMember(d, static_cast<const void*>(target), memberOperation);
        }
        T* target;
        Member memberOperation;
    };

    // A member operation taking only the sender; its result counts as 0.
    template <typename T>
    class HandlerImpl0 : public Handler {
    public:
        using Member = void (T::*)(void* sender);
        HandlerImpl0(T* object, std::type_identity_t<Member> member) : target(object), memberOperation(member) {}
        int invoke(void* sender, int, int) override {
            (target->*memberOperation)(sender);
            return 0;
        }
        bool match(const HandlerDescriptor& d) const override {
            return matchMember(d, static_cast<const void*>(target), memberOperation);
        }
        T* target;
        Member memberOperation;
    };

    // A function object called with (sender, a, b), or with the sender alone.
    // Never matched: such handlers go only with the event.
    template <typename F>
    class HandlerImplFunc : public Handler {
    public:
        explicit HandlerImplFunc(F f) : function(std::move(f)) {}
        int invoke(void* sender, int a, int b) override {
            if constexpr (std::is_invocable_v<F&, void*, int, int>) {
                if constexpr (std::is_void_v<std::invoke_result_t<F&, void*, int, int>>) {
                    function(sender, a, b);
                    return 0;
                } else {
                    return static_cast<int>(function(sender, a, b));
                }
            } else {
                if constexpr (std::is_void_v<std::invoke_result_t<F&, void*>>) {
                    function(sender);
                    return 0;
                } else {
                    return static_cast<int>(function(sender));
                }
            }
        }
        bool match(const HandlerDescriptor&) const override { return false; }
        F function;
    };

    // A handler around a function object, for addHandler and setHandler.
    template <typename F>
    static Handler* handlerFor(F f) {
        return new HandlerImplFunc<F>(std::move(f));
    }

    NotifyEvent() = default;
    NotifyEvent(const NotifyEvent&) = delete;
    NotifyEvent& operator=(const NotifyEvent&) = delete;
    ~NotifyEvent();

    // Takes ownership.
    void addHandler(Handler* handler);
    // Deletes the previous primary handler; takes ownership of the new one.
    Handler* setHandler(Handler* handler);

    // Removes and deletes the most recently added listed handler made from
    // this object and member operation; the primary handler is never examined.
    template <typename T>
    void removeHandler(T* object, std::type_identity_t<int (T::*)(void*, int, int)> member) {
        using Member = int (T::*)(void*, int, int);
        removeMatching(HandlerDescriptor{static_cast<const void*>(object), &member, &typeid(Member)});
    }
    template <typename T>
    void removeHandler(T* object, std::type_identity_t<void (T::*)(void*)> member) {
        using Member = void (T::*)(void*);
        removeMatching(HandlerDescriptor{static_cast<const void*>(object), &member, &typeid(Member)});
    }

    int notify(void* sender, int a = 0, int b = 0);

    bool hasHandler() const;

    std::unique_ptr<Handler> single;
    // Null entries are handlers removed while the event fires.
    std::vector<std::unique_ptr<Handler>> handlers;

private:
    template <typename M>
    static bool matchMember(const HandlerDescriptor& d, const void* object, M member) {
        return d.object == object && *d.memberType == typeid(M) && *static_cast<const M*>(d.memberOperation) == member;
    }

    void removeMatching(const HandlerDescriptor& descriptor);
    void finishFiring();

    // Handlers removed or replaced while the event fires are parked here and
    // deleted when the outermost firing ends, so a running handler is never
    // freed and no listed handler is skipped or called twice.
    int firingDepth = 0;
    std::vector<std::unique_ptr<Handler>> retired;
};
