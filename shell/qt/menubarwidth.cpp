// The width a menu bar needs to show all its menus side by side.
#include "shell/qt/menubarwidth.h"

#include <QAction>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionMenuItem>

namespace kv {

// Adds up the widths the style gives to the visible, non-separator items, one spacing after each,
// then the frame and margin on both sides. Items of 40 and 50 with spacing 4, frame 1 and margin 2
// give 98 + 6 = 104. A bar without such items gives 0, not its bare margins.
int MenuBarNaturalWidth(const QMenuBar& Bar)
{
    const QStyle* style = Bar.style();
    const QFontMetrics fm(Bar.font());
    const int spacing = style->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, &Bar);
    int width = 0;
    int count = 0;
    for (QAction* a : Bar.actions()) {
        if (!a->isVisible() || a->isSeparator())
            continue;
        QStyleOptionMenuItem opt;
        opt.initFrom(&Bar);
        opt.menuItemType = QStyleOptionMenuItem::Normal;
        opt.text = a->text();
        opt.fontMetrics = fm;
        const QSize text = fm.size(Qt::TextShowMnemonic, a->text());
        width += style->sizeFromContents(QStyle::CT_MenuBarItem, &opt, text, &Bar).width() + spacing;
        ++count;
    }
    const int frame = style->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, &Bar);
    const int margin = style->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, &Bar);
    return count == 0 ? 0 : width + 2 * (frame + margin);
}

}  // namespace kv
