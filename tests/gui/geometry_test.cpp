/*
 * Checks the value types used for drawing and the properties that hold them. The property tests
 * attach a counting owner and assign values just inside and just outside the tolerance, so the
 * count shows which assignments were taken as changes. The rectangle tests cover emptiness, union
 * and intersection, which write their result into the first argument.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "gui/color.h"
#include "gui/geometry.h"

namespace {

using gui::Color;
using gui::Point;
using gui::Rect;

struct GeometryCountingOwner : PropertyOwner {
    void propertyChanged(AbstractProperty* p) override {
        ++count;
        last = p;
    }
    int count = 0;
    AbstractProperty* last = nullptr;
};

TEST(GeometryProperty, RectangleChangesOnlyBeyondTolerance) {
    struct Case {
        Rect assigned;
        bool notifies;
    };
    // Each edge is compared on its own with a tolerance of about 0.001: the third row moves three
    // edges by less than that and still counts as unchanged. A NaN edge also leaves the old
    // rectangle in place.
    const Case cases[] = {
        {{10, 10, 20.0005f, 20}, false},
        {{10, 10, 20.002f, 20}, true},
        {{10.0009f, 9.9995f, 20, 20.0009f}, false},
        {{NAN, 10, 20, 20}, false},
    };
    for (const Case& c : cases) {
        GeometryCountingOwner owner;
        Property<Rect> p(&owner, Rect(10, 10, 20, 20));
        p.assign(c.assigned);
        EXPECT_EQ(owner.count, c.notifies ? 1 : 0);
        if (c.notifies) {
            EXPECT_EQ(owner.last, static_cast<AbstractProperty*>(&p));
            EXPECT_FLOAT_EQ(p.value.right, c.assigned.right);
        } else {
            EXPECT_EQ(p.value, Rect(10, 10, 20, 20));
        }
    }
}

TEST(GeometryProperty, PointStoresBothCoordinatesWhenOneMoves) {
    GeometryCountingOwner owner;
    Property<Point> p(&owner, Point(1, 1));
    p.set(Point(1.0005f, 1.0f));
    EXPECT_EQ(owner.count, 0);
    p.set(Point(1.0005f, 1.5f));
    EXPECT_EQ(owner.count, 1);
    EXPECT_FLOAT_EQ(p.value.x, 1.0005f); // moved less than the tolerance, stored with y
    EXPECT_FLOAT_EQ(p.value.y, 1.5f);
}

TEST(GeometryProperty, ColourAndByteProperties) {
    GeometryCountingOwner owner;
    Property<Color> c(&owner, Color(1, 2, 3, 255));
    c.assign(Color(1, 2, 3, 255));
    EXPECT_EQ(owner.count, 0);
    c.assign(Color(1, 2, 3, 254));
    EXPECT_EQ(owner.count, 1);
    // Shares the owner with the colour property, so the count continues from 1 and only the step
    // from false to true adds to it.
    Property<bool> b(&owner, false);
    b.assign(false);
    b.assign(true);
    EXPECT_EQ(owner.count, 2);
}

TEST(GeometryRect, EmptinessAndAlgebra) {
    EXPECT_TRUE(Rect(0, 0, 0, 5).isEmpty());
    EXPECT_TRUE(Rect(0, 0, NAN, 5).isEmpty());
    EXPECT_FALSE(Rect(0, 0, 1, 1).isEmpty());

    Rect a(2, 2, 4, 4);
    // An empty operand adds nothing; taking the outer edges regardless would have stretched a to
    // (0, 0, 4, 5).
    Rect::unite(a, Rect(0, 0, 0, 5));
    EXPECT_EQ(a, Rect(2, 2, 4, 4));
    Rect e(5, 5, 5, 5);
    Rect::unite(e, Rect(1, 1, 3, 3));
    EXPECT_EQ(e, Rect(1, 1, 3, 3));
    Rect u(0, 0, 2, 2);
    Rect::unite(u, Rect(1, -1, 5, 1));
    EXPECT_EQ(u, Rect(0, -1, 5, 2));

    Rect i(0, 0, 10, 10);
    Rect::intersect(i, Rect(20, 20, 30, 30));
    // Disjoint rectangles give the larger left and top with the smaller right and bottom, so the
    // edges end up crossed. Callers must test isEmpty before using the width or height.
    EXPECT_EQ(i, Rect(20, 20, 10, 10));
    EXPECT_TRUE(i.isEmpty());
    Rect j(4, 6, 10, 10);
    Rect::intersect(j, Rect(3, 3, 3, 3));
    // An empty operand instead collapses the result to its own top left corner; the edge rule
    // would have given right = 3 and bottom = 3.
    EXPECT_EQ(j, Rect(4, 6, 4, 6));
    Rect k(0, 0, 10, 10);
    Rect::intersect(k, Rect(5, -5, 20, 7));
    EXPECT_EQ(k, Rect(5, 0, 10, 7));
}

// Left and top edges are inside, right and bottom are not, so a point on the border of two
// adjoining rectangles belongs to just one.
TEST(GeometryRect, ContainsIsHalfOpen) {
    const Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.contains(Point(0, 0)));
    EXPECT_FALSE(r.contains(Point(10, 5)));
    EXPECT_FALSE(r.contains(Point(5, 10)));
}

TEST(GeometryColor, GreyAndWords) {
    EXPECT_EQ(Color::grey(100, 7), Color(100, 100, 100, 7));
    // 0xAABBGGRR: the product's amber.
    EXPECT_EQ(Color::fromWord(0xFF35C4FF), Color(255, 196, 53, 255));
    EXPECT_EQ(Color(255, 196, 53, 255).word(), 0xFF35C4FFu);
}

TEST(GeometrySignOf, Table) {
    // INT_MIN has no positive counterpart in int, so this row would expose an implementation that
    // negates its argument.
    EXPECT_EQ(gui::signOf(INT_MIN), -1);
    EXPECT_EQ(gui::signOf(-3), -1);
    EXPECT_EQ(gui::signOf(0), 0);
    EXPECT_EQ(gui::signOf(INT_MAX), 1);
}

} // namespace
