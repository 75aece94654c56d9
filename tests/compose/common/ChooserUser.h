// The user of a GTK file chooser, beside the chooser's own loop. An open
// chooser has no title to search for, so the chooser is found by its type
// on the user-interface thread; a worker then focuses its X window (no
// window manager does) and types: the path into the location field (Ctrl+L)
// and Return, or with no path Return alone (a save takes its proposed name).
// A chooser still there after a few tries is cancelled, so the caller's
// loop always ends.
#pragma once

#include "WaitUntil.h"
#include "toolkit/XClient.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace compose_test {

class ChooserUser
{
public:
    explicit ChooserUser(const std::string& path = "") : m_state(std::make_shared<State>())
    {
        m_source = g_timeout_add(
            50,
            +[](gpointer p) -> gboolean {
                auto* s = static_cast<State*>(p);
                unsigned long shown = 0;
                GList* all = gtk_window_list_toplevels();
                for (GList* w = all; w; w = w->next)
                    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
                        if (s->cancel) {
                            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
                            continue;
                        }
                        shown = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(w->data)));
                        s->active = gtk_window_is_active(GTK_WINDOW(w->data));
                        if (!s->window) {
                            const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
                            s->title = t ? t : "";
                        }
                    }
                g_list_free(all);
                if (shown)
                    s->window = shown;
                else if (s->window)
                    s->gone = true;
                return G_SOURCE_CONTINUE;
            },
            m_state.get());
        m_thread = std::thread([s = m_state, path] {
            using toolkit_test::XdotoolBlocking;
            auto wait = [&](const std::atomic<bool>& flag, int ms) {
                test_wait::WaitUntil([&] { return flag || s->gone || s->leaving; },
                                     std::chrono::milliseconds(ms));
                return flag.load();
            };
            test_wait::WaitUntil([&] { return s->window || s->leaving; }, std::chrono::seconds(30));
            const std::string id = std::to_string(s->window.load());
            if (!s->window) {
                s->finished = true;
                return;
            }
            // A chooser just mapped (or on a busy machine) may not take keys yet: a few tries.
            for (int attempt = 0; attempt < 6 && !s->gone && !s->leaving; ++attempt) {
                if (XdotoolBlocking({"windowfocus", "--sync", id}) != 0 || !wait(s->active, 5000))
                    continue;
                s->found = true;
                // A person's pause before typing: a chooser just made active
                // still drops keys (the tries above catch the rest).
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (!path.empty()) {
                    XdotoolBlocking({"key", "ctrl+l"});
                    XdotoolBlocking({"key", "ctrl+a"});
                    XdotoolBlocking({"type", "--delay", "10", path});
                }
                XdotoolBlocking({"key", "Return"});
                wait(s->gone, 8000);
            }
            // Never left open: the caller's loop must end (and its test fail).
            if (!s->gone && !s->leaving)
                s->cancel = true;
            s->finished = true;
        });
    }
    // The caller's dialog call has returned: its chooser is done.
    ~ChooserUser()
    {
        m_state->leaving = true;
        m_thread.join();
        g_source_remove(m_source);
    }
    bool Found() const { return m_state->found; }
    // Every try is over (the chooser closed, or was cancelled after the last
    // one): a caller waiting for what the chooser gives waits for this, not
    // for a time of its own, which the tries on a busy machine outlast.
    bool Finished() const { return m_state->finished; }
    // The chooser's title, once found.
    std::string Title() const { return m_state->found ? m_state->title : std::string(); }

private:
    struct State
    {
        std::string title; // written before window
        std::atomic<unsigned long> window{0};
        std::atomic<bool> gone{false};
        std::atomic<bool> found{false};
        std::atomic<bool> active{false};
        std::atomic<bool> leaving{false};
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
    };
    std::shared_ptr<State> m_state;
    guint m_source = 0;
    std::thread m_thread;
};

} // namespace compose_test
