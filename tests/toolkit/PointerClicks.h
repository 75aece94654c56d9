// Clicks and double clicks through xdotool as a person makes them. GTK takes
// two presses at one place within its double-click time as a double click
// (400 ms and 5 pixels with no settings daemon): a double click right after
// a click there would open what it opens on its first press, and its second
// press would land as a third click, on the window below if the new one is
// not mapped yet (a busy machine), raising that window over the new one.
#pragma once

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace toolkit_test {

class PointerClicks
{
public:
    using WaitFor = std::function<bool(const std::function<bool()>&)>;
    using RunXdotool = std::function<void(const std::vector<std::string>&)>;

    PointerClicks(WaitFor wait, RunXdotool xdotool) : m_wait(std::move(wait)), m_xdotool(std::move(xdotool)) {}
    PointerClicks(const PointerClicks&) = delete;
    PointerClicks& operator=(const PointerClicks&) = delete;
    ~PointerClicks()
    {
        if (m_clock)
            gdk_window_destroy(m_clock);
    }

    void Click(int x, int y, int button = 1)
    {
        m_xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
        if (button == 1)
            m_last = Press{x, y, DisplayTime()};
    }

    void DoubleClick(int x, int y)
    {
        if (m_last && std::abs(m_last->x - x) <= kDistance && std::abs(m_last->y - y) <= kDistance) {
            const uint32_t since = m_last->time;
            m_wait([&] { return DisplayTime() - since > kDoubleClickMs; });
        }
        m_xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "--delay", "80",
                   "1"});
        m_last = Press{x, y, DisplayTime()};
    }

private:
    static constexpr uint32_t kDoubleClickMs = 400;
    static constexpr int kDistance = 5;

    struct Press
    {
        int x, y;
        uint32_t time; // the display's, at or after the press
    };

    // The display's clock (X server time in ms), which its events carry.
    uint32_t DisplayTime()
    {
        if (!m_clock) {
            GdkWindowAttr a{};
            a.wclass = GDK_INPUT_ONLY;
            a.window_type = GDK_WINDOW_TEMP;
            a.width = a.height = 1;
            a.event_mask = GDK_PROPERTY_CHANGE_MASK;
            m_clock = gdk_window_new(nullptr, &a, 0);
        }
        return gdk_x11_get_server_time(m_clock);
    }

    WaitFor m_wait;
    RunXdotool m_xdotool;
    std::optional<Press> m_last;
    GdkWindow* m_clock = nullptr; // never shown
};

} // namespace toolkit_test
