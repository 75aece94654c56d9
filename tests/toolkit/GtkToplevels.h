// This process's GTK top-level windows, for the tests of real windows.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace toolkit_test {

// The GTK window of one of this process's windows, by its title.
inline GtkWidget* ToplevelTitled(const std::string& title)
{
    GtkWidget* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
        if (const char* name = gtk_window_get_title(GTK_WINDOW(t->data)); name && title == name)
            found = GTK_WIDGET(t->data);
    g_list_free(tops);
    return found;
}

} // namespace toolkit_test
