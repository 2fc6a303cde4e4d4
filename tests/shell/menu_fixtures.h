// What a menu shows, as text the tests compare: its visible entries by action name, "-" for a
// separator and "[title: entries]" for a sub-menu.
#pragma once

#include <string>

#include <QAction>
#include <QMenu>

namespace kvtest {

inline std::string MenuEntries(const QMenu& Menu)
{
    std::string out;
    for (const QAction* a : Menu.actions()) {
        if (!a->isVisible())
            continue;
        if (!out.empty())
            out += ' ';
        if (a->isSeparator())
            out += '-';
        else if (a->menu())
            out += "[" + a->menu()->title().toStdString() + ": " + MenuEntries(*a->menu()) + "]";
        else
            out += a->objectName().toStdString();
    }
    return out;
}

}  // namespace kvtest
