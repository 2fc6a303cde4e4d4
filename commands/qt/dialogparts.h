// Small parts the command dialogs are built of: a named push button and the row of dialog
// buttons at the bottom, right-aligned after the ones given first.
#pragma once

#include <initializer_list>
#include <string>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace kv {

QPushButton* DialogButton(QWidget* Parent, const char* Name, const std::string& Text);
// Leading widgets on the left, then a stretch, then the buttons.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> Leading, std::initializer_list<QWidget*> Buttons);

}  // namespace kv
