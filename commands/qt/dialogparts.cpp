// The command dialogs' small parts.
#include "commands/qt/dialogparts.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "uibase/qtvalues.h"

namespace kv {

QPushButton* DialogButton(QWidget* Parent, const char* Name, const std::string& Text)
{
    auto* b = new QPushButton(Q(Text), Parent);
    b->setObjectName(Name);
    return b;
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> Leading, std::initializer_list<QWidget*> Buttons)
{
    auto* row = new QHBoxLayout;
    for (QWidget* w : Leading)
        row->addWidget(w);
    row->addStretch();
    for (QWidget* w : Buttons)
        row->addWidget(w);
    return row;
}

}  // namespace kv
