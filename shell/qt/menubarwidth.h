// The width a menu bar needs to show all its menus side by side.
#pragma once

class QMenuBar;

namespace kv {

// The bar's width at which no visible menu goes behind its overflow button: the items as the
// bar's style sizes them, each after the style's item spacing, inside the bar's margins and frame.
int MenuBarNaturalWidth(const QMenuBar& Bar);

}  // namespace kv
