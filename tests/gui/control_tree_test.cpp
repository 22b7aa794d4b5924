/*
 * Checks how controls are linked, ordered, observed and destroyed inside an interface. Controls
 * are made with plain new and register with the interface, which deletes those still left when it
 * goes. A parent link also places the control in its parent's child list, and destruction has to
 * undo these links, along with observers, hover state and pending clicks. Most tests read the
 * outcome from child lists or from a shared log that the controls write to.
 */
#include <gtest/gtest.h>

#include <memory>

#include "gui/control.h"
#include "ui_fixture.h"

using namespace gui;
using namespace guitest;

namespace {

// The order of the members matters: they are destroyed in reverse, so the interface goes first and
// the controls it deletes can still write to the log.
class ControlTree : public ::testing::Test {
protected:
    FakeClock clock;
    std::vector<std::string> log;
    std::unique_ptr<TestInterface> ui = std::make_unique<TestInterface>(clock);

    // The caller gets a bare pointer, and a null parent is allowed. A control that a test does not
    // delete is left to the interface.
    LoggingControl* make(const std::string& name, Control* parent, Rect r) {
        auto* c = new LoggingControl(ui.get(), log, name);
        c->setBounds(r.left, r.top, r.width(), r.height());
        c->parent.set(parent);
        return c;
    }
    // The cast holds only while every child of this parent came from make(), so don't call this on
    // a parent with other kinds of children.
    std::vector<std::string> names(Control* parent) {
        std::vector<std::string> out;
        for (Control* c : parent->childList()) out.push_back(static_cast<LoggingControl*>(c)->name);
        return out;
    }
};

TEST_F(ControlTree, DestroyingAParentDetachesItsChildren) {
    Control* panel = make("panel", ui->root, {0, 0, 100, 100});
    Control* a = make("a", panel, {0, 0, 10, 10});
    Control* b = make("b", panel, {10, 0, 20, 10});
    EXPECT_EQ(panel->childList().size(), 2u);
    EXPECT_EQ(ui->root->childList().size(), 1u);
    // Deleting a plain control does not delete its children. They live on without a parent, which
    // is why the test has to delete a and b itself.
    delete panel;
    EXPECT_EQ(a->parent.value, nullptr);
    EXPECT_EQ(b->parent.value, nullptr);
    EXPECT_EQ(a->currentParentControl(), nullptr);
    EXPECT_TRUE(ui->root->childList().empty());
    delete a;
    delete b;
}

TEST_F(ControlTree, DeleteChildrenDestroysTheSubtreeDeepestLastChildFirst) {
    Control* panel = make("panel", ui->root, {0, 0, 100, 100});
    Control* a = make("a", panel, {0, 0, 10, 10});
    make("a1", a, {0, 0, 5, 5});
    make("a2", a, {5, 0, 10, 5});
    make("b", panel, {10, 0, 20, 10});
    panel->deleteChildren();
    // Siblings go from last to first, and a control's own children go before it: b, then a2 and
    // a1, then a. The panel itself survives.
    EXPECT_EQ(log, (std::vector<std::string>{"b.destroyed", "a2.destroyed", "a1.destroyed", "a.destroyed"}));
    EXPECT_TRUE(panel->childList().empty());
    EXPECT_FALSE(panel->isDeleting());
    // Only the root and panel remain registered (plus nothing else).
    EXPECT_EQ(std::count(ui->components.begin(), ui->components.end(), panel), 1);
}

// Unlike a plain control, a dialog deletes its children with itself, again last child first. The
// dialog is no logging control, so only x and y show up in the log.
TEST_F(ControlTree, DialogOwnsItsChildren) {
    auto* dialog = new Dialog(ui.get());
    dialog->parent.set(ui->root);
    make("x", dialog, {0, 0, 5, 5});
    make("y", dialog, {0, 0, 5, 5});
    delete dialog;
    EXPECT_EQ(log, (std::vector<std::string>{"y.destroyed", "x.destroyed"}));
}

TEST_F(ControlTree, SetChildIndexTable) {
    struct Case {
        int child;
        int index;
        std::vector<std::string> expected;
    };
    // The index refers to the order before the move: the child goes in front of whoever stands
    // there. Moving b to 3 puts it in front of d, giving a, c, b, d. An index equal to the count
    // means the end; one below 0 or above the count changes nothing.
    const std::vector<Case> cases = {
        {0, 4, {"b", "c", "d", "a"}}, // count: to the end
        {0, 0, {"a", "b", "c", "d"}}, // own position
        {0, 1, {"a", "b", "c", "d"}}, // right after itself
        {0, 5, {"a", "b", "c", "d"}}, // above the count
        {0, -1, {"a", "b", "c", "d"}}, {3, 0, {"d", "a", "b", "c"}},
        {1, 3, {"a", "c", "b", "d"}}, // in front of the child at 3
    };
    for (const Case& k : cases) {
        Control* p = make("p", ui->root, {0, 0, 50, 50});
        std::vector<Control*> kids;
        for (const char* n : {"a", "b", "c", "d"}) kids.push_back(make(n, p, {0, 0, 5, 5}));
        p->setChildIndex(kids[std::size_t(k.child)], k.index);
        EXPECT_EQ(names(p), k.expected) << k.child << " -> " << k.index;
        // The children must go first, since deleting p alone would only detach them.
        p->deleteChildren();
        delete p;
    }
}

TEST_F(ControlTree, PlaceAboveAndInsertIndex) {
    Control* p = make("p", ui->root, {0, 0, 50, 50});
    Control* a = make("a", p, {0, 0, 5, 5});
    make("b", p, {0, 0, 5, 5});
    Control* c = make("c", p, {0, 0, 5, 5});
    // Above means directly after a in the child list, not at its end.
    c->placeAbove(a);
    EXPECT_EQ(names(p), (std::vector<std::string>{"a", "c", "b"}));
    // The insert index steers where later children land: d goes to the front, ahead of a, c and b.
    p->setInsertIndex(0);
    make("d", p, {0, 0, 5, 5});
    p->setInsertIndex(99); // outside: appended
    make("e", p, {0, 0, 5, 5});
    EXPECT_EQ(names(p), (std::vector<std::string>{"d", "a", "c", "b", "e"}));
    p->deleteChildren();
}

TEST_F(ControlTree, ReparentingAHoveredControlClearsItsHoverPath) {
    Control* a = make("a", ui->root, {0, 0, 50, 50});
    Control* inner = make("inner", a, {0, 0, 20, 20});
    Control* other = make("other", ui->root, {100, 0, 150, 50});
    ui->root->handleMouseMove({5, 5}, 0);
    // The point lies in both a and inner. hovered() answers with the deepest control under the
    // mouse, which for inner is inner itself.
    EXPECT_EQ(a->hovered(), inner);
    EXPECT_EQ(inner->hovered(), inner);
    log.clear();
    inner->parent.set(other);
    // Only inner leaves the hover path; a stays hovered and now answers with itself.
    EXPECT_EQ(log, (std::vector<std::string>{"inner.exited"}));
    EXPECT_EQ(a->hovered(), a);
    EXPECT_EQ(inner->hovered(), nullptr);
    EXPECT_EQ(other->childList().size(), 1u);
}

TEST_F(ControlTree, DelegatingAccessors) {
    Control* c = make("c", ui->root, {10, 20, 50, 60});
    // Setting the center keeps the size: 40 by 40 around 100, 100 gives 80 to 120. Width and size
    // keep the top left corner instead.
    c->center.set({100, 100});
    EXPECT_EQ(c->bounds.value, Rect(80, 80, 120, 120));
    c->width.set(10);
    EXPECT_EQ(c->bounds.value, Rect(80, 80, 90, 120));
    EXPECT_FLOAT_EQ(c->height.get(), 40);
    c->size.set({5, 6});
    EXPECT_EQ(c->bounds.value, Rect(80, 80, 85, 86));
    c->position.set({1, 2});
    EXPECT_EQ(c->bounds.value, Rect(1, 2, 6, 8));
    // Setting left or top moves the control without resizing it: the width stays 5, so right goes
    // from 6 to 8.
    c->left.set(3);
    c->top.set(4);
    EXPECT_EQ(c->bounds.value, Rect(3, 4, 8, 10));
    // Below the tolerance nothing is assigned.
    c->setBounds(3.0005f, 4, 5, 6);
    EXPECT_EQ(c->bounds.value.left, 3.0f);
}

TEST_F(ControlTree, LinksAndObserversDissolveOnDestruction) {
    Control* watched = make("w", ui->root, {0, 0, 10, 10});
    struct Watcher : Control {
        using Control::Control;
        // The observer hears of the change through childChanged although watched is not its child.
        void childChanged(Control* child, int32_t kind) override {
            seen.push_back(kind);
            Control::childChanged(child, kind);
        }
        std::vector<int> seen;
    };
    auto* watcher = new Watcher(ui.get());
    watched->addObserver(watcher);
    // Adding the same observer twice keeps one link, so the bounds change below is reported once.
    watched->addObserver(watcher);
    ASSERT_EQ(watched->links.size(), 1u);
    watched->setBounds(0, 0, 20, 20);
    EXPECT_EQ(watcher->seen, (std::vector<int>{Control::BoundsChanged}));
    delete watcher;
    EXPECT_TRUE(watched->links.empty());
    watched->setBounds(0, 0, 30, 30); // would reach a freed observer
}

TEST_F(ControlTree, ComponentsRegisterAndTheInterfaceDeletesTheRest) {
    const std::size_t before = ui->components.size();
    make("left-behind", nullptr, {0, 0, 1, 1});
    EXPECT_EQ(ui->components.size(), before + 1);
    // Nothing else owns a control without a parent, so its entry in the log shows that the
    // interface deleted it.
    ui.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"left-behind.destroyed"}));
}

TEST_F(ControlTree, DestroyingThePendingSingleClickControlCancelsIt) {
    LoggingControl* c = make("c", ui->root, {0, 0, 50, 50});
    c->singleClickDelay.assign(true);
    ui->root->handleMouseDown(0, {5, 5}, ModLeftButton);
    ui->root->handleMouseUp(0, {5, 5}, 0);
    // With the delay on, releasing the button leaves the click waiting. The control is deleted
    // while the root still refers to it, so the root must forget it.
    EXPECT_EQ(ui->root->pendingSingleClickControl(), c);
    delete c;
    EXPECT_EQ(ui->root->pendingSingleClickControl(), nullptr);
    clock.advance(1000);
    EXPECT_EQ(std::count(log.begin(), log.end(), "c.singleClicked"), 0);
}

// Pins the size and offsets of the record; inserting or widening a field ahead of value would
// shift them and fail here.
TEST(TouchEventRecord, LayoutIsFixed) {
    EXPECT_EQ(sizeof(TouchEvent), 24u);
    EXPECT_EQ(offsetof(TouchEvent, kind), 12u);
    EXPECT_EQ(offsetof(TouchEvent, value), 16u);
}

} // namespace
