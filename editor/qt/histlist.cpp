// THistoryList: the undo steps of the active document in the History tool window.
#include "editor/qt/histlist.h"

#include <QDockWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "document/cgs.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"

namespace kv {


namespace {

// Fills a list widget with a document's undo steps and colours the lines by comparing their rows
// with the document's undo position. Rebuild takes the document and makes the lines; AddStep,
// RemoveStep and SelectPosition then change the list without reading the document. The delegate
// reads UndoPosition afresh at every paint, so the document has to be up to date before the
// repaint. These methods block the list's signals while they work, and a user's click goes out
// through OnLineClick as a row number.
constexpr int StepRole = Qt::UserRole + 1;

QString StartLine()
{
    const std::string t = LangText("Common", "StartEdit");
    return QString::fromStdString("(" + t + ")");
}

// Selected line: white on RGB (49, 106, 197); applied steps black; undone steps pale blue.
class THistoryDelegate : public QStyledItemDelegate {
public:
    explicit THistoryDelegate(THistoryList* List) : QStyledItemDelegate(List), list_(List) {}
    void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        if (!list_->Document)
            return;
        const QRect r = Option.rect;
        const bool selected = Option.state & QStyle::State_Selected;
        // The selection colours win over applied and undone. Row 0 is the start line, so with
        // UndoPosition 2 rows 0 to 2 are black and rows from 3 on are pale blue.
        if (selected) {
            P->fillRect(r, QColor(49, 106, 197));
            P->setPen(Qt::white);
        } else
            P->setPen(Index.row() < list_->Document->UndoPosition + 1 ? QColor(0, 0, 0) : QColor(160, 160, 240));
        P->drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, Index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(Option, Index).width(), 16);
    }

private:
    THistoryList* list_;
};

}  // namespace

THistoryList::THistoryList(QWidget* Parent) : QListWidget(Parent)
{
    setObjectName("ListHist");
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(true);
    setItemDelegate(new THistoryDelegate(this));
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) {
        if (OnLineClick)
            OnLineClick(row(Item));
    });
}

void THistoryList::Rebuild(TFrameList* ADocument)
{
    Document = ADocument;
    const QSignalBlocker block(this);
    clear();
    if (!Document)
        return;
    addItem(StartLine());
    for (int i = 0; i < Document->GetUndoCount(); ++i)
        AddStep(Document->GetUndo(i));
    // AddStep selects the line it adds, so after the loop the last line is current; this moves the
    // selection back to the undo position.
    SelectPosition(Document->UndoPosition);
}

void THistoryList::AddStep(TCustomUndo* Step)
{
    auto* item = new QListWidgetItem(QString::fromStdString(Step->GetCaption()));
    // The item keeps the step's address as a number and does not own the step.
    item->setData(StepRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(Step)));
    const QSignalBlocker block(this);
    addItem(item);
    setCurrentRow(count() - 1);
    // The colours depend on UndoPosition, not on item data, so older lines may need repainting
    // too.
    viewport()->update();
}

void THistoryList::RemoveStep(TCustomUndo* Step)
{
    const QSignalBlocker block(this);
    for (int i = 1; i < count(); ++i)
        if (StepOf(i) == Step) {
            // takeItem hands the item to the caller, hence the delete.
            delete takeItem(i);
            break;
        }
    setCurrentRow(count() - 1);
    viewport()->update();
}

void THistoryList::SelectPosition(int Position)
{
    const QSignalBlocker block(this);
    // A position outside the list leaves the selection alone.
    if (Position >= 0 && Position < count())
        setCurrentRow(Position);
    viewport()->update();
}

TCustomUndo* THistoryList::StepOf(int Row) const
{
    const QListWidgetItem* it = item(Row);
    return it ? reinterpret_cast<TCustomUndo*>(it->data(StepRole).value<quintptr>()) : nullptr;
}

THistoryList* HistoryListOf(const TFormMain& Form)
{
    const QDockWidget* dock = Form.ToolWindows[5];
    return dock && dock->widget() ? dock->widget()->findChild<THistoryList*>() : nullptr;
}

THistoryList* InstallHistoryList(TFormMain& Form)
{
    QDockWidget* dock = Form.ToolWindows[5];
    if (!dock)
        return nullptr;
    if (THistoryList* made = HistoryListOf(Form))
        return made;
    QWidget* body = dock->widget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new THistoryList(body);
    layout->addWidget(list);
    return list;
}

}  // namespace kv
