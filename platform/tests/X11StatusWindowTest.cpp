// gtest first: Xlib defines macros (None, Bool) that clash with its templates.
#include <gtest/gtest.h>

#include "X11StatusWindow.h"

#include <cstdlib>
#include <future>

#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using platform::detail::latin1ForDisplay;
using platform::detail::X11StatusWindow;
using namespace std::chrono_literals;

TEST(X11StatusWindow, DrawsTextAsLatin1)
{
    EXPECT_EQ(latin1ForDisplay("plain"), "plain");
    // The literal is split before the A because a hex escape takes every hex digit that follows:
    // \xB5A would be read as one escape.
    EXPECT_EQ(latin1ForDisplay("5 \xC2\xB5"
                               "A"),
              "5 \xB5"
              "A");  // UTF-8 micro sign
    // A lone B5 byte is not valid UTF-8, so it is passed through as it is instead of being
    // replaced.
    EXPECT_EQ(latin1ForDisplay("5 \xB5"
                               "A"),
              "5 \xB5"
              "A");                                    // already Latin-1
    EXPECT_EQ(latin1ForDisplay("\xE2\x82\xAC"), "?");  // beyond Latin-1
}

// The rest needs an X server; none is started for the tests.
class X11Display : public ::testing::Test {
protected:
    // Opens two connections: observer_ for the test, which acts as another client, and one for the
    // window. The message loop on its own thread therefore does not share a connection with the
    // test's queries and events.
    void SetUp() override
    {
        const char* name = std::getenv("DISPLAY");
        // Skipping here keeps the test body from running, but TearDown still runs, which is why it
        // checks observer_ for null.
        if (!name || !*name || !(observer_ = XOpenDisplay(nullptr)))
            GTEST_SKIP() << "no X server";
        window_ = X11StatusWindow::create(XOpenDisplay(nullptr));
        ASSERT_TRUE(window_);
    }
    void TearDown() override
    {
        window_.reset();
        if (observer_)
            XCloseDisplay(observer_);
    }

    // The caller fills in the type and the fields of that type; the target window is set here.
    // With an empty event mask the X server delivers the event to the client that created the
    // window, whatever events it has selected.
    void sendToWindow(XEvent event)
    {
        // The event structures used here begin with the same fields, so this sets the window of a
        // key event and of a client message alike.
        event.xany.window = window_->windowId();
        XSendEvent(observer_, window_->windowId(), False, NoEventMask, &event);
        // Without the flush the request could stay in the observer's output buffer, and the loop
        // would wait for an event that was never sent.
        XFlush(observer_);
    }

    Display* observer_ = nullptr;
    std::unique_ptr<X11StatusWindow> window_;
};

TEST_F(X11Display, HasTheClassTitleAndSize)
{
    window_->show(platform::StatusWindow::Show::Normal);
    window_->setLine(1, "Using user defined namespace");
    // The queries go through the observer's connection, so they show what the X server holds and
    // not what the window object remembers.
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(observer_, window_->windowId(), &hint));
    EXPECT_STREQ(hint.res_class, "OpcTemplate");
    // Xlib allocates both strings of the hint and the title below; the caller has to free them.
    XFree(hint.res_name);
    XFree(hint.res_class);
    char* title = nullptr;
    ASSERT_TRUE(XFetchName(observer_, window_->windowId(), &title));
    EXPECT_STREQ(title, "vorn OPC Server  -  Vorn Instruments");
    XFree(title);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(observer_, window_->windowId(), &attributes));
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 400);
    // Checks the recorded text only; what was drawn is not examined.
    EXPECT_EQ(window_->lines().at(1), "Using user defined namespace");
}

TEST_F(X11Display, QKeyEndsTheLoop)
{
    auto loop = std::async(std::launch::async, [this] { window_->runMessageLoop(); });
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = observer_;
    key.xkey.root = DefaultRootWindow(observer_);
    // Key events carry a keycode, which depends on the keyboard map, so the code for q is looked
    // up on this server. The modifier state stays zero: a plain q.
    key.xkey.keycode = XKeysymToKeycode(observer_, XK_q);
    key.xkey.same_screen = True;
    sendToWindow(key);
    EXPECT_EQ(loop.wait_for(20s), std::future_status::ready);
}

TEST_F(X11Display, CloseButtonEndsTheLoop)
{
    auto loop = std::async(std::launch::async, [this] { window_->runMessageLoop(); });
    // Builds the message that a window manager sends for the close button: WM_PROTOCOLS as the
    // type and WM_DELETE_WINDOW as the first of the 32-bit items, which Xlib stores as long.
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.message_type = XInternAtom(observer_, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(observer_, "WM_DELETE_WINDOW", False));
    sendToWindow(message);
    EXPECT_EQ(loop.wait_for(20s), std::future_status::ready);
}

TEST_F(X11Display, CloseFromAnotherThreadEndsTheLoop)
{
    auto loop = std::async(std::launch::async, [this] { window_->runMessageLoop(); });
    // Both calls come from the test's thread and may arrive before or after the loop has begun; in
    // either case the loop has to end without any X event sent by the test.
    window_->setLine(2, "from another thread");
    window_->close();
    EXPECT_EQ(loop.wait_for(20s), std::future_status::ready);
}

}  // namespace
