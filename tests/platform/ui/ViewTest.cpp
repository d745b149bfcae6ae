// SPDX-License-Identifier: MIT
#include "platform/ui/View.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Flattens the subviews into raw pointers in back-to-front order, so the order can be compared
// with an expected vector.
std::vector<View*> children(const View& view)
{
    std::vector<View*> result;
    for (const auto& subview : view.subviews())
        result.push_back(subview.get());
    return result;
}

} // namespace

TEST(View, SubviewOrderAndOwnership)
{
    auto root = View::create(makeRect(0, 0, 100, 100));
    auto a = View::create();
    auto b = View::create();
    auto c = View::create();
    root->addSubview(a);
    root->addSubview(b);
    // Inserting below b gives the order a, c, b.
    root->insertSubviewBelow(c, b.get());
    EXPECT_EQ(children(*root), (std::vector<View*> { a.get(), c.get(), b.get() }));
    EXPECT_EQ(c->superview(), root);

    // Bringing a to the front moves it to the end, giving c, b, a. Sending b to the back then
    // gives b, c, a.
    root->bringSubviewToFront(a.get());
    EXPECT_EQ(children(*root), (std::vector<View*> { c.get(), b.get(), a.get() }));
    root->sendSubviewToBack(b.get());
    EXPECT_EQ(children(*root), (std::vector<View*> { b.get(), c.get(), a.get() }));

    root->addSubview(b); // re-adding moves it to the top
    EXPECT_EQ(children(*root), (std::vector<View*> { c.get(), a.get(), b.get() }));

    auto other = View::create();
    // Adding to another superview first detaches a from root and sets its superview to other.
    other->addSubview(a); // moves between superviews
    EXPECT_EQ(children(*root), (std::vector<View*> { c.get(), b.get() }));
    EXPECT_EQ(a->superview(), other);

    std::weak_ptr<View> weakC = c;
    // Once the local pointer is dropped, root's subview list is the only owner. Removing c from
    // its superview releases the last reference.
    c.reset();
    EXPECT_FALSE(weakC.expired()); // the superview owns it
    weakC.lock()->removeFromSuperview();
    EXPECT_TRUE(weakC.expired());
    EXPECT_EQ(children(*root), (std::vector<View*> { b.get() }));
}

TEST(View, RefusesCycles)
{
    auto root = View::create();
    auto child = View::create();
    root->addSubview(child);
    // Each of these would make a view its own ancestor. All are refused, and the tree keeps root
    // over child only.
    child->addSubview(root);
    root->addSubview(root);
    EXPECT_FALSE(root->superview());
    EXPECT_TRUE(child->subviews().empty());
}

TEST(View, SuperviewDiesBeforeSubview)
{
    auto child = View::create();
    {
        auto root = View::create();
        root->addSubview(child);
    }
    EXPECT_FALSE(child->superview());
    // The superview dies first, which leaves child with no superview. Removing an orphan must do
    // nothing.
    child->removeFromSuperview();
}

TEST(View, AutoresizesSubviewsWhenTheSizeChanges)
{
    auto root = View::create(makeRect(0, 0, 100, 200));
    struct Case {
        std::uint32_t mask;
        Rect expected;
    };
    // Each subview starts at (10, 20, 30, 40); the root grows by 60 x 100.
    const std::vector<Case> cases {
        { AutoresizingNone, makeRect(10, 20, 30, 40) },
        { AutoresizingFlexibleWidth | AutoresizingFlexibleHeight, makeRect(10, 20, 90, 140) },
        { AutoresizingFlexibleLeftMargin | AutoresizingFlexibleTopMargin, makeRect(70, 120, 30, 40) },
        { AutoresizingFlexibleRightMargin | AutoresizingFlexibleBottomMargin, makeRect(10, 20, 30, 40) },
        { AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin, makeRect(40, 20, 30, 40) },
        { AutoresizingFlexibleWidth | AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin
                | AutoresizingFlexibleTopMargin,
            makeRect(30, 120, 50, 40) },
    };
    std::vector<std::shared_ptr<View>> subviews;
    for (const auto& c : cases) {
        auto subview = View::create(makeRect(10, 20, 30, 40));
        subview->setAutoresizingMask(c.mask);
        root->addSubview(subview);
        subviews.push_back(subview);
    }
    // The origin also moves to (5, 5), but only the change in size drives autoresizing.
    root->setFrame(makeRect(5, 5, 160, 300));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(subviews[i]->frame(), cases[i].expected);
    }
    // A move without a size change leaves subviews alone; shrinking reverses.
    root->setFrame(makeRect(50, 50, 160, 300));
    EXPECT_EQ(subviews[1]->frame(), makeRect(10, 20, 90, 140));
    // Going back to 100×200 applies the reverse growth, and every subview returns to its start
    // frame.
    root->setFrame(makeRect(0, 0, 100, 200));
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(subviews[i]->frame(), makeRect(10, 20, 30, 40));
}

TEST(View, ResizingCascadesThroughTheTree)
{
    auto root = View::create(makeRect(0, 0, 100, 100));
    auto middle = View::create(makeRect(0, 0, 100, 100));
    auto leaf = View::create(makeRect(0, 90, 100, 10));
    middle->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    leaf->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
    root->addSubview(middle);
    middle->addSubview(leaf);
    // Middle grows to 200×300 and passes its own growth of 100×200 on to the leaf. The leaf's top
    // margin takes all 200, so y 90 becomes 290, and its width becomes 200.
    root->setFrame(makeRect(0, 0, 200, 300));
    EXPECT_EQ(leaf->frame(), makeRect(0, 290, 200, 10));
}
