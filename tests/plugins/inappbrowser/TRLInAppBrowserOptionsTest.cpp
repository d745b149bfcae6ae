// SPDX-License-Identifier: MIT
#include "plugins/inappbrowser/TRLInAppBrowserOptions.h"

#include <clocale>
#include <gtest/gtest.h>

namespace trellis {
namespace {

using Options = TRLInAppBrowserOptions;

Options with(void (*change)(Options&))
{
    Options options;
    change(options);
    return options;
}

TEST(TRLInAppBrowserOptionsTest, ParsesTheOptionsText)
{
    struct Case {
        const char* text;
        Options expected;
    };
    const Case cases[] = {
        // The empty text and junk give the defaults.
        { "", Options {} },
        { ",,,=,a=b,location", Options {} },
        // Keys in any case, yes/no in any case, numbers as yes unless zero.
        { "LOCATION=NO,Toolbar=No", with([](Options& o) { o.location = false, o.toolbar = false; }) },
        { "hidden=YES,clearcache=1,clearsessioncache=0.0",
            with([](Options& o) { o.hidden = true, o.clearcache = true; }) },
        { "enableviewportscale=2.5,allowinlinemediaplayback=-1",
            with([](Options& o) { o.enableviewportscale = true, o.allowinlinemediaplayback = true; }) },
        // Other texts by the boolean preference rule.
        { "hidden=true,disallowoverscroll=  +0y",
            with([](Options& o) { o.hidden = true, o.disallowoverscroll = true; }) },
        { "keyboarddisplayrequiresuseraction=off",
            with([](Options& o) { o.keyboarddisplayrequiresuseraction = false; }) },
        // A blank hides the key; two "=" or none skip the pair.
        { "location=no, toolbar=no", with([](Options& o) { o.location = false; }) },
        { "location=no=yes,toolbar", Options {} },
        // A later pair wins.
        { "hidden=yes,hidden=no,closebuttoncaption=A,closebuttoncaption=B",
            with([](Options& o) { o.closebuttoncaption = "B"; }) },
        // Texts keep their case and are taken as written, numbers too.
        { "closebuttoncaption=Fertig,presentationstyle=FormSheet,transitionstyle=1", with([](Options& o) {
             o.closebuttoncaption = "Fertig", o.presentationstyle = "FormSheet", o.transitionstyle = "1";
         }) },
        { "toolbarposition=TOP", with([](Options& o) { o.toolbarposition = "TOP"; }) },
        // An empty value: no for a yes/no option, the empty text for a text.
        { "toolbar=,closebuttoncaption=", with([](Options& o) { o.toolbar = false, o.closebuttoncaption = ""; }) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Options::parseOptions(c.text), c.expected) << c.text;
}

TEST(TRLInAppBrowserOptionsTest, ToolbarAtTopOnlyForExactlyTop)
{
    EXPECT_TRUE(Options::parseOptions("toolbarposition=top").toolbarAtTop());
    EXPECT_FALSE(Options::parseOptions("toolbarposition=TOP").toolbarAtTop());
    EXPECT_FALSE(Options::parseOptions("toolbarposition= top").toolbarAtTop());
    EXPECT_FALSE(Options {}.toolbarAtTop());
}

TEST(TRLInAppBrowserOptionsTest, NumbersReadTheSameInEveryLocale)
{
    // A locale whose decimal separator is a comma must not change how "0.5"
    // (yes) or "0.0" (no) reads.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const auto options = Options::parseOptions("hidden=0.5,location=0.0");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(options.hidden);
    EXPECT_FALSE(options.location);
}

} // namespace
} // namespace trellis
