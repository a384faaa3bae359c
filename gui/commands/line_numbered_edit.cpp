#include "commands/line_numbered_edit.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <algorithm>

namespace gui {

// The strip beside the text that the editor paints its numbers on.
class LineMargin : public QWidget {
public:
    explicit LineMargin(LineNumberedEdit* edit) : QWidget(edit), _edit(edit) {}
    QSize sizeHint() const override { return {_edit->margin_width(), 0}; }

protected:
    void paintEvent(QPaintEvent* e) override { _edit->paint_margin(e); }

private:
    LineNumberedEdit* _edit;
};

LineNumberedEdit::LineNumberedEdit(QWidget* parent) : QPlainTextEdit(parent), _margin(new LineMargin(this)) {
    _margin->setObjectName(QStringLiteral("line_numbers"));
    connect(this, &QPlainTextEdit::blockCountChanged, this, &LineNumberedEdit::place_margin);
    connect(this, &QPlainTextEdit::updateRequest, this, &LineNumberedEdit::follow_scroll);
    place_margin();
}

void LineNumberedEdit::place_margin() {
    const int width = margin_width();
    setViewportMargins(width, 0, 0, 0);
    const QRect r = contentsRect();
    _margin->setGeometry(QRect(r.left(), r.top(), width, r.height()));
}

int LineNumberedEdit::margin_width() const {
    int digits = 1;
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void LineNumberedEdit::go_to_line(int line) {
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    setTextCursor(cursor);
    centerCursor();
}

void LineNumberedEdit::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    place_margin();
}

void LineNumberedEdit::follow_scroll(const QRect& rect, int dy) {
    if (dy)
        _margin->scroll(0, dy);
    else
        _margin->update(0, rect.y(), _margin->width(), rect.height());
}

void LineNumberedEdit::paint_margin(QPaintEvent* e) {
    QPainter painter(_margin);
    painter.fillRect(e->rect(), palette().color(QPalette::AlternateBase));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int width = _margin->width() - 4;
    const int line_height = fontMetrics().height();
    while (block.isValid() && top <= e->rect().bottom()) {
        const int bottom = top + qRound(blockBoundingRect(block).height());
        if (block.isVisible() && bottom >= e->rect().top())
            painter.drawText(0, top, width, line_height, Qt::AlignRight, QString::number(block.blockNumber() + 1));
        block = block.next();
        top = bottom;
    }
}

}  // namespace gui
