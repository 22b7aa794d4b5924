/*
 * Pins down when the property, event and deferred-update classes call back and when they stay
 * silent. Property checks mostly go through one helper that assigns to a fresh property and counts
 * what reaches a recording owner. Event checks let listeners append to a shared log, so comparing
 * one vector proves both who was called and in which order. Update checks count the runs of an
 * overridden update, with and without locks, and follow the deferred events and forwarders that
 * such an update sends out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "base/updated_object.h"

namespace {

// Keeps the address of each property that reports a change, in order, so a test can check both how
// many notifications came and from which property. The pointers are compared, not followed.
struct RecordingOwner : PropertyOwner {
    void propertyChanged(AbstractProperty* p) override { changes.push_back(p); }
    std::vector<AbstractProperty*> changes;
};

// Bitwise for floats, so that NaN matches NaN and -0.0 does not match 0.0.
template <typename T>
bool identical(const T& a, const T& b) {
    // Only floating types need the byte comparison: with == the "NaN kept" case could not pass, as
    // NaN differs from itself, and "-0 equals 0" would pass even if the sign bit had been
    // overwritten.
    if constexpr (std::is_floating_point_v<T>)
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    else
        return a == b;
}

// Runs one assignment through both `assign` and `set` on fresh properties.
template <typename P, typename T>
void expectAssignment(const char* label, T initial, T assigned, T expected, bool notifies) {
    // Owner and property are built anew in each pass. Otherwise the `set` pass would start from
    // the value that `assign` had left, and a case that expects a change would see none.
    for (int viaSet = 0; viaSet < 2; ++viaSet) {
        SCOPED_TRACE(::testing::Message() << label << (viaSet ? " (set)" : " (assign)"));
        RecordingOwner owner;
        P property(&owner, initial);
        // `set` hands back its argument, not what ended up stored: with limits [0, 1], set(5.0f)
        // returns 5.0f while `value` becomes 1.0f.
        if (viaSet)
            EXPECT_TRUE(identical(property.set(assigned), assigned));
        else
            property.assign(assigned);
        EXPECT_TRUE(identical(property.value, expected));
        // Must be an ASSERT, because the next line reads changes[0], which does not exist if the
        // notification is missing.
        ASSERT_EQ(owner.changes.size(), notifies ? 1u : 0u);
        if (notifies) { EXPECT_EQ(owner.changes[0], static_cast<AbstractProperty*>(&property)); }
    }
}

enum class Mode : int32_t { First = 0, Second = 1 };

const float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

// A change is stored and notified together or not at all. The NaN rows fit a test for "less or
// greater": NaN fails both, so a NaN is not taken in, and a property that already holds one keeps
// it even when 2.0f is assigned.
TEST(Property, ChangeRulesPerValueType) {
    expectAssignment<Property<int>>("int same", 3, 3, 3, false);
    expectAssignment<Property<int>>("int differs", 3, -4, -4, true);
    expectAssignment<Property<Mode>>("enum same", Mode::Second, Mode::Second, Mode::Second, false);
    expectAssignment<Property<Mode>>("enum differs", Mode::First, Mode::Second, Mode::Second, true);
    expectAssignment<Property<bool>>("bool same", true, true, true, false);
    expectAssignment<Property<bool>>("bool differs", false, true, true, true);
    expectAssignment<Property<float>>("float differs", 1.0f, 2.0f, 2.0f, true);
    expectAssignment<Property<float>>("float same", 0.25f, 0.25f, 0.25f, false);
    expectAssignment<Property<float>>("NaN ignored", 1.0f, kNaN, 1.0f, false);
    expectAssignment<Property<float>>("NaN kept", kNaN, 2.0f, kNaN, false);
    expectAssignment<Property<float>>("-0 equals 0", 0.0f, -0.0f, 0.0f, false);
    // nextafter gives the very next float above 1.0f, so this row fails if the change test is ever
    // given a tolerance.
    expectAssignment<Property<float>>("tiny step counts", 1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 2.0f),
                                      true);
    expectAssignment<Property<std::string>>("string same", std::string("abc"), std::string("abc"), std::string("abc"),
                                            false);
    expectAssignment<Property<std::string>>("string bytes", std::string("abc"), std::string("abd"), std::string("abd"),
                                            true);
    // The length argument matters: built from the literal alone, the string would end at the NUL
    // and equal "ab". The row shows that strings are compared by their full length, embedded NULs
    // included.
    expectAssignment<Property<std::string>>("string length", std::string("ab"), std::string("ab\0", 3),
                                            std::string("ab\0", 3), true);
    expectAssignment<Property<std::string>>("string emptied", std::string("x"), std::string(), std::string(), true);
}

// The order of clamping and comparing decides whether the owner is told. With 1.0f stored,
// assigning 5.0f clamps to 1.0f and is no change; comparing first would report a change that never
// shows in `value`.
TEST(Property, LimitedPropertyClampsBeforeTheChangeTest) {
    using LF = LimitedProperty<float>;
    using LI = LimitedProperty<int>;
    // Default float limits are [0, 1].
    expectAssignment<LF>("above maximum", 0.5f, 5.0f, 1.0f, true);
    // NaN behaves differently here than in a plain property: clamping turns it into the minimum
    // before the change test, so 0.5f becomes 0.0f and the owner hears of it.
    expectAssignment<LF>("NaN takes minimum", 0.5f, kNaN, 0.0f, true);
    expectAssignment<LF>("below minimum", 0.5f, -3.0f, 0.0f, true);
    expectAssignment<LF>("clamped to the stored value", 1.0f, 5.0f, 1.0f, false);
    expectAssignment<LF>("inside", 0.5f, 0.75f, 0.75f, true);

    // 20 is clamped to 10 and notifies once. 11 is clamped to 10 as well, which equals the stored
    // value, so the count stays at 1.
    RecordingOwner owner;
    LI i(&owner, 5, 0, 10);
    i.assign(20);
    i.assign(11);
    EXPECT_EQ(i.value, 10);
    EXPECT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(i.set(-7), -7); // returns its argument, stores the clamped value
    EXPECT_EQ(i.value, 0);
}

// The stored value is 5.0f clamped to 1.0f, then lowered to 0.5f by the new maximum, and stays
// there when the limits widen. Widening does not bring back an earlier, larger value.
TEST(Property, LimitedPropertyConstructionAndSetLimits) {
    RecordingOwner owner;
    LimitedProperty<float> f(&owner, 5.0f); // clamped silently: constructors never notify
    EXPECT_EQ(f.value, 1.0f);
    EXPECT_TRUE(owner.changes.empty());

    f.setLimits(-2.0f, 0.5f); // re-clamps through assign and notifies once
    EXPECT_EQ(f.value, 0.5f);
    EXPECT_EQ(f.minimum, -2.0f);
    EXPECT_EQ(f.maximum, 0.5f);
    EXPECT_EQ(owner.changes.size(), 1u);

    f.setLimits(-4.0f, 4.0f); // value already inside: no notification
    EXPECT_EQ(f.value, 0.5f);
    EXPECT_EQ(owner.changes.size(), 1u);

    // Writing the fields directly is neither validated nor notified.
    f.maximum = 0.1f;
    EXPECT_EQ(f.value, 0.5f);
    EXPECT_EQ(owner.changes.size(), 1u);
}

// A property built without an owner has a null `owner`, and assigning to it must still work. The
// default limits still apply: 9.0f is stored as 1.0f.
TEST(Property, WithoutOwnerStoresSilently) {
    Property<int> i(1);
    LimitedProperty<float> f(0.2f);
    i.assign(7);
    f.assign(9.0f);
    EXPECT_EQ(i.value, 7);
    EXPECT_EQ(f.value, 1.0f);
    EXPECT_EQ(i.owner, nullptr);
}

// The property holds no value of its own. The getter doubles `backing`, so 3 reads as 6 and, after
// 4 is assigned, as 8; a cached value would show up as a mismatch between the two.
TEST(Property, DelegatingPropertyCallsGetterAndSetter) {
    float backing = 3.0f;
    int sets = 0;
    DelegatingProperty<float> p([&] { return backing * 2.0f; },
                                [&](const float& v) {
                                    backing = v;
                                    ++sets;
                                });
    EXPECT_EQ(p.get(), 6.0f);
    // Assigning through the base reference proves that the call reaches the delegating setter by
    // virtual dispatch.
    ValueAssignable<float>& target = p;
    target.assign(4.0f);
    // The same 4.0f again still raises `sets` to 2, so a setter passed in here must cope with
    // repeated values.
    p.set(4.0f); // no change test of its own
    EXPECT_EQ(backing, 4.0f);
    EXPECT_EQ(sets, 2);
    EXPECT_EQ(p.get(), 8.0f);
}

namespace {

// Test double with one method for each handler shape. Several listeners can share one log, and the
// name in front of every entry tells them apart; `result` lets a test see whose return value
// `notify` passed on.
struct Listener {
    explicit Listener(std::vector<std::string>* log, std::string n) : calls(log), name(std::move(n)) {}
    int onEvent(void* sender, int a, int b) {
        calls->push_back(name + ":" + std::to_string(a) + "," + std::to_string(b));
        lastSender = sender;
        return result;
    }
    // Has the same signature as onEvent, so removal can be tested by method and not just by
    // object. It leaves lastSender alone, which lets a later check on the sender ignore this call.
    int onOther(void*, int, int) {
        calls->push_back(name + ":other");
        return 0;
    }
    void onSender(void* sender) {
        calls->push_back(name + ":sender");
        lastSender = sender;
    }
    std::vector<std::string>* calls;
    std::string name;
    int result = 0;
    void* lastSender = nullptr;
};

using Impl = NotifyEvent::HandlerImpl<Listener>;
using Impl0 = NotifyEvent::HandlerImpl0<Listener>;

} // namespace

// The primary handler runs first although it is set last here; the list then runs backwards. The
// return values come in the order 10, 13, 12, 11, and `notify` gives the last one, so the handler
// added first decides the result.
TEST(NotifyEvent, FiresPrimaryThenListFromLastAddedAndReturnsLastResult) {
    std::vector<std::string> calls;
    Listener p(&calls, "P"), a(&calls, "A"), b(&calls, "B"), c(&calls, "C");
    p.result = 10;
    a.result = 11;
    b.result = 12;
    c.result = 13;
    NotifyEvent event;
    EXPECT_FALSE(event.hasHandler());
    EXPECT_EQ(event.notify(&event, 1, 2), 0); // no handler: 0

    event.addHandler(new Impl(&a, &Listener::onEvent));
    EXPECT_TRUE(event.hasHandler());
    event.addHandler(new Impl(&b, &Listener::onEvent));
    event.addHandler(new Impl(&c, &Listener::onEvent));
    event.setHandler(new Impl(&p, &Listener::onEvent));

    int sender = 0;
    EXPECT_EQ(event.notify(&sender, 4, -5), 11); // A is invoked last
    EXPECT_EQ(calls, (std::vector<std::string>{"P:4,-5", "C:4,-5", "B:4,-5", "A:4,-5"}));
    EXPECT_EQ(a.lastSender, &sender);

    // Defaults a = b = 0; a primary handler alone gives its own result.
    NotifyEvent single;
    single.setHandler(new Impl(&p, &Listener::onEvent));
    calls.clear();
    EXPECT_EQ(single.notify(nullptr), 10);
    EXPECT_EQ(calls, (std::vector<std::string>{"P:0,0"}));
}

// Mixes handlers that take the sender alone with ones that take all three arguments, some
// returning int and some void. The list runs from the end, so onSender, added first, has the last
// word and its void return counts as 0.
TEST(NotifyEvent, HandlerKinds) {
    std::vector<std::string> calls;
    Listener x(&calls, "X");
    NotifyEvent event;
    int seen = 0;
    event.addHandler(new Impl0(&x, &Listener::onSender));
    event.addHandler(new NotifyEvent::HandlerImplFunc([&](void* s) { return s == &x ? 42 : -1; }));
    event.addHandler(new NotifyEvent::HandlerImplFunc([&](void*, int a, int b) { seen = a * 10 + b; }));
    event.addHandler(new NotifyEvent::HandlerImplFunc([](void*, int a, int) { return a; }));
    EXPECT_EQ(event.notify(&x, 3, 4), 0); // the sender-only member handler runs last and counts as 0
    EXPECT_EQ(seen, 34);
    EXPECT_EQ(calls, (std::vector<std::string>{"X:sender"}));
    EXPECT_EQ(x.lastSender, &x);

    event.removeHandler(&x, &Listener::onSender);
    // With onSender gone, the sender-only function is now first in the list and so runs last; it
    // sees &x and returns 42.
    EXPECT_EQ(event.notify(&x, 3, 4), 42);
}

TEST(NotifyEvent, RemoveHandlerTakesTheLaterMatchAndIgnoresPrimaryAndFunctions) {
    std::vector<std::string> calls;
    Listener x(&calls, "X"), y(&calls, "Y");
    NotifyEvent event;
    int functionCalls = 0;
    auto counter = [&](void*, int, int) {
        ++functionCalls;
        return 0;
    };
    event.setHandler(new Impl(&x, &Listener::onEvent));
    event.addHandler(new Impl(&x, &Listener::onEvent)); // first match
    event.addHandler(new Impl(&y, &Listener::onEvent));
    event.addHandler(new Impl(&x, &Listener::onOther));
    event.addHandler(new NotifyEvent::HandlerImplFunc(counter));
    event.addHandler(new Impl(&x, &Listener::onEvent)); // later match

    // Object and method must both match, and the search prefers the entry added last. The list
    // shrinks from X, Y, X:other, function, X to its first four entries, so the remaining X still
    // fires after Y.
    event.removeHandler(&x, &Listener::onEvent);
    event.notify(nullptr);
    // If the earlier match had gone, X:0,0 would come before Y.
    EXPECT_EQ(calls, (std::vector<std::string>{"X:0,0", "X:other", "Y:0,0", "X:0,0"}));
    EXPECT_EQ(functionCalls, 1);

    calls.clear();
    event.removeHandler(&x, &Listener::onEvent);
    event.removeHandler(&x, &Listener::onEvent); // none left in the list: nothing happens
    event.removeHandler(&y, &Listener::onOther); // no such pairing
    event.notify(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"X:0,0", "X:other", "Y:0,0"})); // primary untouched
    // Y, X:other and the function remain. Function handlers have no object and method to match, so
    // removeHandler cannot take them out.
    EXPECT_EQ(event.handlers.size(), 3u);
}

// Each copy of `holder` carries one reference to the token, so the use count shows how many
// handlers are alive. After the scope it must fall to 2, the token itself and `holder`; a higher
// count would mean a leaked handler.
TEST(NotifyEvent, OwnsAndDeletesItsHandlers) {
    auto token = std::make_shared<int>(0);
    auto holder = [token](void*, int, int) { return 0; };
    {
        NotifyEvent event;
        event.setHandler(new NotifyEvent::HandlerImplFunc(holder));
        event.addHandler(new NotifyEvent::HandlerImplFunc(holder));
        event.addHandler(new NotifyEvent::HandlerImplFunc(holder));
        EXPECT_EQ(token.use_count(), 5); // token, holder, three handlers
        event.setHandler(new NotifyEvent::HandlerImplFunc([](void*, int, int) { return 0; }));
        EXPECT_EQ(token.use_count(), 4); // the replaced primary handler is deleted
    }
    EXPECT_EQ(token.use_count(), 2);
}

// Handlers may change the event that is calling them. An added handler waits for the next firing,
// a removed one is skipped at once, and a handler that replaces itself must stay alive until its
// call has returned.
TEST(NotifyEvent, ChangesDuringFiring) {
    std::vector<std::string> calls;
    Listener a(&calls, "A"), b(&calls, "B");
    NotifyEvent event;
    event.addHandler(new Impl(&a, &Listener::onEvent));
    event.addHandler(new Impl(&b, &Listener::onEvent));
    // Fires first: adds a handler (not called in this firing), removes B's
    // handler (not called, not freed under the loop) and replaces the
    // primary handler that is running.
    int selfCalls = 0;
    event.addHandler(new NotifyEvent::HandlerImplFunc([&](void*, int, int) {
        ++selfCalls;
        calls.push_back("self");
        event.addHandler(new NotifyEvent::HandlerImplFunc([&](void*, int, int) {
            calls.push_back("late");
            return 0;
        }));
        event.removeHandler(&b, &Listener::onEvent);
        // P1 has cleared the primary slot by now, and the primary's turn in this firing is over,
        // so P2 is first called by the next notify.
        event.setHandler(new NotifyEvent::HandlerImplFunc([&](void*, int, int) {
            calls.push_back("P2");
            return 0;
        }));
        return 0;
    }));
    event.setHandler(new NotifyEvent::HandlerImplFunc([&](void*, int, int) {
        calls.push_back("P1");
        event.setHandler(nullptr); // the running primary handler replaces itself
        return 0;
    }));
    event.notify(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"P1", "self", "A:0,0"}));
    EXPECT_EQ(event.handlers.size(), 3u); // A, self, late
    EXPECT_EQ(selfCalls, 1);

    calls.clear();
    event.removeHandler(&a, &Listener::onEvent);
    event.notify(nullptr);
    // Just the first two entries are checked, because the "self" handler runs again in this firing
    // and changes the event once more. "late" comes right after P2, as it was added last.
    EXPECT_EQ(calls[0], "P2");
    EXPECT_EQ(calls[1], "late");
}

namespace {

// Makes update observable. The base version runs first, since it sends the deferred events; the
// counter is raised before onUpdate, so an update that throws is still counted.
class CountingObject : public UpdatedObject {
public:
    void update() override {
        UpdatedObject::update();
        ++updates;
        if (onUpdate) onUpdate();
    }
    int32_t currentState() const { return state; }
    int32_t locks() const { return lockCount; }
    int updates = 0;
    std::function<void()> onUpdate;
};

} // namespace

// Three requests under two nested locks end in a single update. Releasing the inner lock leaves
// the count at 1, so the state stays UpdatePending until the outer one goes.
TEST(UpdatedObject, ImmediateWithoutLockAndDeferredToTheOuterRelease) {
    CountingObject object;
    object.requestUpdate();
    EXPECT_EQ(object.updates, 1);
    EXPECT_EQ(object.currentState(), UpdatedObject::Idle);

    {
        UpdatedObject::UpdateLock outer(object);
        object.requestUpdate();
        {
            UpdatedObject::UpdateLock inner(&object);
            object.requestUpdate();
            object.requestUpdate();
            EXPECT_EQ(object.locks(), 2);
        }
        EXPECT_EQ(object.updates, 1);
        EXPECT_EQ(object.currentState(), UpdatedObject::UpdatePending);
    }
    EXPECT_EQ(object.updates, 2);
    EXPECT_EQ(object.currentState(), UpdatedObject::Idle);

    { UpdatedObject::UpdateLock unused(object); } // no request: no update
    EXPECT_EQ(object.updates, 2);
}

// Requests made from inside update are dropped, not queued, even when a lock taken there is
// released before update ends. Without this rule the callback would start itself again without
// end.
TEST(UpdatedObject, RequestsDuringUpdateAreDropped) {
    CountingObject object;
    object.onUpdate = [&] {
        object.requestUpdate();
        UpdatedObject::UpdateLock lock(object); // a lock taken inside update
        object.requestUpdate();
    };
    object.requestUpdate();
    EXPECT_EQ(object.updates, 1);
    EXPECT_EQ(object.currentState(), UpdatedObject::Idle);
}

// A token made with new is handed to releaseHeapUpdateLock, which deletes it, so the caller must
// not touch it afterwards. Tokens may go in any order: here the older one is released first, and
// the update waits for the second.
TEST(UpdatedObject, HeapLockTokenReleasesAndFrees) {
    CountingObject object;
    auto* first = new UpdatedObject::UpdateLock(object);
    auto* second = new UpdatedObject::UpdateLock(object);
    object.requestUpdate();
    UpdatedObject::releaseHeapUpdateLock(first);
    EXPECT_EQ(object.updates, 0);
    UpdatedObject::releaseHeapUpdateLock(second);
    EXPECT_EQ(object.updates, 1);

    // An update that throws: the token is still freed (the leak checker
    // would see it) and the object returns to idle.
    object.onUpdate = [] { throw std::runtime_error("update failed"); };
    auto* token = new UpdatedObject::UpdateLock(object);
    object.requestUpdate();
    EXPECT_THROW(UpdatedObject::releaseHeapUpdateLock(token), std::runtime_error);
    EXPECT_EQ(object.currentState(), UpdatedObject::Idle);
    // If the failed update left the count above zero, every later request would stay pending. The
    // final count of 3 is made up of the normal update, the one that threw and the one after it.
    EXPECT_EQ(object.locks(), 0);
    object.onUpdate = nullptr;
    object.requestUpdate();
    EXPECT_EQ(object.updates, 3);
}

// The order is that of the `deferred` vector, not that of the events' creation: d3 is sent first,
// d2 is skipped because it is not pending, then d1. Entries stay in the vector and have their flag
// cleared, so a second update sends nothing.
TEST(UpdatedObject, UpdateFlushesPendingDeferredEventsInOrder) {
    std::vector<std::string> calls;
    Listener a(&calls, "A"), b(&calls, "B");
    NotifyEvent first, second, third;
    first.addHandler(new Impl0(&a, &Listener::onSender));
    second.addHandler(new Impl(&b, &Listener::onEvent));
    third.addHandler(new Impl(&a, &Listener::onOther));
    int s1 = 0, s2 = 0;
    UpdatedObject::DeferredEvent d1{&first, true, &s1};
    UpdatedObject::DeferredEvent d2{&second, false, nullptr};
    UpdatedObject::DeferredEvent d3{&third, true, &s2};

    CountingObject object;
    object.deferred = {&d3, &d2, &d1};
    object.requestUpdate();
    EXPECT_EQ(calls, (std::vector<std::string>{"A:other", "A:sender"}));
    EXPECT_EQ(a.lastSender, &s1);
    EXPECT_FALSE(d1.pending);
    EXPECT_FALSE(d3.pending);

    object.requestUpdate(); // nothing pending any more
    EXPECT_EQ(calls.size(), 2u);
}

// The handlers live on the stack and are declared before the list, so they outlive the forwarders
// that point to them.
TEST(EventForwarderList, ForwardsDueEntriesOnceAfterTheLock) {
    std::vector<std::string> calls;
    Listener a(&calls, "A");
    Impl handler(&a, &Listener::onEvent);
    Impl0 senderHandler(&a, &Listener::onSender);
    int arg1 = 0, arg2 = 0;

    EventForwarderList list;
    list.forwarders.push_back(
        std::make_unique<EventForwarderList::Forwarder>(EventForwarderList::Forwarder{&senderHandler, false, &arg1}));
    list.forwarders.push_back(
        std::make_unique<EventForwarderList::Forwarder>(EventForwarderList::Forwarder{&handler, false, &arg2}));
    EventForwarderList::Forwarder* f1 = list.forwarders[0].get();
    EventForwarderList::Forwarder* f2 = list.forwarders[1].get();
    {
        EventForwarderList::UpdateLock lock(list);
        // Marking an entry due takes three steps: set its flag, queue it, request an update. f2 is
        // queued before f1, against their order in `forwarders`, so the expected log proves that
        // the queue's order counts.
        for (auto* f : {f2, f1}) {
            f->pending = true;
            list.pendingForwarders.push_back(f);
            list.requestUpdate();
        }
        EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"A:0,0", "A:sender"}));
    EXPECT_EQ(a.lastSender, &arg1);
    EXPECT_FALSE(f1->pending);
    EXPECT_FALSE(f2->pending);
    EXPECT_TRUE(list.pendingForwarders.empty());
    list.requestUpdate();
    EXPECT_EQ(calls.size(), 2u);
}
