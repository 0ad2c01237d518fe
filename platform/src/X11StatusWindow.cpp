/*
 * Shows numbered text lines in an X11 window and turns the user's or system's wish to quit into
 * the end of a message loop. Text is stored first and drawn from the store, so an Expose event can
 * repaint it at any time. One mutex covers the Xlib calls made after creation as well as the
 * stored lines; the loop gives it up only while it sleeps in poll(), which watches the X
 * connection, the wake pipe and the stop signals. Other threads can therefore draw while the loop
 * waits. Once the connection is lost, no further Xlib call is made on it.
 */
#include "X11StatusWindow.h"

#include <cerrno>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

namespace platform::detail {

namespace {

constexpr const char* kClassName = "OpcTemplate";
constexpr const char* kTitle = "vorn OPC Server  -  Vorn Instruments";
constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 400;
constexpr int kLineLeft = 10;
constexpr int kLineSpacing = 20;

// A protocol error (a window gone, say) must not end the server, as Xlib's default handler would.
int ignoreProtocolError(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

std::string latin1ForDisplay(const std::string& utf8)
{
    // Decodes one character per round. For example, C3 A9 starts with 0xC3 & 0x1F = 3, then (3 <<
    // 6) | 0x29 gives 0xE9, a single Latin-1 byte.
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        int length = 0;
        unsigned codePoint = 0;
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII
        // characters. ASCII bytes match no branch either: length stays 0 and they are copied
        // unchanged below.
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
            codePoint = byte & 0x1Fu;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            codePoint = byte & 0x0Fu;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            codePoint = byte & 0x07u;
        }
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0u) != 0x80u)
                valid = false;
            else
                codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // Only one byte is consumed here, so the bytes after a broken sequence are looked at again
        // as possible starts of characters.
        if (!valid) {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        // A character beyond Latin-1 costs one '?', not one per byte: E2 82 AC is 0x20AC, so three
        // bytes become one.
        out.push_back(codePoint <= 0xFF ? static_cast<char>(codePoint) : '?');
        i += static_cast<std::size_t>(length);
    }
    return out;
}

std::unique_ptr<X11StatusWindow> X11StatusWindow::create(Display* display)
{
    if (!display)
        return nullptr;
    // Xlib keeps one error handler for the whole process, so this also applies to other displays.
    XSetErrorHandler(ignoreProtocolError);

    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 1,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    if (!window) {
        // The display belongs to this function from the call on, so the failure path has to close
        // it as well.
        XCloseDisplay(display);
        return nullptr;
    }

    XClassHint classHint;
    classHint.res_name = const_cast<char*>("vornOPCServer");
    classHint.res_class = const_cast<char*>(kClassName);
    XSetClassHint(display, window, &classHint);

    XStoreName(display, window, kTitle);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    // Format 8 counts bytes, without the terminating null. The title is plain ASCII, so the same
    // bytes serve as UTF-8 here and as the older name set above.
    XChangeProperty(display, window, netWmName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kTitle),
                    static_cast<int>(std::char_traits<char>::length(kTitle)));

    // A fixed size, as the window has no sizing border.
    XSizeHints* sizeHints = XAllocSizeHints();
    if (sizeHints) {
        sizeHints->flags = PPosition | PSize | PMinSize | PMaxSize;
        sizeHints->x = sizeHints->y = 0;
        sizeHints->width = sizeHints->min_width = sizeHints->max_width = kWidth;
        sizeHints->height = sizeHints->min_height = sizeHints->max_height = kHeight;
        XSetWMNormalHints(display, window, sizeHints);
        XFree(sizeHints);
    }

    // With this protocol registered, the close button arrives as a ClientMessage. Without it, a
    // window manager would typically cut the connection, and Xlib would end the process.
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, ExposureMask | KeyPressMask | StructureNotifyMask);

    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, BlackPixel(display, screen));
    XFlush(display);
    return std::unique_ptr<X11StatusWindow>(new X11StatusWindow(display, window, gc, deleteWindow));
}

X11StatusWindow::X11StatusWindow(Display* display, Window window, GC gc, Atom deleteWindow)
    : display_(display), window_(window), gc_(gc), deleteWindow_(deleteWindow)
{}

X11StatusWindow::~X11StatusWindow()
{
    std::lock_guard lock(mutex_);
    if (displayLost_)
        return;  // any call on a broken connection would end the process
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void X11StatusWindow::redrawLocked()
{
    if (displayLost_)
        return;
    XClearWindow(display_, window_);
    for (const auto& [number, text] : lines_) {
        const std::string shown = latin1ForDisplay(text);
        XDrawString(display_, window_, gc_, kLineLeft, kLineSpacing * number, shown.data(),
                    static_cast<int>(shown.size()));
    }
    XFlush(display_);
}

void X11StatusWindow::setLine(int number, const std::string& text)
{
    {
        std::lock_guard lock(mutex_);
        // Stored before drawing and even when the display is lost, so lines() still reports it.
        lines_[number] = text;
        redrawLocked();
    }
    wake_.signal();  // a call from another thread may have queued events the loop must see
}

void X11StatusWindow::beep()
{
    std::lock_guard lock(mutex_);
    if (displayLost_)
        return;
    XBell(display_, 0);
    XFlush(display_);
}

void X11StatusWindow::show(Show how)
{
    {
        std::lock_guard lock(mutex_);
        if (displayLost_)
            return;
        const int screen = DefaultScreen(display_);
        // Iconifying suits a window that has been mapped before. For the first showing, the window
        // manager takes the state from the hints, so they must be set before the map request.
        if (how == Show::Minimized && mapped_) {
            XIconifyWindow(display_, window_, screen);
        } else {
            XWMHints* hints = XAllocWMHints();
            if (hints) {
                hints->flags = StateHint;
                hints->initial_state = how == Show::Minimized ? IconicState : NormalState;
                XSetWMHints(display_, window_, hints);
                XFree(hints);
            }
            XMapRaised(display_, window_);
            mapped_ = true;
        }
        XFlush(display_);
    }
    // Sent after the mutex is released, so the woken loop need not wait for it.
    wake_.signal();
}

bool X11StatusWindow::handleEventLocked(XEvent& event)
{
    switch (event.type) {
    case Expose:
        // The count tells how many Expose events of the same series still follow; drawing at 0
        // repaints once for the series.
        if (event.xexpose.count == 0)
            redrawLocked();
        return false;
    case KeyPress: {
        char text[8];
        KeySym key = NoSymbol;
        XLookupString(&event.xkey, text, sizeof text, &key, nullptr);
        return key == XK_q || key == XK_Q;
    }
    case ClientMessage:
        // For a close request, the first data item holds the protocol's atom.
        return event.xclient.format == 32 && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_;
    default:
        return false;
    }
}

void X11StatusWindow::runMessageLoop()
{
    std::unique_lock lock(mutex_);
    while (!ended_) {
        // The queue must be empty before poll(): events Xlib has already read no longer make the
        // socket readable, and the loop would sleep on them.
        while (!ended_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (handleEventLocked(event))
                ended_ = true;
        }
        if (ended_ || closeRequested_.load()) {
            ended_ = true;
            break;
        }
        pollfd fds[3] = {
            {ConnectionNumber(display_), POLLIN, 0}, {wake_.readFd(), POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
        // Released for the wait, so that other threads can draw or ring the bell. If one of them
        // queues events before poll() begins, its wake-up byte makes poll() return at once.
        lock.unlock();
        const int ready = ::poll(fds, 3, -1);
        lock.lock();
        if (ready < 0 && errno != EINTR)
            ended_ = true;
        if (fds[2].revents != 0 && signals_.drain())
            ended_ = true;  // SIGINT, SIGTERM or SIGHUP: as the close button
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            displayLost_ = true;
            ended_ = true;  // nobody can close the window any more
        }
        // Drained before the conditions are tested again at the top of the loop, so a request
        // behind a discarded byte is still seen.
        wake_.drain();
    }
}

void X11StatusWindow::close()
{
    // The flag goes first: a loop woken by the byte must already find it set.
    closeRequested_.store(true);
    wake_.signal();
}

// Does one round of the loop's work without blocking, so a caller busy elsewhere can keep the
// window painted and notice a quit key. A yes is remembered: by ended_ for events and signals, by
// the atomic flag for close().
bool X11StatusWindow::closeRequested()
{
    std::lock_guard lock(mutex_);
    if (ended_ || closeRequested_.load())
        return true;
    while (!ended_ && !displayLost_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (handleEventLocked(event))
            ended_ = true;
    }
    pollfd signal{signals_.fd(), POLLIN, 0};
    if (::poll(&signal, 1, 0) > 0 && signals_.drain())
        ended_ = true;
    return ended_;
}

std::map<int, std::string> X11StatusWindow::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace platform::detail
